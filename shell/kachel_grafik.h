// The geometry behind the skin controls: where the copies of a skin part go,
// which drag zone a point of a move/resize image lies in, the cursor of a zone,
// the window rectangle a drag gives, and which of a skin button's four
// pictures is shown. The widgets in forms/kachel_grafik.h only apply these.
#pragma once
#include <cstdint>
#include <vector>

enum TDrawStyle {
  dmNormal = 0,
  dmStretch = 1,
  dmTileTopLeft = 2,
  dmTileTopRight = 3,
  dmTileBottomLeft = 4,
  dmTileBottomRight = 5,
};

// Also the numbers of the drag zones (0: none).
enum TResizeBorder {
  rbNone = 0,
  rbMove = 1,
  rbLeft = 2,
  rbTopLeft = 3,
  rbTop = 4,
  rbTopRight = 5,
  rbRight = 6,
  rbBottomRight = 7,
  rbBottom = 8,
  rbBottomLeft = 9,
};

enum TCursorTyp { ctSize = 0, csSplit = 1 };

struct TKachelPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TKachelPoint&) const = default;
};

struct TKachelBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TKachelBounds&) const = default;
};

// The top-left corners of the part-sized copies that tile a control of W by H
// in one of the tiling styles, starting at the style's corner: columns 0 to
// W div PartW and rows 0 to H div PartH. A part without area gives no copies
// (it would never cover the control).
std::vector<TKachelPoint> KachelTilePositions(TDrawStyle Style, int PartW, int PartH, int W, int H);

// The drag zone of the point (X, Y) of a control of W by H with border width
// B; rbNone when the point starts no drag.
TResizeBorder HitZone(TResizeBorder ResizeBorder, int B, int X, int Y, int W, int H);

enum class TKachelCursor { Default, SizeWE, SizeNWSE, SizeNS, SizeNESW, HSplit, VSplit };
TKachelCursor CursorForZone(TCursorTyp CursorTyp, TResizeBorder Zone);

// Size limits of the window being dragged; 0 as a maximum means none.
struct TKachelConstraints {
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
};

// The window rectangle for a drag in Zone that has moved the mouse by (DX, DY)
// since the press, from the rectangle at the press. A moved left or top edge
// keeps the size within the constraints and the opposite edge where it was.
TKachelBounds DragBounds(TResizeBorder Zone, const TKachelBounds& AtPress, int DX, int DY,
                         const TKachelConstraints& Constraints);

enum class TButtonPicture { Normal, Pressed, Disabled, MouseOver };
TButtonPicture ButtonPicture(bool Selected, bool Enabled, bool Pressed, bool MouseOver);
