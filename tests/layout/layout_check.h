// What a person sees of a window, checked from its widgets: every visible
// control lies inside its parent, no two visible siblings overlap, every text
// fits its control, every tab can be reached without scroll arrows, and every
// list shows at least two lines. Each fault names the control: its object
// name, or its class and text.
#pragma once
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <utility>
#include <vector>

namespace kalvar::test {

// The text a control shows, for naming it.
inline QString ShownText(const QWidget* w) {
  QString t;
  if (auto* b = qobject_cast<const QAbstractButton*>(w))
    t = b->text();
  else if (auto* l = qobject_cast<const QLabel*>(w))
    t = l->text();
  else if (auto* g = qobject_cast<const QGroupBox*>(w))
    t = g->title();
  else if (auto* e = qobject_cast<const QLineEdit*>(w))
    t = e->text();
  else if (auto* c = qobject_cast<const QComboBox*>(w))
    t = c->currentText();
  // Line breaks and runs of blanks become single spaces, so a fault stays on one line. More than
  // 40 characters are cut to 40 plus an ellipsis: the 43 of "Automatisch auf eingegangene E-Mails
  // prüfen" end in "prü…".
  t = t.simplified();
  return t.size() > 40 ? t.left(40) + QStringLiteral("…") : t;
}

// Object names that start with "qt_" are those Qt gives to its own inner widgets, so they are
// passed over like empty ones and the class and text name the control instead.
inline QString ControlName(const QWidget* w) {
  if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
    return w->objectName();
  const QString text = ShownText(w);
  return QString::fromLatin1(w->metaObject()->className()) +
         (text.isEmpty() ? QString() : QStringLiteral(" \"") + text + QLatin1Char('"'));
}

inline QString Rect(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The text as a button or label draws it: "&&" is one ampersand, a single
// one marks the mnemonic and is not drawn.
inline QString WithoutMnemonic(const QString& text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    // The ampersand is skipped and the character after it is copied without another look: "&Neu"
    // gives "Neu", "A&&B" gives "A&B". An ampersand at the very end has nothing to mark and stays.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Width of the widest line in pixels, as the text is drawn without wrapping; an empty text gives
// 0.
inline int TextWidth(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

// Collects faults during one call of Check. Walk goes down the widget tree and decides what counts
// as a child of the form, CheckControl picks the measurement for one control by its class, and
// each of them reports through Fault. The window must be shown and laid out beforehand, because
// several tests ask isVisible() and all of them read the present sizes.
class LayoutCheck {
 public:
  // Overlaps the window shows on purpose, as pairs of control names (a "*"
  // stands for any run of characters).
  explicit LayoutCheck(std::vector<std::pair<QString, QString>> IntendedOverlaps = {})
      : overlaps_(std::move(IntendedOverlaps)) {}

  // Checks Window as it is shown now and then with every page of each of its
  // page controls and stacks in front; the page shown before is restored.
  QStringList Check(QWidget* Window) {
    // Both are emptied together: a name left in seen_ from an earlier window would swallow the
    // same fault in this one.
    faults_.clear();
    seen_.clear();
    Walk(Window);
    for (QTabWidget* tabs : Window->findChildren<QTabWidget*>()) {
      if (!tabs->isVisibleTo(Window)) continue;
      const int shown = tabs->currentIndex();
      for (int i = 0; i < tabs->count(); ++i) {
        // The page in front was already covered by Walk(Window) above.
        if (i == shown) continue;
        tabs->setCurrentIndex(i);
        // A page that has not been in front may still have its old geometry, so pending layouts
        // have to run before Walk measures it.
        Settle(tabs);
        Walk(tabs->widget(i));
      }
      // Each switch of page emits the control's currentChanged signal, so the window's own
      // handlers run during the check, and once more here.
      tabs->setCurrentIndex(shown);
    }
    return faults_;
  }

 private:
  // Brings the layouts up to date without a full turn of the event loop. The null receiver stands
  // for every object, but only layout requests are delivered; other posted events stay in the
  // queue.
  static void Settle(QWidget* w) {
    if (QWidget* top = w->window(); top->layout()) top->layout()->activate();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }

  // Reports a fault once, in the order of discovery. The key is the whole text with its figures,
  // so one control can have several entries, while two unnamed controls of equal class, text and
  // fault share one.
  void Fault(const QWidget* w, const QString& what) {
    const QString f = ControlName(w) + QStringLiteral(": ") + what;
    if (!seen_.contains(f)) {
      seen_.insert(f);
      faults_ << f;
    }
  }

  // The pattern has to fit the whole object name: "Hinter*" fits "Hintergrund", "Hinter" does not.
  // The class and text that ControlName falls back on are not looked at, so a control without an
  // object name is met only by a pattern that accepts an empty string, such as "*".
  static bool Matches(const QWidget* w, const QString& pattern) {
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
        .match(w->objectName())
        .hasMatch();
  }

  // The order within a pair does not matter, since the two siblings come in the order of their
  // parent's child list. A pair such as "Hintergrund" and "*" excuses whatever lies on the
  // background, but not two other controls that overlap each other there.
  bool Intended(const QWidget* a, const QWidget* b) const {
    for (const auto& [x, y] : overlaps_)
      if ((Matches(a, x) && Matches(b, y)) || (Matches(a, y) && Matches(b, x))) return true;
    return false;
  }

  // Controls whose child widgets are their own parts, not the form's.
  static bool IsLeaf(const QWidget* w) {
    // The scroll area stands for lists, trees and text editors too. What lies inside a plain
    // scroll area is not walked either, as it may rightly be larger than the part in view.
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QTabBar*>(w);
  }

  static std::vector<QWidget*> VisibleChildren(QWidget* w) {
    std::vector<QWidget*> out;
    for (QObject* o : w->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      // Child dialogs are windows of their own and have no place in the parent's area. isHidden()
      // asks for the child's own state, not for that of its ancestors, and a control without width
      // or height shows nothing that could overlap.
      if (c && !c->isWindow() && !c->isHidden() && c->width() > 0 && c->height() > 0)
        out.push_back(c);
    }
    return out;
  }

  // Checks w itself first, then its children by kind. Page controls and stacks return early, so
  // their inner parts never reach the sibling tests below; only the page in front is followed, and
  // Check brings the other tabs forward.
  void Walk(QWidget* w) {
    CheckControl(w);
    if (IsLeaf(w)) return;
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      CheckTabBar(tabs->tabBar());
      if (QWidget* page = tabs->currentWidget()) {
        // The page's last pixel is at width - 1 and height - 1: a page 200 wide that starts at 0
        // ends at 199, which is still inside a control 200 wide.
        if (!tabs->rect().contains(
                page->mapTo(tabs, QPoint(page->width() - 1, page->height() - 1))))
          Fault(page, QStringLiteral("page reaches outside its page control"));
        Walk(page);
      }
      return;
    }
    if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
      if (QWidget* page = stack->currentWidget()) Walk(page);
      return;
    }
    const std::vector<QWidget*> kids = VisibleChildren(w);
    for (QWidget* c : kids) {
      // geometry() is in the parent's coordinates, hence the comparison with rect(), which starts
      // at 0,0. A control flush with the edge is inside.
      if (!w->rect().contains(c->geometry()))
        Fault(c, QStringLiteral("lies outside its parent %1 (%2 in %3)")
                     .arg(ControlName(w), Rect(c->geometry()), Rect(w->rect())));
    }
    // Each pair is compared once and reported under the earlier child. Neighbours that only touch
    // do not intersect: 100 px from x 10 end at 109, so the next may start at 110.
    for (size_t i = 0; i < kids.size(); ++i)
      for (size_t j = i + 1; j < kids.size(); ++j)
        if (kids[i]->geometry().intersects(kids[j]->geometry()) && !Intended(kids[i], kids[j]))
          Fault(kids[i], QStringLiteral("overlaps %1 (%2 and %3)")
                             .arg(ControlName(kids[j]), Rect(kids[i]->geometry()),
                                  Rect(kids[j]->geometry())));
    for (QWidget* c : kids) Walk(c);
  }

  void CheckControl(QWidget* w) {
    const QFontMetrics fm(w->font());
    // A window's layout by default keeps the window itself from getting smaller than its minimum;
    // an inner widget with a fixed geometry can be squeezed below it, and its controls then get
    // too little room.
    if (w->layout() && !w->isWindow()) {
      const QSize need = w->layout()->totalMinimumSize();
      if (need.isValid() && (w->width() < need.width() || w->height() < need.height()))
        Fault(w, QStringLiteral("is %1x%2, its controls need %3x%4")
                     .arg(w->width())
                     .arg(w->height())
                     .arg(need.width())
                     .arg(need.height()));
    }
    if (auto* l = qobject_cast<QLabel*>(w)) return CheckLabel(l, fm);
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      // The hint's width includes the box or circle beside the text. For the height only the font
      // counts, so a control somewhat lower than its hint passes.
      const QSize need = w->sizeHint();
      if (w->width() < need.width() || w->height() < fm.height())
        Fault(w, QStringLiteral("text needs %1x%2, has %3x%4")
                     .arg(need.width())
                     .arg(need.height())
                     .arg(w->width())
                     .arg(w->height()));
      return;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) return CheckButton(b, fm);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return CheckEdit(e, fm);
    if (auto* c = qobject_cast<QComboBox*>(w)) return CheckCombo(c, fm);
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      // 16 px are added to the bare text: a title 100 px wide asks for a group of 116.
      const int need = fm.horizontalAdvance(WithoutMnemonic(g->title())) + 16;
      if (!g->title().isEmpty() && g->width() < need)
        Fault(w, QStringLiteral("title needs %1 px, has %2").arg(need).arg(g->width()));
      return;
    }
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) return CheckView(v);
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) {
      // Both editors derive from QAbstractScrollArea, which makes the cast valid. The viewport is
      // measured because frame and scroll bars take their share of the widget.
      auto* a = static_cast<QAbstractScrollArea*>(w);
      if (a->viewport()->height() < 2 * fm.lineSpacing())
        Fault(w, QStringLiteral("shows less than two lines (%1 px)").arg(a->viewport()->height()));
    }
  }

  void CheckLabel(QLabel* l, const QFontMetrics& fm) {
    // A label with a picture has no text to fit, nor has an empty one.
    if (l->text().isEmpty() || (!l->pixmap().isNull())) return;
    const QRect room =
        l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
      // Compared with the full height, not with room, because heightForWidth already includes
      // frame and margin.
      const int need = l->heightForWidth(l->width());
      if (need > l->height())
        Fault(l,
              QStringLiteral("wrapped text needs %1 px high, has %2").arg(need).arg(l->height()));
      return;
    }
    QSize need;
    if (l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()))) {
      // Markup must not be measured as characters, so a document lays it out in the label's font.
      // Its own margin is set to 0, as it would add to the need, and fractions are rounded up:
      // 80.2 px need 81.
      QTextDocument doc;
      doc.setDefaultFont(l->font());
      doc.setDocumentMargin(0);
      doc.setHtml(l->text());
      need = QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
    } else {
      // A label treats the ampersand as a mnemonic only when it has a buddy; otherwise the sign is
      // drawn and takes up width.
      const QString text = l->buddy() ? WithoutMnemonic(l->text()) : l->text();
      need = QSize(TextWidth(fm, text), fm.height() * static_cast<int>(text.count('\n') + 1));
    }
    if (need.width() > room.width() || need.height() > room.height())
      Fault(l, QStringLiteral("text needs %1x%2, has %3x%4")
                   .arg(need.width())
                   .arg(need.height())
                   .arg(room.width())
                   .arg(room.height()));
  }

  void CheckButton(QPushButton* b, const QFontMetrics& fm) {
    if (b->text().isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // A style may reserve space for the frame of a default button, which leaves less for the text,
    // so both states go into the option before the style is asked.
    if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    if (b->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    int need = TextWidth(fm, WithoutMnemonic(b->text()));
    if (!b->icon().isNull()) need += b->iconSize().width() + 4;
    if (need > room.width() || fm.height() > room.height())
      Fault(b, QStringLiteral("text needs %1x%2, has %3x%4")
                   .arg(need)
                   .arg(fm.height())
                   .arg(room.width())
                   .arg(room.height()));
  }

  static int FrameWidth(const QWidget* w) {
    return w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
  }

  void CheckEdit(QLineEdit* e, const QFontMetrics& fm) {
    const int frame = e->hasFrame() ? FrameWidth(e) : 0;
    const QMargins m = e->textMargins();
    // A line edit keeps 2 px on each side of its text.
    const int room = e->width() - 2 * frame - m.left() - m.right() - 4;
    if (e->height() - 2 * frame < fm.height())
      Fault(e,
            QStringLiteral("is %1 px high, its text needs %2").arg(e->height()).arg(fm.height()));
    // With any other echo mode the field does not show its text as stored, so the width of that
    // text says nothing. The height above is checked in every mode.
    if (e->echoMode() != QLineEdit::Normal || e->text().isEmpty()) return;
    const int need = fm.horizontalAdvance(e->text());
    if (need > room) Fault(e, QStringLiteral("text needs %1 px, has %2").arg(need).arg(room));
  }

  void CheckCombo(QComboBox* c, const QFontMetrics& fm) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    const QRect field =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // The label is drawn with a pixel or two of margin inside the field.
    const int room = field.width() - 4;
    if (field.height() < fm.height())
      Fault(
          c,
          QStringLiteral("is %1 px high, its text needs %2").arg(field.height()).arg(fm.height()));
    // All items are measured, not just the current one, since the user may pick any of them.
    for (int i = 0; i < c->count(); ++i) {
      int need = fm.horizontalAdvance(c->itemText(i));
      if (!c->itemIcon(i).isNull()) need += c->iconSize().width() + 4;
      if (need > room)
        Fault(c, QStringLiteral("item \"%1\" needs %2 px, has %3")
                     .arg(c->itemText(i))
                     .arg(need)
                     .arg(room));
    }
  }

  void CheckTabBar(QTabBar* bar) {
    // The bar owns its arrow buttons even while all tabs fit, so their visibility decides. One
    // visible arrow is enough for the fault.
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
      if (arrow->isVisible()) {
        Fault(bar, QStringLiteral("needs scroll arrows: not every tab is in sight"));
        break;
      }
    const QFontMetrics fm(bar->font());
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
      const QRect r = bar->tabRect(i);
      const QString title = WithoutMnemonic(bar->tabText(i));
      if (!bar->rect().contains(r))
        Fault(bar, QStringLiteral("tab \"%1\" lies outside the bar (%2 in %3)")
                       .arg(title, Rect(r), Rect(bar->rect())));
      const int need = fm.horizontalAdvance(title) + space;
      if (need > r.width())
        Fault(bar,
              QStringLiteral("tab \"%1\" needs %2 px, has %3").arg(title).arg(need).arg(r.width()));
    }
  }

  void CheckView(QAbstractItemView* v) {
    const QFontMetrics fm(v->font());
    // Without rows the hint is -1 and the font's height takes its place, so an empty list is held
    // to two lines as well.
    const int row = std::max(v->sizeHintForRow(0), fm.height());
    if (v->viewport()->height() < 2 * row)
      Fault(v, QStringLiteral("shows less than two lines (%1 px, a line is %2)")
                   .arg(v->viewport()->height())
                   .arg(row));
    if (v->horizontalScrollBar()->isVisible())
      Fault(v, QStringLiteral("needs scrolling sideways to show its columns"));
    auto* tree = qobject_cast<QTreeView*>(v);
    if (!tree || tree->isHeaderHidden()) return;
    QHeaderView* h = tree->header();
    const QFontMetrics hfm(h->font());
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    // s is the logical column throughout, for the model as for the header, so columns that were
    // moved are still matched with their own titles and positions.
    for (int s = 0; s < h->count(); ++s) {
      if (h->isSectionHidden(s)) continue;
      const QString title = v->model()->headerData(s, Qt::Horizontal).toString();
      const int need = hfm.horizontalAdvance(title) + 2 * margin;
      if (need > h->sectionSize(s))
        Fault(v, QStringLiteral("column \"%1\" needs %2 px, has %3")
                     .arg(title)
                     .arg(need)
                     .arg(h->sectionSize(s)));
      if (h->sectionViewportPosition(s) + h->sectionSize(s) > h->viewport()->width())
        Fault(v, QStringLiteral("column \"%1\" ends outside the list").arg(title));
    }
  }

  std::vector<std::pair<QString, QString>> overlaps_;
  QStringList faults_;
  QSet<QString> seen_;
};

}  // namespace kalvar::test
