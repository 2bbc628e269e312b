// The skin controls: a window drawn from one skin bitmap. TKachelServer holds
// the bitmap, TKachelPart names a rectangle of it, TKachelImage paints a
// rectangle, TKachelImageResize moves (or resizes) its window when dragged,
// TKachelGrafikButton shows one of four button-sized pictures by its state.
// Nothing here erases a background before painting: the pictures cover it,
// and Qt's back buffer keeps the skin from flickering.
#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

#include "platform/win_types.h"
#include "shell/kachel_grafik.h"

class TKachelServer {
 public:
  const QImage& Bitmap() const { return bitmap_; }
  // Copies the picture.
  void SetBitmap(const QImage& Bitmap) { bitmap_ = Bitmap; }
  bool HasBitmap() const { return !bitmap_.isNull(); }

 private:
  QImage bitmap_;
};

// A rectangle of the skin bitmap; every change tells the owner. Setting a
// value it already has is no change: the lamps are set on every animation
// tick, and a repaint per tick of a picture that stayed would cost the idle
// program most of its time.
class TKachelPart {
 public:
  explicit TKachelPart(std::function<void()> OnChange = {}) : onChange_(std::move(OnChange)) {}

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { Set(left_, v); }
  void SetTop(int v) { Set(top_, v); }
  void SetWidth(int v) { Set(width_, v); }
  void SetHeight(int v) { Set(height_, v); }
  QRect Rect() const { return QRect(left_, top_, width_, height_); }

 private:
  void Set(int& field, int v) {
    if (field == v) return;
    field = v;
    if (onChange_) onChange_();
  }
  std::function<void()> onChange_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// Mouse events as the form designer wires them: the button and the position
// in the control's own coordinates.
using TKachelMouseEvent = std::function<void(Qt::MouseButton Button, int X, int Y)>;
using TKachelNotifyEvent = std::function<void()>;

class TKachelImage : public QWidget {
 public:
  explicit TKachelImage(QWidget* Parent = nullptr);

  TKachelServer* KachelServer() const { return server_; }
  void SetKachelServer(TKachelServer* Server);
  TKachelPart& Part() { return part_; }
  TDrawStyle DrawStyle() const { return drawStyle_; }
  void SetDrawStyle(TDrawStyle Style);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);

  TKachelMouseEvent OnMouseDown;
  TKachelMouseEvent OnMouseMove;
  TKachelMouseEvent OnMouseUp;
  TKachelNotifyEvent OnClick;
  TKachelNotifyEvent OnDblClick;

 protected:
  // The part changed: repaint, and take its size with AutoSize.
  virtual void PartChanged();
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  // The double click itself, before the press it also is.
  virtual void DblClick();

 private:
  void AdjustSize();
  // A picture without transparency that covers the whole control hides what
  // lies behind it: Qt then leaves the window's background and the skin
  // images below it unpainted (a lamp's tick repaints the lamp alone).
  void UpdateOpaque();
  TKachelServer* server_ = nullptr;
  TKachelPart part_;
  TDrawStyle drawStyle_ = dmNormal;
  bool autoSize_ = false;
  bool pressed_ = false;
};

// A skin image with which the user drags its window: it moves the window, or
// moves the window edges of its drag zone, and tells ParentHandle when a drag
// starts and ends (WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE).
class TKachelImageResize : public TKachelImage {
 public:
  explicit TKachelImageResize(QWidget* Parent = nullptr);

  TResizeBorder ResizeBorder() const { return resizeBorder_; }
  void SetResizeBorder(TResizeBorder Value) { resizeBorder_ = Value; }
  int ResizeBorderWidth() const { return resizeBorderWidth_; }
  void SetResizeBorderWidth(int Value) { resizeBorderWidth_ = Value; }
  TCursorTyp CursorTyp() const { return cursorTyp_; }
  void SetCursorTyp(TCursorTyp Value) { cursorTyp_ = Value; }
  // The message handle of the window this image drags (0: none).
  HWND ParentHandle = 0;

  // The drag, hooked into the image's own mouse events; other controls of
  // the window pass theirs here in this image's coordinates.
  void ResizeMouseDown(Qt::MouseButton Button, int X, int Y);
  void ResizeMouseMove(Qt::MouseButton Button, int X, int Y);
  void ResizeMouseUp(Qt::MouseButton Button, int X, int Y);
  void ResizeDblClick();

  bool Dragging() const { return dragging_; }

 protected:
  void DblClick() override { ResizeDblClick(); }

 private:
  TResizeBorder resizeBorder_ = rbNone;
  int resizeBorderWidth_ = 4;
  TCursorTyp cursorTyp_ = ctSize;
  TResizeBorder zone_ = rbNone;
  bool dragging_ = false;
  QPoint pressPos_;
  QRect windowAtPress_;
  bool dblClick_ = false;
};

// A button drawn from the skin: four pictures as large as the button, chosen
// by Selected, Enabled, pressed and mouse-over.
class TKachelGrafikButton : public QWidget {
 public:
  explicit TKachelGrafikButton(QWidget* Parent = nullptr);

  TKachelServer* KachelServer() const { return server_; }
  void SetKachelServer(TKachelServer* Server);
  int PartNormalX = 0, PartNormalY = 0;
  int PartPressedX = 0, PartPressedY = 0;
  int PartDisableX = 0, PartDisabley = 0;
  int PartMouseOverX = 0, PartMouseOverY = 0;
  bool IsMinimizeButton = false;

  bool Selected() const { return selected_; }
  void SetSelected(bool Value);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool Value) { setEnabled(Value); }
  bool MouseOver() const { return mouseOver_; }
  bool Pressed() const { return pressed_; }
  // The picture shown now.
  TButtonPicture Picture() const {
    return ButtonPicture(selected_, isEnabled(), pressed_, mouseOver_);
  }
  // Back to the normal picture once the window that was hidden from this
  // button is shown again.
  void ResetMouseOver();

  TKachelNotifyEvent OnClick;
  TKachelMouseEvent OnMouseMove;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void Track(QPoint pos, Qt::MouseButtons buttons);
  TKachelServer* server_ = nullptr;
  bool selected_ = false;
  bool mouseOver_ = false;
  bool pressed_ = false;
  QPoint lastPos_;
};
