#include "shell/tile_image.h"

std::vector<TKachelPoint> TilePositions(int GraphicW, int GraphicH, int W, int H) {
  return TileIntoPositions(0, 0, 0, 0, W, H, GraphicW, GraphicH);
}

namespace {

// The first start of a row of copies (first, first + step, ...) whose copy
// reaches past 0: the copies before it lie wholly before the origin.
long long FirstVisible(long long first, long long step) {
  if (first + step > 0) return first;
  const long long skip = (-first) / step;  // copies ending at or before 0
  long long x = first + skip * step;
  if (x + step <= 0) x += step;
  return x;
}

}  // namespace

std::vector<TKachelPoint> TileIntoPositions(int TileLeft, int TileTop, int X0, int Y0, int Right,
                                            int Bottom, int GraphicW, int GraphicH) {
  std::vector<TKachelPoint> out;
  if (GraphicW <= 0 || GraphicH <= 0) return out;
  const long long x0 = FirstVisible(static_cast<long long>(TileLeft) - X0, GraphicW);
  const long long y0 = FirstVisible(static_cast<long long>(TileTop) - Y0, GraphicH);
  for (long long y = y0; y < Bottom; y += GraphicH)
    for (long long x = x0; x < Right; x += GraphicW)
      out.push_back({static_cast<int>(x), static_cast<int>(y)});
  return out;
}
