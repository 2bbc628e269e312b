// The traffic graph: the most recent values of a series as vertical lines,
// scrolling to the left as values come, or a caption, the newest value and a
// unit text as three label lines. Its background can come from a tiled skin
// image or from an image lying behind it, so that it blends into the skin.
#pragma once
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPen>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "shell/forms/tile_image.h"
#include "shell/log_graph.h"

class TLogGraph : public QWidget {
 public:
  explicit TLogGraph(QWidget* Parent = nullptr);

  int ValueMax() const { return core_.ValueMax; }
  void SetValueMax(int Value);
  int ValueMin() const { return core_.ValueMin; }
  void SetValueMin(int Value);
  // 0 is refused and the old value kept.
  uint8_t BetweenSpace() const { return core_.BetweenSpace; }
  void SetBetweenSpace(uint8_t Value);
  TBevelCut Bevel() const { return core_.Bevel; }
  void SetBevel(TBevelCut Value);
  QColor ColorBg() const { return colorBg_; }
  void SetColorBg(const QColor& Value);
  QColor ColorFg() const { return colorFg_; }
  void SetColorFg(const QColor& Value);
  QColor ColorText() const { return colorText_; }
  void SetColorText(const QColor& Value);
  QString DescString() const { return descString_; }
  void SetDescString(const QString& Value);
  // At most 255 characters are kept.
  QString AfterString() const { return afterString_; }
  void SetAfterString(const QString& Value);
  bool DispUpper() const { return dispUpper_; }
  void SetDispUpper(bool Value);
  bool DispAfter() const { return dispAfter_; }
  void SetDispAfter(bool Value);
  int Divisor() const { return divisor_; }
  void SetDivisor(int Value);
  QLabel* Image() const { return image_; }
  void SetImage(QLabel* Value);
  TTileImage* TileImage() const { return tileImage_; }
  void SetTileImage(TTileImage* Value);
  const QPen& LinePen() const { return linePen_; }
  void SetLinePen(const QPen& Value);
  int LinePos() const { return linePos_; }
  void SetLinePos(int Value);
  bool ShowLine() const { return showLine_; }
  void SetShowLine(bool Value);
  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle Value);
  int ValuesCount() const { return core_.ValuesCount(); }

  // Adds the newest value and, while visible, paints it in this pass of the
  // event loop.
  void AddValue(int64_t Value);

  const TLogGraphCore& Core() const { return core_; }
  // The text written above the graph, or the three label lines.
  QString UpperText() const;
  // The button highlight (Light) and shadow (Dark) colours of the frame.
  QColor FrameColour(QPalette::ColorRole Role) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void Rescale();
  void PaintNow();
  // With a tiled picture without transparency behind it, the graph covers
  // itself: Qt then paints neither the picture box nor the window below it
  // every time a value comes.
  void UpdateOpaque();
  // The graph (without its upper text) or the labels onto the back buffer.
  void PaintBuffer(QPainter& p);

  TLogGraphCore core_;
  QColor colorBg_;
  QColor colorFg_{Qt::red};
  QColor colorText_;
  QString descString_;
  QString afterString_;
  bool dispUpper_ = true;
  bool dispAfter_ = true;
  int divisor_ = 1;
  QPointer<QLabel> image_;
  QPointer<TTileImage> tileImage_;
  QPen linePen_;
  int linePos_ = 0;
  bool showLine_ = false;
  TViewStyle viewStyle_ = vsGraph;
  QSize lastSize_;
};
