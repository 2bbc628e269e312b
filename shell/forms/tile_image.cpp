/*
 * Paints a picture once or as tiles in its own widget, and lays the same tiles onto a foreign
 * canvas. The tile positions come from shared geometry functions; without a picture neither path
 * draws.
 */
#include "shell/forms/tile_image.h"

#include "shell/tile_image.h"

TTileImage::TTileImage(QWidget* Parent) : QWidget(Parent) { resize(105, 105); }

void TTileImage::SetPicture(const QPixmap& Picture) {
  picture_ = Picture;
  // An update requested during paintEvent would schedule another paint, and so on without end.
  if (!painting_) update();
}

void TTileImage::SetTileImage(bool Value) {
  if (tileImage_ == Value) return;
  tileImage_ = Value;
  update();
}

void TTileImage::TileInto(QPainter& Canvas, int X0, int Y0, int Right, int Bottom) const {
  if (picture_.isNull()) return;
  for (const TKachelPoint& at :
       TileIntoPositions(x(), y(), X0, Y0, Right, Bottom, picture_.width(), picture_.height()))
    Canvas.drawPixmap(at.X, at.Y, picture_);
}

void TTileImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  painting_ = true;
  QPainter p(this);
  if (!tileImage_) {
    p.drawPixmap(0, 0, picture_);
  } else {
    for (const TKachelPoint& at :
         TilePositions(picture_.width(), picture_.height(), width(), height()))
      p.drawPixmap(at.X, at.Y, picture_);
  }
  painting_ = false;
}
