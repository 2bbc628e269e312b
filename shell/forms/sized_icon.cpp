#include "shell/forms/sized_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <map>
#include <memory>

namespace {

class TSizedIconEngine : public QIconEngine {
 public:
  TSizedIconEngine(TIconPath PathOf, std::vector<int> Sizes)
      : pathOf_(std::move(PathOf)), sizes_(std::move(Sizes)) {
    std::sort(sizes_.begin(), sizes_.end());
  }

  QPixmap pixmap(const QSize& Size, QIcon::Mode, QIcon::State) override {
    const int want = std::max(1, std::max(Size.width(), Size.height()));
    // The smallest drawing that is not smaller than asked for, else the largest.
    auto it = std::lower_bound(sizes_.begin(), sizes_.end(), want);
    const int drawn = it == sizes_.end() ? sizes_.back() : *it;
    QPixmap& source = cache_[drawn];
    if (source.isNull()) source.load(pathOf_(drawn));
    // Never enlarged: a larger wish gets the largest drawing, as Qt's icons do.
    if (drawn <= want || source.isNull()) return source;
    auto& scaled = scaled_[want];
    if (scaled.isNull())
      scaled = source.scaled(want, want, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return scaled;
  }

  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
    const qreal ratio = Painter->device() ? Painter->device()->devicePixelRatio() : 1.0;
    QPixmap pm = pixmap(Rect.size() * ratio, Mode, State);
    pm.setDevicePixelRatio(ratio);
    Painter->drawPixmap(Rect, pm);
  }

  QSize actualSize(const QSize& Size, QIcon::Mode, QIcon::State) override {
    const int side = std::min({Size.width(), Size.height(), sizes_.back()});
    return QSize(side, side);
  }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> out;
    for (int s : sizes_) out.append(QSize(s, s));
    return out;
  }

  QIconEngine* clone() const override { return new TSizedIconEngine(pathOf_, sizes_); }
  QString key() const override { return QStringLiteral("kalvar-sized"); }

 private:
  TIconPath pathOf_;
  std::vector<int> sizes_;
  std::map<int, QPixmap> cache_;
  std::map<int, QPixmap> scaled_;
};

}  // namespace

QIcon SizedIcon(TIconPath PathOf, const std::vector<int>& Sizes) {
  if (Sizes.empty() || !PathOf) return QIcon();
  return QIcon(new TSizedIconEngine(std::move(PathOf), Sizes));
}

const std::vector<int>& IconSizes() {
  static const std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256};
  return sizes;
}

QIcon ProgramIcon() {
  // Every window hands the X server its icon at each size the icon has, and
  // each size is decoded before the first window shows. Task bars and window
  // switchers ask for 128 at most; the 256 drawing is the launcher's, which
  // the desktop takes from the icon theme.
  std::vector<int> sizes;
  for (int size : IconSizes())
    if (size <= 128) sizes.push_back(size);
  return SizedIcon(
      [](int size) { return QStringLiteral(":/icons/hicolor/%1x%1/kalvar.png").arg(size); }, sizes);
}
