// The traffic graph drawn offscreen: its lines, background and texts where
// they land on the control.
#include "shell/forms/log_graph.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPalette>
#include <chrono>

#include "foundation/forms/qt_test_app.h"

namespace {

QImage Render(QWidget& w) {
  QImage img(w.size(), QImage::Format_ARGB32);
  img.fill(Qt::black);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// The rows of column x painted in colour c.
std::vector<int> RowsIn(const QImage& img, int x, const QColor& c, int from = 0) {
  std::vector<int> rows;
  for (int y = from; y < img.height(); ++y)
    if (img.pixelColor(x, y) == c) rows.push_back(y);
  return rows;
}

std::vector<int> Span(int a, int b) {
  std::vector<int> v;
  for (int y = a; y <= b; ++y) v.push_back(y);
  return v;
}

TEST(LogGraph, ValuesAreVerticalLinesFromTheZeroRowWithinAFrame) {
  TLogGraph g;
  g.SetDispUpper(false);
  g.SetColorBg(Qt::white);
  for (int64_t v : {int64_t{50}, int64_t{500}, int64_t{-20}, int64_t{0}}) g.AddValue(v);
  const QImage img = Render(g);
  const QColor red(Qt::red);
  // The newest four at x 73, 76, 79, 82; zero row 53.
  EXPECT_EQ(RowsIn(img, 73, red), Span(27, 53));
  EXPECT_EQ(RowsIn(img, 76, red), Span(1, 53));  // above the top: drawn as 100
  EXPECT_EQ(RowsIn(img, 79, red), Span(53, 61));
  EXPECT_EQ(RowsIn(img, 82, red), Span(53, 53));
  EXPECT_EQ(RowsIn(img, 2, red), Span(0, -1));  // between the values: background
  EXPECT_EQ(img.pixelColor(2, 30), QColor(Qt::white));
  // A raised frame: light top left, dark bottom right.
  EXPECT_EQ(img.pixel(0, 30), g.FrameColour(QPalette::Light).rgb());
  EXPECT_EQ(img.pixel(40, 0), g.FrameColour(QPalette::Light).rgb());
  EXPECT_EQ(img.pixel(87, 30), g.FrameColour(QPalette::Dark).rgb());
  EXPECT_EQ(img.pixel(40, 64), g.FrameColour(QPalette::Dark).rgb());
}

TEST(LogGraph, TheReferenceLineCrossesTheWholeWidth) {
  TLogGraph g;
  g.SetDispUpper(false);
  g.SetBevel(bvNone);
  g.SetShowLine(true);
  g.SetLinePen(QPen(Qt::blue));
  g.SetLinePos(50);
  const QImage img = Render(g);
  const int r = g.Core().LineRow(50);
  for (int x : {0, 44, 87}) EXPECT_EQ(img.pixelColor(x, r), QColor(Qt::blue)) << x;
}

TEST(LogGraph, TheTileBackgroundLinesUpWithTheParent) {
  QWidget parent;
  parent.resize(300, 200);
  auto* tiles = new TTileImage(&parent);
  tiles->setGeometry(0, 0, 300, 200);
  QImage pic(4, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pic.setPixelColor(x, y, QColor(10 * x, 10 * y, 200));
  tiles->SetPicture(QPixmap::fromImage(pic));
  auto* g = new TLogGraph(&parent);
  g->move(13, 22);
  g->SetBevel(bvNone);
  g->SetDispUpper(false);
  g->SetColorFg(Qt::red);
  g->SetTileImage(tiles);
  const QImage img = Render(*g);
  // Graph pixel (x, y) is parent pixel (13 + x, 22 + y).
  for (auto [x, y] : {std::pair{0, 0}, {5, 7}, {2, 30}})
    EXPECT_EQ(img.pixelColor(x, y), QColor(10 * ((13 + x) % 4), 10 * ((22 + y) % 4), 200))
        << x << "," << y;
}

TEST(LogGraph, TheNewestValueAndUnitAreWrittenAboveTheGraph) {
  TLogGraph g;
  g.SetColorBg(Qt::white);
  g.SetColorText(Qt::black);
  g.SetAfterString("kB/s");
  g.SetDivisor(10);
  g.AddValue(53);
  EXPECT_EQ(g.UpperText(), "5.3 kB/s");
  const QImage img = Render(g);
  int ink = 0;
  for (int y = 1; y < 20; ++y)
    for (int x = 1; x < 87; ++x) ink += img.pixelColor(x, y) == QColor(Qt::black);
  EXPECT_GT(ink, 0);
  g.SetDivisor(0);
  EXPECT_EQ(g.UpperText(), "");
}

TEST(LogGraph, BetweenSpaceZeroIsRefusedAndAWideGraphNarrows) {
  TLogGraph g;
  g.SetBetweenSpace(0);
  EXPECT_EQ(g.BetweenSpace(), 3);
  g.SetBevel(bvNone);
  g.SetBetweenSpace(2);
  g.resize(4000, 65);
  Render(g);  // a paint after the size change rescales
  EXPECT_EQ(g.width(), 2000);
  EXPECT_EQ(g.ValuesCount(), 1000);

  TLogGraph narrow;  // no value fits: nothing is stored
  narrow.resize(4, 65);
  Render(narrow);
  narrow.AddValue(9);
  EXPECT_EQ(narrow.ValuesCount(), 0);
  EXPECT_EQ(narrow.Core().Newest(), 0);
}

TEST(LogGraph, TheLabelsViewCutsALongCaption) {
  TLogGraph g;
  g.SetViewStyle(vsLabels);
  g.SetColorBg(Qt::white);
  g.SetColorText(Qt::black);
  g.SetDescString("Empfangene Daten in Kilobyte pro Sekunde");
  g.SetAfterString("kB/s");
  g.AddValue(12);
  const QImage img = Render(g);
  // Text in the three bands: caption, value, unit.
  auto inkIn = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 1; x < 87; ++x) n += img.pixelColor(x, y) == QColor(Qt::black);
    return n;
  };
  EXPECT_GT(inkIn(1, 20), 0);
  EXPECT_GT(inkIn(24, 42), 0);
  EXPECT_GT(inkIn(45, 64), 0);
  // No text ran past the frame.
  EXPECT_EQ(img.pixel(0, 8), g.FrameColour(QPalette::Light).rgb());
  EXPECT_EQ(img.pixel(87, 8), g.FrameColour(QPalette::Dark).rgb());
}

// Counts a widget's paint events.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  int n = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++n;
    return false;
  }
};

// Values added in one pass of the event loop (the traffic tick's two graphs,
// or a new scale emptying the graphs value by value) reach the screen in one
// paint of each graph, with the window's other changes of that pass; the
// solid skin picture behind them is not painted again.
TEST(LogGraph, ValuesAddedInOnePassArePaintedOnce) {
  QWidget window;
  window.resize(200, 70);
  window.setAutoFillBackground(true);
  auto* tiles = new TTileImage(&window);
  tiles->setGeometry(0, 0, 200, 70);
  QPixmap picture(200, 70);
  picture.fill(Qt::darkBlue);
  tiles->SetPicture(picture);
  auto* received = new TLogGraph(&window);
  auto* sent = new TLogGraph(&window);
  sent->move(100, 0);
  for (TLogGraph* g : {received, sent}) g->SetTileImage(tiles);
  PaintCount receivedPaints(received), sentPaints(sent), tilePaints(tiles);
  window.show();
  auto settle = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((receivedPaints.n == 0 || sentPaints.n == 0) &&
           std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  settle();
  ASSERT_GT(receivedPaints.n, 0) << "the window never painted";
  receivedPaints.n = sentPaints.n = tilePaints.n = 0;
  for (int i = 0; i < 50; ++i) {
    received->AddValue(i);
    sent->AddValue(-i);
  }
  EXPECT_EQ(receivedPaints.n, 0);
  EXPECT_EQ(sentPaints.n, 0);
  settle();
  EXPECT_EQ(receivedPaints.n, 1);
  EXPECT_EQ(sentPaints.n, 1);
  EXPECT_EQ(tilePaints.n, 0);
  EXPECT_EQ(received->Core().Newest(), 49);
}

}  // namespace
