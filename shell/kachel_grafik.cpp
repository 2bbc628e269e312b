/*
 * Computes tile positions, drag zones, cursors, dragged window rectangles and button pictures from
 * plain numbers, without keeping any state. In a drag, the zone found by HitZone selects the
 * cursor in CursorForZone and the moving edges in DragBounds.
 */
#include "shell/kachel_grafik.h"

#include <algorithm>

std::vector<TKachelPoint> KachelTilePositions(TDrawStyle Style, int PartW, int PartH, int W,
                                              int H) {
  std::vector<TKachelPoint> out;
  if (PartW <= 0 || PartH <= 0 || W < 0 || H < 0) return out;
  // Styles other than these corner ones, including the untiled ones, start at the top left.
  const bool fromRight = Style == dmTileTopRight || Style == dmTileBottomRight;
  const bool fromBottom = Style == dmTileBottomLeft || Style == dmTileBottomRight;
  // The loops run up to and including cols and rows, so that a partly visible tile covers the
  // remainder. With W 100 and PartW 30, cols is 3 and x is 0, 30, 60, 90; from the right it is 70,
  // 40, 10, -20. When W divides evenly, the extra column lies wholly outside.
  const int cols = W / PartW;
  const int rows = H / PartH;
  out.reserve(static_cast<size_t>(cols + 1) * static_cast<size_t>(rows + 1));
  for (int c = 0; c <= cols; ++c) {
    const int x = fromRight ? W - (c + 1) * PartW : c * PartW;
    for (int r = 0; r <= rows; ++r) {
      const int y = fromBottom ? H - (r + 1) * PartH : r * PartH;
      out.push_back({x, y});
    }
  }
  return out;
}

TResizeBorder HitZone(TResizeBorder ResizeBorder, int B, int X, int Y, int W, int H) {
  const bool left = X < B;
  const bool top = Y < B;
  // With W 100 and B 5, the right zone starts at X 95, the left one ends at X 4.
  const bool right = X + B >= W;
  const bool bottom = Y + B >= H;
  // A corner style also answers on its two edges: the corner zone needs both, one alone gives that
  // edge's zone.
  auto pick = [](bool a, bool b, TResizeBorder onlyA, TResizeBorder onlyB, TResizeBorder both) {
    if (a && b) return both;
    if (a) return onlyA;
    if (b) return onlyB;
    return rbNone;
  };
  switch (ResizeBorder) {
    // The top strip of height B is left out of the move zone.
    case rbMove: return Y >= B ? rbMove : rbNone;
    case rbLeft: return left ? rbLeft : rbNone;
    case rbTopLeft: return pick(left, top, rbLeft, rbTop, rbTopLeft);
    case rbTop: return top ? rbTop : rbNone;
    case rbTopRight: return pick(right, top, rbRight, rbTop, rbTopRight);
    case rbRight: return right ? rbRight : rbNone;
    case rbBottomRight: return pick(bottom, right, rbBottom, rbRight, rbBottomRight);
    case rbBottom: return bottom ? rbBottom : rbNone;
    case rbBottomLeft: return pick(bottom, left, rbBottom, rbLeft, rbBottomLeft);
    case rbNone: break;
  }
  return rbNone;
}

TKachelCursor CursorForZone(TCursorTyp CursorTyp, TResizeBorder Zone) {
  // The split style changes only the edge cursors; corners keep their diagonal ones.
  const bool split = CursorTyp == csSplit;
  switch (Zone) {
    case rbLeft:
    case rbRight: return split ? TKachelCursor::HSplit : TKachelCursor::SizeWE;
    case rbTopLeft:
    case rbBottomRight: return TKachelCursor::SizeNWSE;
    case rbTop:
    case rbBottom: return split ? TKachelCursor::VSplit : TKachelCursor::SizeNS;
    case rbTopRight:
    case rbBottomLeft: return TKachelCursor::SizeNESW;
    case rbMove:
    case rbNone: break;
  }
  return TKachelCursor::Default;
}

namespace {

// The size an edge drag asks for, held within the limits (0: no maximum).
int Limit(int size, int minSize, int maxSize) {
  // The minimum is applied last, so it wins if it exceeds the maximum.
  if (maxSize > 0 && size > maxSize) size = maxSize;
  if (size < minSize) size = minSize;
  return size;
}

}  // namespace

TKachelBounds DragBounds(TResizeBorder Zone, const TKachelBounds& AtPress, int DX, int DY,
                         const TKachelConstraints& Constraints) {
  TKachelBounds b = AtPress;
  // The far edges are taken from the rectangle at the press, since DX and DY count from there too
  // and not from the previous mouse move.
  const int right = AtPress.Left + AtPress.Width;
  const int bottom = AtPress.Top + AtPress.Height;
  const bool moveLeft = Zone == rbLeft || Zone == rbTopLeft || Zone == rbBottomLeft;
  const bool moveTop = Zone == rbTop || Zone == rbTopLeft || Zone == rbTopRight;
  const bool moveRight = Zone == rbRight || Zone == rbTopRight || Zone == rbBottomRight;
  const bool moveBottom = Zone == rbBottom || Zone == rbBottomRight || Zone == rbBottomLeft;
  // A move keeps the size, so the constraints play no part.
  if (Zone == rbMove) {
    b.Left += DX;
    b.Top += DY;
    return b;
  }
  if (moveLeft) {
    // Left follows from the limited width, not from DX, or the window would drift once a limit is
    // reached. With Left 100, Width 200, MinWidth 150 and DX 80, the width is 150 instead of 120
    // and Left becomes 150, which keeps the right edge at 300.
    b.Width = Limit(AtPress.Width - DX, Constraints.MinWidth, Constraints.MaxWidth);
    b.Left = right - b.Width;
  }
  if (moveTop) {
    b.Height = Limit(AtPress.Height - DY, Constraints.MinHeight, Constraints.MaxHeight);
    b.Top = bottom - b.Height;
  }
  if (moveRight) b.Width = Limit(AtPress.Width + DX, Constraints.MinWidth, Constraints.MaxWidth);
  if (moveBottom)
    b.Height = Limit(AtPress.Height + DY, Constraints.MinHeight, Constraints.MaxHeight);
  return b;
}

// The order of the tests is the precedence: a selected button looks pressed even when disabled,
// and a disabled one ignores the mouse.
TButtonPicture ButtonPicture(bool Selected, bool Enabled, bool Pressed, bool MouseOver) {
  if (Selected) return TButtonPicture::Pressed;
  if (!Enabled) return TButtonPicture::Disabled;
  if (Pressed) return TButtonPicture::Pressed;
  if (MouseOver) return TButtonPicture::MouseOver;
  return TButtonPicture::Normal;
}
