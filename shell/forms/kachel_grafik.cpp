/*
 * Paints controls from one shared skin bitmap and turns Qt mouse events into plain callbacks. Each
 * control borrows a pointer to the bitmap's holder, and a change of holder, part or style asks for
 * a repaint. The dragging image hooks itself into its own press, move and release callbacks, which
 * have to come in that order for a drag. The button keeps mouse-over and pressed flags instead,
 * from which the painted picture is chosen.
 */
#include "shell/forms/kachel_grafik.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "platform/messages/messages.h"

// --- TKachelImage ---

TKachelImage::TKachelImage(QWidget* Parent) : QWidget(Parent), part_([this] { PartChanged(); }) {
  resize(105, 105);
  // Without tracking, Qt reports moves only while a button is held, and the cursor over a drag
  // zone would not change before the press.
  setMouseTracking(true);
}

void TKachelImage::SetKachelServer(TKachelServer* Server) {
  if (server_ == Server) return;
  server_ = Server;
  UpdateOpaque();
  update();
}

void TKachelImage::SetDrawStyle(TDrawStyle Style) {
  if (drawStyle_ == Style) return;
  drawStyle_ = Style;
  UpdateOpaque();
  update();
}

// Opaque is a promise to Qt that each pixel gets painted, so it is made only for a bitmap without
// alpha and a part lying wholly inside it. A 16x7 part drawn plainly covers a 16x7 control but not
// one of 105x105, where the uncovered rest would show stale pixels.
void TKachelImage::UpdateOpaque() {
  bool opaque = false;
  if (server_ && server_->HasBitmap() && !server_->Bitmap().hasAlphaChannel() &&
      !part_.Rect().isEmpty() && server_->Bitmap().rect().contains(part_.Rect())) {
    // Only the plain style can leave a part of the control uncovered.
    opaque = drawStyle_ != dmNormal || (part_.Width() >= width() && part_.Height() >= height());
  }
  if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void TKachelImage::resizeEvent(QResizeEvent* e) {
  UpdateOpaque();
  QWidget::resizeEvent(e);
}

void TKachelImage::SetAutoSize(bool Value) {
  autoSize_ = Value;
  AdjustSize();
}

// Part fields are set one at a time, so a size still at 0 is skipped. With AutoSize on,
// SetWidth(439) alone leaves the control as it is, and SetHeight(250) then makes it 439x250.
void TKachelImage::AdjustSize() {
  if (autoSize_ && part_.Width() > 0 && part_.Height() > 0) resize(part_.Width(), part_.Height());
}

// The size comes first because UpdateOpaque compares the part with it.
void TKachelImage::PartChanged() {
  AdjustSize();
  UpdateOpaque();
  update();
}

void TKachelImage::paintEvent(QPaintEvent*) {
  if (!server_ || !server_->HasBitmap()) return;
  QPainter p(this);
  const QImage& bmp = server_->Bitmap();
  const QRect src = part_.Rect();
  switch (drawStyle_) {
    case dmNormal: p.drawImage(QPoint(0, 0), bmp, src); break;
    case dmStretch: p.drawImage(rect(), bmp, src); break;
    default:
      for (const TKachelPoint& at :
           KachelTilePositions(drawStyle_, src.width(), src.height(), width(), height()))
        p.drawImage(QPoint(at.X, at.Y), bmp, src);
      break;
  }
}

void TKachelImage::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  const QPoint pos = e->position().toPoint();
  if (OnMouseDown) OnMouseDown(e->button(), pos.x(), pos.y());
}

void TKachelImage::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (OnMouseMove) OnMouseMove(e->button(), pos.x(), pos.y());
}

void TKachelImage::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // A click needs its left press and its release inside this control. It is worked out before
  // OnMouseUp runs, which may move or resize the control.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(pos);
  if (e->button() == Qt::LeftButton) pressed_ = false;
  if (OnMouseUp) OnMouseUp(e->button(), pos.x(), pos.y());
  if (click && OnClick) OnClick();
}

void TKachelImage::mouseDoubleClickEvent(QMouseEvent* e) {
  // ResizeDblClick leaves a flag here that the press below consumes, so the order matters.
  DblClick();
  // The second press of a double click is a press as well.
  mousePressEvent(e);
}

void TKachelImage::DblClick() {
  if (OnDblClick) OnDblClick();
}

// --- TKachelImageResize ---

TKachelImageResize::TKachelImageResize(QWidget* Parent) : TKachelImage(Parent) {
  // These are the public callbacks themselves: assigning another handler to one of them later cuts
  // that step out of the drag.
  OnMouseDown = [this](Qt::MouseButton b, int x, int y) { ResizeMouseDown(b, x, y); };
  OnMouseMove = [this](Qt::MouseButton b, int x, int y) { ResizeMouseMove(b, x, y); };
  OnMouseUp = [this](Qt::MouseButton b, int x, int y) { ResizeMouseUp(b, x, y); };
}

void TKachelImageResize::ResizeMouseDown(Qt::MouseButton, int X, int Y) {
  // Screen coordinates are kept because the window moves under the mouse: local ones would shift
  // with it and the drag distance would be wrong.
  pressPos_ = mapToGlobal(QPoint(X, Y));
  windowAtPress_ = window()->geometry();
  zone_ = HitZone(resizeBorder_, resizeBorderWidth_, X, Y, width(), height());
  // The second press of a double click uses up the flag and starts no drag.
  if (dblClick_) {
    dblClick_ = false;
    return;
  }
  if (zone_ != rbNone) {
    dragging_ = true;
    SendMessage(ParentHandle, WM_ENTERSIZEMOVE, 0, 0);
  }
}

void TKachelImageResize::ResizeMouseMove(Qt::MouseButton, int X, int Y) {
  // The cursor follows the zone under the mouse; during a drag, the zone of
  // the press moves the window.
  switch (CursorForZone(cursorTyp_,
                        HitZone(resizeBorder_, resizeBorderWidth_, X, Y, width(), height()))) {
    case TKachelCursor::Default: unsetCursor(); break;
    case TKachelCursor::SizeWE: setCursor(Qt::SizeHorCursor); break;
    case TKachelCursor::SizeNWSE: setCursor(Qt::SizeFDiagCursor); break;
    case TKachelCursor::SizeNS: setCursor(Qt::SizeVerCursor); break;
    case TKachelCursor::SizeNESW: setCursor(Qt::SizeBDiagCursor); break;
    case TKachelCursor::HSplit: setCursor(Qt::SplitHCursor); break;
    case TKachelCursor::VSplit: setCursor(Qt::SplitVCursor); break;
  }
  if (!dragging_) return;
  const QPoint delta = mapToGlobal(QPoint(X, Y)) - pressPos_;
  QWidget* win = window();
  // Qt marks an unset maximum with QWIDGETSIZE_MAX, which is handed on as 0; a window fixed at 440
  // wide hands on 440 for both minimum and maximum.
  TKachelConstraints limits{win->minimumWidth(), win->minimumHeight(),
                            win->maximumWidth() >= QWIDGETSIZE_MAX ? 0 : win->maximumWidth(),
                            win->maximumHeight() >= QWIDGETSIZE_MAX ? 0 : win->maximumHeight()};
  // Computed from the window at the press, not from its present place, so that limits reached on
  // the way leave no lasting offset.
  const TKachelBounds b = DragBounds(
      zone_,
      {windowAtPress_.x(), windowAtPress_.y(), windowAtPress_.width(), windowAtPress_.height()},
      delta.x(), delta.y(), limits);
  win->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

void TKachelImageResize::ResizeMouseUp(Qt::MouseButton, int, int) {
  // WM_EXITSIZEMOVE goes out only after a matching WM_ENTERSIZEMOVE.
  if (!dragging_) return;
  dragging_ = false;
  SendMessage(ParentHandle, WM_EXITSIZEMOVE, 0, 0);
}

void TKachelImageResize::ResizeDblClick() {
  dblClick_ = true;
  if (OnDblClick) OnDblClick();
}

// --- TKachelGrafikButton ---

TKachelGrafikButton::TKachelGrafikButton(QWidget* Parent) : QWidget(Parent) {
  setMouseTracking(true);
}

void TKachelGrafikButton::SetKachelServer(TKachelServer* Server) {
  if (server_ == Server) return;
  server_ = Server;
  update();
}

void TKachelGrafikButton::SetSelected(bool Value) {
  if (selected_ == Value) return;
  selected_ = Value;
  update();
}

void TKachelGrafikButton::ResetMouseOver() {
  if (mouseOver_) {
    mouseOver_ = false;
    update();
  }
}

void TKachelGrafikButton::paintEvent(QPaintEvent*) {
  if (!server_ || !server_->HasBitmap()) return;
  QPoint from;
  switch (Picture()) {
    case TButtonPicture::Normal: from = {PartNormalX, PartNormalY}; break;
    case TButtonPicture::Pressed: from = {PartPressedX, PartPressedY}; break;
    case TButtonPicture::Disabled: from = {PartDisableX, PartDisabley}; break;
    case TButtonPicture::MouseOver: from = {PartMouseOverX, PartMouseOverY}; break;
  }
  QPainter p(this);
  p.drawImage(QPoint(0, 0), server_->Bitmap(), QRect(from, size()));
}

// Pressed needs the left button held and the mouse inside, so dragging off the button lifts it and
// coming back pushes it down again.
void TKachelGrafikButton::Track(QPoint pos, Qt::MouseButtons buttons) {
  lastPos_ = pos;
  const bool over = rect().contains(pos);
  const bool pressed = over && (buttons & Qt::LeftButton);
  if (over != mouseOver_ || pressed != pressed_) {
    mouseOver_ = over;
    pressed_ = pressed;
    update();
  }
}

void TKachelGrafikButton::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  Track(pos, e->buttons());
  if (isEnabled() && mouseOver_ && OnMouseMove) OnMouseMove(e->button(), pos.x(), pos.y());
}

void TKachelGrafikButton::mousePressEvent(QMouseEvent* e) {
  Track(e->position().toPoint(), e->buttons());
}

void TKachelGrafikButton::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->button() != Qt::LeftButton || !isEnabled() || !rect().contains(pos)) {
    Track(pos, e->buttons());
    return;
  }
  // The minimise button hides the window under the mouse: no leave follows,
  // so the mouse-over goes now, or it would still show when the window
  // comes back.
  if (IsMinimizeButton) mouseOver_ = false;
  // Cleared before OnClick, since a handler may run a dialog for a long time and the button would
  // stay pushed in.
  pressed_ = false;
  update();
  if (OnClick) OnClick();
}

void TKachelGrafikButton::leaveEvent(QEvent*) {
  // Qt reports the mouse leaving instead of a move under capture.
  Track(QPoint(-1, -1), Qt::NoButton);
}

void TKachelGrafikButton::changeEvent(QEvent* e) {
  // Qt repaints a widget whose enabled state changed; only the mouse-over
  // is left to forget.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) mouseOver_ = false;
  QWidget::changeEvent(e);
}
