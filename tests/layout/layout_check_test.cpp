// The layout check itself, on small windows that each hold one fault a
// person would see, and on one that holds none.
#include "layout/layout_check.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../foundation/forms/qt_test_app.h"

namespace {

using kalvar::test::LayoutCheck;

// One row of the table below. The expected part leaves out the pixel figures, which depend on font
// and style.
struct FaultCase {
  const char* what;
  std::function<void(QWidget*)> build;  // puts the fault into a 300 by 200 window
  const char* expected;                 // a part of the one fault reported
};

// Builds a window, shows it and returns its faults one per line; an empty string means none.
// Events are processed before the check so that the first layout is done and visibility is
// settled. The window owns whatever Build puts into it and frees it at the end.
QString Checked(const std::function<void(QWidget*)>& Build,
                std::vector<std::pair<QString, QString>> Intended = {}) {
  auto window = std::make_unique<QWidget>();
  window->resize(300, 200);
  Build(window.get());
  window->show();
  QApplication::processEvents();
  return LayoutCheck(std::move(Intended)).Check(window.get()).join(QLatin1Char('\n'));
}

// The text doubles as the object name, which is how faults and overlap pairs refer to the button.
QPushButton* Button(const char* Text, QWidget* Parent, const QRect& Geometry) {
  auto* b = new QPushButton(QString::fromUtf8(Text), Parent);
  b->setObjectName(QString::fromUtf8(Text));
  b->setGeometry(Geometry);
  return b;
}

TEST(LayoutCheck, NamesEveryKindOfFaultAPersonWouldSee) {
  const std::vector<FaultCase> cases = {
      {"a control outside its window",
       [](QWidget* w) {
         // Ends at x 350 in a window 300 wide.
         Button("Weit", w, {250, 10, 100, 30});
       },
       "Weit: lies outside its parent"},
      {"two controls on one spot",
       [](QWidget* w) {
         // The first covers x 10 to 109 and y 10 to 39, the second starts at 60,20. The fault is
         // named after the one created first.
         Button("Eins", w, {10, 10, 100, 30});
         Button("Zwei", w, {60, 20, 100, 30});
       },
       "Eins: overlaps Zwei"},
      {"a label shorter than its text",
       [](QWidget* w) {
         // Without an object name, so the fault has to show the class and the shortened text.
         auto* l = new QLabel(QStringLiteral("Automatisch auf eingegangene E-Mails prüfen"), w);
         l->setGeometry(10, 10, 80, 20);
       },
       "QLabel \"Automatisch auf eingegangene E-Mails prü…\": text needs"},
      {"a button squeezed flat",
       [](QWidget* w) {
         Button("Bearbeiten", w, {10, 10, 100, 7});
       },
       "Bearbeiten: text needs"},
      {"a list one line high",
       [](QWidget* w) {
         auto* l = new QListWidget(w);
         l->setObjectName("Liste");
         l->addItems({"0190", "0191"});
         // Even without a frame 12 px leave 6 for each of the two lines.
         l->setGeometry(10, 10, 200, 12);
       },
       "Liste: shows less than two lines"},
      {"a combo item wider than the box",
       [](QWidget* w) {
         auto* c = new QComboBox(w);
         c->setObjectName("Anbieter");
         c->addItem(QStringLiteral("manuelle Konfiguration"));
         c->setGeometry(10, 10, 80, 24);
       },
       "Anbieter: item \"manuelle Konfiguration\" needs"},
      {"tabs that need scroll arrows",
       [](QWidget* w) {
         auto* t = new QTabWidget(w);
         // The bar gets no name here, so the expected part is the message alone.
         for (const char* title :
              {"Allgemein", "Verbindungsoptionen", "Autostart", "Wartungseinwahl"})
           t->addTab(new QWidget, QString::fromUtf8(title));
         t->setGeometry(0, 0, 300, 200);
       },
       "needs scroll arrows"},
      {"a column that ends outside its list",
       [](QWidget* w) {
         auto* t = new QTreeWidget(w);
         t->setObjectName("Verbindungen");
         t->setHeaderLabels({"Nr.", "Verbindung", "Verbindungstyp"});
         t->setColumnWidth(0, 40);
         // The first two columns take 240 of the 300 px, which leaves at most 60 for the third.
         t->setColumnWidth(1, 200);
         t->setGeometry(0, 0, 300, 200);
       },
       "Verbindungen: column \"Verbindungstyp\" ends outside the list"},
      {"a group smaller than its controls",
       [](QWidget* w) {
         auto* g = new QGroupBox(QStringLiteral("Konten"), w);
         g->setObjectName("Konten");
         auto* v = new QVBoxLayout(g);
         for (const char* t : {"Neu", "Bearbeiten", "Löschen"})
           v->addWidget(new QPushButton(QString::fromUtf8(t)));
         // The layout wants three buttons below one another, for which 60 px are too few; the
         // fault comes from the group's layout, not from a single button.
         g->setGeometry(0, 0, 300, 60);
       },
       "Konten: is 300x60, its controls need"},
  };
  for (const FaultCase& c : cases) {
    const QString faults = Checked(c.build);
    EXPECT_TRUE(faults.contains(QString::fromUtf8(c.expected))) << c.what << ":\n"
                                                                << faults.toStdString();
  }
}

// The same window is checked twice, with and without the pair, which shows that the pair alone
// makes it pass.
TEST(LayoutCheck, PassesAWholeWindowAndTheOverlaysItIsTold) {
  const auto build = [](QWidget* w) {
    // Has neither text nor picture, so the label check skips it, yet it covers the window and
    // overlaps both other controls.
    auto* picture = new QLabel(w);
    picture->setObjectName("Hintergrund");
    picture->setGeometry(0, 0, 300, 200);
    Button("Verbinden", w, {10, 10, 120, 30});
    auto* list = new QListWidget(w);
    list->addItems({"0190", "0191", "0192"});
    // Starts at y 50, below the button's end at 39, so the background is in every overlap. The
    // list has no object name and is excused because "*" accepts an empty one.
    list->setGeometry(10, 50, 200, 100);
  };
  EXPECT_EQ(Checked(build, {{"Hintergrund", "*"}}).toStdString(), "");
  EXPECT_NE(Checked(build).toStdString(), "") << "an overlay nobody named is a fault";
}

}  // namespace
