// A picture box that paints its picture once or tiled, and tiles it onto
// another canvas in line with its own position (the traffic graph's
// background).
#pragma once
#include <QPainter>
#include <QPixmap>
#include <QWidget>

class TTileImage : public QWidget {
 public:
  explicit TTileImage(QWidget* Parent = nullptr);

  const QPixmap& Picture() const { return picture_; }
  // A new picture repaints, unless it is set while painting.
  void SetPicture(const QPixmap& Picture);
  bool TileImage() const { return tileImage_; }
  void SetTileImage(bool Value);

  // Tiles the picture onto Canvas, whose origin lies at (X0, Y0) of this
  // picture box's parent, up to Right and Bottom.
  void TileInto(QPainter& Canvas, int X0, int Y0, int Right, int Bottom) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap picture_;
  bool tileImage_ = false;
  bool painting_ = false;
};
