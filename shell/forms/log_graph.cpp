/*
 * Draws a series of values as a graph, or the newest value as centred text lines. core_ keeps the
 * values and works out scale, strokes and frame; the widget adds colours, texts and background.
 * AddValue feeds core_ and requests a paint, and paintEvent then draws through PaintBuffer into a
 * pixmap and copies it to the screen. core_ must know the widget's current size before its strokes
 * are read, so setters that change the geometry call Rescale before they ask for a paint.
 */
#include "shell/forms/log_graph.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

// These two colours are read from the palette once, so a later palette change does not reach them;
// the frame's colours are read at each paint.
TLogGraph::TLogGraph(QWidget* Parent) : QWidget(Parent) {
  colorBg_ = palette().color(QPalette::Button);
  colorText_ = palette().color(QPalette::WindowText);
  resize(core_.Width, core_.Height);
  Rescale();
}

// Hands the widget's size to core_. When CalcScale answers true, the widget takes over the width
// that core_ holds afterwards and keeps its own height.
void TLogGraph::Rescale() {
  core_.Width = width();
  core_.Height = height();
  if (core_.CalcScale()) resize(core_.Width, height());
}

// repaint() paints before it returns, while update() only queues a paint and merges it with
// others.
void TLogGraph::PaintNow() {
  if (isVisible()) repaint();
}

void TLogGraph::resizeEvent(QResizeEvent*) {
  // More than the values kept would fit: the control narrows at once.
  if (width() / core_.BetweenSpace > TLogGraphCore::kMaxValues) Rescale();
}

void TLogGraph::SetValueMax(int Value) {
  if (core_.ValueMax == Value) return;
  core_.ValueMax = Value;
  Rescale();
  update();
}

void TLogGraph::SetValueMin(int Value) {
  if (core_.ValueMin == Value) return;
  core_.ValueMin = Value;
  Rescale();
  update();
}

void TLogGraph::SetBevel(TBevelCut Value) {
  if (core_.Bevel == Value) return;
  core_.Bevel = Value;
  Rescale();
  update();
}

void TLogGraph::SetBetweenSpace(uint8_t Value) {
  // Zero is refused because resizeEvent divides by the spacing.
  if (Value == 0 || Value == core_.BetweenSpace) return;
  core_.BetweenSpace = Value;
  Rescale();
  PaintNow();
}

namespace {

// Stores the value and tells whether it differed, so that the setters below repaint only after a
// real change.
template <class T>
bool Change(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

void TLogGraph::SetColorBg(const QColor& Value) {
  if (Change(colorBg_, Value)) update();
}
void TLogGraph::SetColorFg(const QColor& Value) {
  if (Change(colorFg_, Value)) update();
}
void TLogGraph::SetDivisor(int Value) {
  if (Change(divisor_, Value)) update();
}
void TLogGraph::SetViewStyle(TViewStyle Value) {
  if (Change(viewStyle_, Value)) update();
}
void TLogGraph::SetDispUpper(bool Value) {
  if (Change(dispUpper_, Value)) update();
}
void TLogGraph::SetDispAfter(bool Value) {
  if (Change(dispAfter_, Value)) update();
}
void TLogGraph::SetAfterString(const QString& Value) {
  // The converted text is compared, not the argument: if the conversion alters a text, comparing
  // the raw one would report a change at each repeated call.
  const QString kept = QString::fromStdString(LogGraphShortString(Value.toStdString()));
  if (Change(afterString_, kept)) update();
}
void TLogGraph::SetImage(QLabel* Value) {
  if (image_ == Value) return;
  image_ = Value;
  update();
}
void TLogGraph::SetTileImage(TTileImage* Value) {
  if (tileImage_ == Value) return;
  tileImage_ = Value;
  UpdateOpaque();
  update();
}

// The attribute promises Qt that each pixel gets painted, so that it need not draw the parent
// beneath. Only a tile picture without an alpha channel keeps that promise; the plain colour fills
// just the inner rectangle.
void TLogGraph::UpdateOpaque() {
  const bool opaque =
      tileImage_ && !tileImage_->Picture().isNull() && !tileImage_->Picture().hasAlphaChannel();
  if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void TLogGraph::SetDescString(const QString& Value) {
  descString_ = Value;
  // Only the labels view shows this text, so the graph view stores it without a repaint.
  if (viewStyle_ == vsLabels) update();
}

void TLogGraph::SetColorText(const QColor& Value) {
  colorText_ = Value;
  PaintNow();
}
void TLogGraph::SetLinePos(int Value) {
  linePos_ = Value;
  PaintNow();
}
void TLogGraph::SetShowLine(bool Value) {
  showLine_ = Value;
  PaintNow();
}
void TLogGraph::SetLinePen(const QPen& Value) {
  linePen_ = Value;
  PaintNow();
}

void TLogGraph::AddValue(int64_t Value) {
  // Painted with the rest of the window's changes of this pass (the rates
  // beside the graph, the other graph): one copy to the screen a second
  // instead of one per control, and one, not hundreds, when a new scale
  // empties the graph value by value.
  if (core_.AddValue(Value) && isVisible()) update();
}

QColor TLogGraph::FrameColour(QPalette::ColorRole Role) const {
  // The frame is solid even where a style's shade is see-through.
  QColor c = palette().color(Role);
  c.setAlpha(255);
  return c;
}

QString TLogGraph::UpperText() const {
  return QString::fromStdString(LogGraphUpperText(core_.Newest(), divisor_, dispUpper_, dispAfter_,
                                                  afterString_.toStdString()));
}

// Paints from back to front: background, frame, then strokes or labels. The graph's upper text is
// left to paintEvent.
void TLogGraph::PaintBuffer(QPainter& p) {
  const int w = width();
  const int h = height();
  const TLogGraphRect& inner = core_.InnerRect();

  QPixmap tiles = tileImage_ ? tileImage_->Picture() : QPixmap();
  QPixmap behind = image_ ? image_->pixmap() : QPixmap();
  // Tiles win over the image, and the image over the plain colour. The image is shifted by the
  // difference of the two positions: with the image at x = 10 and the graph at x = 30 it is drawn
  // at -20, so the part behind the graph shows. The inner rectangle's right and bottom are
  // exclusive, but QRect built from two points includes both, hence the - 1.
  if (!tiles.isNull())
    tileImage_->TileInto(p, x(), y(), w, h);
  else if (!behind.isNull())
    p.drawPixmap(image_->x() - x(), image_->y() - y(), behind);
  else
    p.fillRect(QRect(QPoint(inner.Left, inner.Top), QPoint(inner.Right - 1, inner.Bottom - 1)),
               colorBg_);

  if (core_.Framed()) {
    const QColor light = FrameColour(QPalette::Light);
    const QColor dark = FrameColour(QPalette::Dark);
    const bool raised = core_.Bevel == bvRaised;
    const QColor topLeft = raised ? light : dark;
    const QColor bottomRight = raised ? dark : light;
    // The system's lines leave out their end points: the top right corner
    // stays as the background left it.
    p.fillRect(0, 1, 1, h - 1, topLeft);
    // With w = 100 this covers x = 0 to 98, and the right column starts at y = 1, so the pixel at
    // (99, 0) is left out.
    p.fillRect(0, 0, w - 1, 1, topLeft);
    p.fillRect(1, h - 1, w - 1, 1, bottomRight);
    p.fillRect(w - 1, 1, 1, h - 1, bottomRight);
  }

  if (viewStyle_ == vsGraph) {
    // Bottom is inclusive: a stroke from 10 to 14 is 5 px high.
    for (const TLogGraphStroke& s : core_.Strokes())
      p.fillRect(s.X, s.Top, 1, s.Bottom - s.Top + 1, colorFg_);
    if (showLine_) {
      const int r = core_.LineRow(linePos_);
      p.setPen(linePen_);
      if (w > 1)
        p.drawLine(0, r, w - 1, r);
      else
        p.drawPoint(0, r);
    }
    return;
  }

  // The labels view.
  p.setPen(colorText_);
  const QFontMetrics fm(font());
  const int th = fm.height();
  const int top = core_.Framed() ? 1 : 0;
  // Both halves are rounded down: for w = 100 and a text of 31 px, the text starts at 50 - 15 =
  // 35.
  auto centred = [&](const QString& text, int y) {
    const int tw = fm.horizontalAdvance(text);
    p.drawText(QRect(w / 2 - tw / 2, y, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
  };
  if (dispUpper_) {
    // The caption is shortened with the widths of the font in use, so that it fits between the
    // frame's sides.
    const std::string caption = LogGraphShortCaption(
        descString_.toStdString(), inner.Right - inner.Left - 1,
        [&](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); });
    centred(QString::fromStdString(caption), top);
  }
  // A divisor of 0 leaves the value line out.
  if (divisor_ != 0)
    centred(QString::fromStdString(LogGraphValueText(core_.Newest(), divisor_)), h / 2 - th / 2);
  // With h = 50, a text height of 13 and a frame, the text starts at 36 and ends at row 48, just
  // above the frame's row 49.
  if (dispAfter_) centred(afterString_, h - th - top);
}

void TLogGraph::paintEvent(QPaintEvent*) {
  // The tile image's picture may have come or changed since it was set.
  UpdateOpaque();
  if (size() != lastSize_) {
    Rescale();
    // Read after Rescale, which may itself resize the widget; the next paint then finds the size
    // unchanged.
    lastSize_ = size();
  }
  // One off-screen picture copied in one go: no flicker at one value a second.
  QPixmap buffer(size());
  // A new pixmap has undefined contents. Clearing it lets the parent show through wherever
  // PaintBuffer draws nothing.
  buffer.fill(Qt::transparent);
  {
    // The inner block ends this painter before the pixmap is drawn onto the widget.
    QPainter b(&buffer);
    b.setFont(font());
    PaintBuffer(b);
  }
  QPainter p(this);
  p.drawPixmap(0, 0, buffer);
  // The labels view has already drawn its texts into the buffer; only the graph still gets its
  // text on top.
  if (viewStyle_ != vsGraph) return;
  const QString text = UpperText();
  if (text.isEmpty()) return;
  const QFontMetrics fm(font());
  const int tw = fm.horizontalAdvance(text);
  p.setPen(colorText_);
  p.drawText(QRect(width() / 2 - tw / 2, core_.Framed() ? 1 : 0, tw, fm.height()),
             Qt::AlignLeft | Qt::AlignTop, text);
}
