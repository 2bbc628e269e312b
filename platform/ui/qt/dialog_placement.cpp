/*
 * Settles a dialog's fixed size and works out where it opens. PlaceDialog gathers the live
 * windows' frames and the usable screen area, then leaves the choice to DialogPosition, which
 * works on plain rectangles. An empty rectangle stands for a missing owner or screen. The size
 * should be final before placing, since the centring depends on it.
 */
#include "platform/ui/qt/dialog_placement.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>

Qt::WindowFlags FixedDialogFlags() {
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void FixDialogSize(QWidget* Dialog) {
  QSize size = Dialog->size();
  if (QLayout* layout = Dialog->layout()) {
    layout->activate();
    size = size.expandedTo(layout->totalMinimumSize());
  }
  Dialog->setFixedSize(size);
}

namespace {

QRect Inside(QRect r, const QRect& screen) {
  // The left and top corrections come last, so a frame too large for the screen keeps its title
  // corner visible: 1200 wide on a screen from 0 to 999 ends at x = 0, not -200.
  if (screen.isEmpty()) return r;
  if (r.right() > screen.right()) r.moveRight(screen.right());
  if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
  if (r.left() < screen.left()) r.moveLeft(screen.left());
  if (r.top() < screen.top()) r.moveTop(screen.top());
  return r;
}

bool CoversAny(const QRect& r, const std::vector<QRect>& avoid) {
  for (const QRect& a : avoid)
    if (r.intersects(a)) return true;
  return false;
}

}  // namespace

QPoint DialogPosition(const QSize& Frame, const QRect& Owner, const QRect& Screen,
                      const std::vector<QRect>& Avoid) {
  QRect r(QPoint(0, 0), Frame);
  r.moveCenter(Owner.isEmpty() ? Screen.center() : Owner.center());
  r = Inside(r, Screen);
  if (!CoversAny(r, Avoid)) return r.topLeft();
  // Beside one of the dialogs in the way: below, above, right, left of it,
  // keeping as close to the first place as the screen allows.
  const int gap = 8;
  for (const QRect& a : Avoid) {
    QRect below = r, above = r, right = r, left = r;
    // QRect's bottom() is the last row inside, hence the 1: an obstacle with top 100 and height 50
    // has bottom() 149, so the dialog starts at 158, leaving 8 rows free.
    below.moveTop(a.bottom() + 1 + gap);
    above.moveBottom(a.top() - 1 - gap);
    right.moveLeft(a.right() + 1 + gap);
    left.moveRight(a.left() - 1 - gap);
    for (const QRect& c : {below, above, right, left})
      if ((Screen.isEmpty() || Screen.contains(c)) && !CoversAny(c, Avoid)) return c.topLeft();
  }
  // No room: step down and right from the last one, so that its title stays visible.
  QRect step = r;
  // Avoid has an element here, since CoversAny found a hit in it.
  step.moveTopLeft(Avoid.back().topLeft() + QPoint(32, 32));
  return Inside(step, Screen).topLeft();
}

void PlaceDialog(QWidget* Dialog, QWidget* Owner) {
  QWidget* owner = Owner ? Owner->window() : nullptr;
  if (!owner && Dialog->parentWidget()) owner = Dialog->parentWidget()->window();
  // The active window may be null or Dialog itself; either way the dialog ends up without an owner
  // and is centred on the screen.
  if (owner && !owner->isVisible()) owner = QApplication::activeWindow();
  if (owner == Dialog) owner = nullptr;
  QScreen* screen = owner ? owner->screen() : Dialog->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  std::vector<QRect> avoid;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != Dialog && w != owner && w->isVisible() &&
        (w->windowFlags() & Qt::WindowStaysOnTopHint))
      avoid.push_back(w->frameGeometry());
  // A window's position is that of its frame.
  Dialog->move(DialogPosition(Dialog->frameGeometry().size(),
                              owner ? owner->frameGeometry() : QRect(), area, avoid));
}
