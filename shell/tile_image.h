// Where the copies of a tiled picture go: over a picture box of its own, and
// onto another canvas so that they line up with the picture box's position.
// A picture without area gives no copies.
#pragma once
#include <vector>

#include "shell/kachel_grafik.h"

// From (0, 0) in steps of the graphic's size until W by H is covered.
std::vector<TKachelPoint> TilePositions(int GraphicW, int GraphicH, int W, int H);

// Copies onto a canvas whose origin lies at (X0, Y0) of the picture box's
// parent: rows and columns start at (TileLeft - X0, TileTop - Y0) and go on
// while left of Right and above Bottom; copies wholly left of or above the
// origin are left out.
std::vector<TKachelPoint> TileIntoPositions(int TileLeft, int TileTop, int X0, int Y0, int Right,
                                            int Bottom, int GraphicW, int GraphicH);
