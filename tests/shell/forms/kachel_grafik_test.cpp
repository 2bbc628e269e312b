// The skin controls drawn offscreen from a made-up skin whose pictures are
// plain colours, so that every pixel says which picture it came from.
#include "shell/forms/kachel_grafik.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "foundation/forms/qt_test_app.h"
#include "platform/messages/messages.h"

namespace {

const QColor kBack(1, 2, 3);

QImage Render(QWidget& w) {
  QImage img(w.size(), QImage::Format_ARGB32);
  img.fill(kBack);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

// A 100 by 100 skin: a 4 by 3 part at (10, 10) whose pixels encode their own
// position, and four 20 by 10 button pictures in four colours.
QImage MadeUpSkin() {
  QImage skin(100, 100, QImage::Format_ARGB32);
  skin.fill(Qt::black);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) skin.setPixelColor(10 + x, 10 + y, QColor(100 + x, 200 + y, 50));
  QPainter p(&skin);
  p.fillRect(0, 50, 20, 10, Qt::red);      // normal
  p.fillRect(20, 50, 20, 10, Qt::green);   // pressed
  p.fillRect(40, 50, 20, 10, Qt::blue);    // disabled
  p.fillRect(60, 50, 20, 10, Qt::yellow);  // mouse-over
  return skin;
}

QColor PartPixel(int x, int y) { return QColor(100 + x, 200 + y, 50); }

TEST(KachelImage, TilingStylesCoverTheControlAndCutTheLastCopies) {
  TKachelServer server;
  server.SetBitmap(MadeUpSkin());
  TKachelImage image;
  image.SetKachelServer(&server);
  image.Part().SetLeft(10);
  image.Part().SetTop(10);
  image.Part().SetWidth(4);
  image.Part().SetHeight(3);
  image.resize(10, 7);
  const struct {
    TDrawStyle style;
    int dx, dy;  // offset of the tiling grid
  } cases[] = {
      {dmTileTopLeft, 0, 0},
      {dmTileTopRight, 2, 0},    // 10 - 4 * 2: copies end at the right edge
      {dmTileBottomLeft, 0, 1},  // 7 - 3 * 2
      {dmTileBottomRight, 2, 1},
  };
  for (const auto& c : cases) {
    image.SetDrawStyle(c.style);
    const QImage img = Render(image);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 10; ++x) {
        const int px = ((x - c.dx) % 4 + 4) % 4;
        const int py = ((y - c.dy) % 3 + 3) % 3;
        ASSERT_EQ(img.pixelColor(x, y), PartPixel(px, py))
            << "style " << c.style << " at " << x << "," << y;
      }
  }

  image.SetDrawStyle(dmNormal);  // once, at the top left, the rest untouched
  QImage img = Render(image);
  EXPECT_EQ(img.pixelColor(3, 2), PartPixel(3, 2));
  EXPECT_EQ(img.pixelColor(4, 0), kBack);
  EXPECT_EQ(img.pixelColor(0, 3), kBack);

  image.SetDrawStyle(dmStretch);
  img = Render(image);
  EXPECT_EQ(img.pixelColor(0, 0), PartPixel(0, 0));
  EXPECT_EQ(img.pixelColor(9, 6), PartPixel(3, 2));
}

TEST(KachelImage, AutoSizeFollowsThePart) {
  TKachelImage image;
  EXPECT_EQ(image.size(), QSize(105, 105));
  image.SetAutoSize(true);
  EXPECT_EQ(image.size(), QSize(105, 105));  // a part without area gives no size
  image.Part().SetWidth(21);
  image.Part().SetHeight(19);
  EXPECT_EQ(image.size(), QSize(21, 19));
  image.Part().SetLeft(73);  // moving the part keeps the size
  EXPECT_EQ(image.size(), QSize(21, 19));
}

void Mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &e);
}

QColor Shown(TKachelGrafikButton& b) { return Render(b).pixelColor(5, 5); }

TEST(KachelGrafikButton, PictureFollowsTheMouseAndAReleaseOverItClicks) {
  TKachelServer server;
  server.SetBitmap(MadeUpSkin());
  TKachelGrafikButton b;
  b.SetKachelServer(&server);
  b.resize(20, 10);
  b.PartNormalY = b.PartPressedY = b.PartDisabley = b.PartMouseOverY = 50;
  b.PartPressedX = 20;
  b.PartDisableX = 40;
  b.PartMouseOverX = 60;
  int clicks = 0;
  b.OnClick = [&] { ++clicks; };

  EXPECT_EQ(Shown(b), QColor(Qt::red));
  Mouse(b, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Shown(b), QColor(Qt::yellow));
  Mouse(b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(Shown(b), QColor(Qt::green));
  // Dragged off with the button down: neither pressed nor mouse-over, and the
  // release out there is no click.
  Mouse(b, QEvent::MouseMove, {30, 5}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Shown(b), QColor(Qt::red));
  Mouse(b, QEvent::MouseButtonRelease, {30, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 0);
  // Pressed and released over it: one click, back to mouse-over.
  Mouse(b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  Mouse(b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Shown(b), QColor(Qt::yellow));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&b, &leave);
  EXPECT_EQ(Shown(b), QColor(Qt::red));

  // Selected shows the pressed picture in every state, disabled included.
  b.SetSelected(true);
  EXPECT_EQ(Shown(b), QColor(Qt::green));
  b.SetEnabled(false);
  EXPECT_EQ(Shown(b), QColor(Qt::green));
  b.SetSelected(false);
  EXPECT_EQ(Shown(b), QColor(Qt::blue));
  b.SetEnabled(true);
  Mouse(b, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
  b.SetEnabled(false);  // disabling drops the mouse-over
  EXPECT_FALSE(b.MouseOver());
  EXPECT_EQ(Shown(b), QColor(Qt::blue));
}

TEST(KachelGrafikButton, TheMinimizeButtonForgetsTheMouseWhenClicked) {
  TKachelServer server;
  server.SetBitmap(MadeUpSkin());
  for (bool minimize : {false, true}) {
    TKachelGrafikButton b;
    b.SetKachelServer(&server);
    b.resize(20, 10);
    b.IsMinimizeButton = minimize;
    bool overAtClick = true;
    b.OnClick = [&] { overAtClick = b.MouseOver(); };
    Mouse(b, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    Mouse(b, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    Mouse(b, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(overAtClick, !minimize);
    b.ResetMouseOver();
    EXPECT_FALSE(b.MouseOver());
  }
}

class ResizeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setGeometry(100, 100, 200, 100);
    image = new TKachelImageResize(&window);
    image->setGeometry(0, 0, 200, 100);
    SetMainThread();
    handle = AllocateHWnd("ResizeWindowTest", [this](UINT msg, WPARAM, LPARAM) {
      messages.push_back(msg);
      return LRESULT(0);
    });
    image->ParentHandle = handle;
  }
  void TearDown() override { DeallocateHWnd(handle); }

  void Drag(QPoint from, QPoint by) {
    Mouse(*image, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The image moves with its window: the same screen point is elsewhere in it.
    const QPoint screen = image->mapToGlobal(from) + by;
    Mouse(*image, QEvent::MouseMove, image->mapFromGlobal(screen), Qt::NoButton, Qt::LeftButton);
    Mouse(*image, QEvent::MouseButtonRelease, image->mapFromGlobal(screen), Qt::LeftButton,
          Qt::NoButton);
  }

  QWidget window;
  TKachelImageResize* image = nullptr;
  HWND handle = 0;
  std::vector<UINT> messages;
};

TEST_F(ResizeWindow, AMoveImageWithoutBorderMovesTheWindowFromAnyPoint) {
  image->SetResizeBorder(rbMove);
  image->SetResizeBorderWidth(0);
  Drag({0, 0}, {20, 15});
  EXPECT_EQ(window.geometry(), QRect(120, 115, 200, 100));
  EXPECT_EQ(messages, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
  EXPECT_FALSE(image->Dragging());
}

TEST_F(ResizeWindow, TheBorderRowsOfAMoveImageStartNoDrag) {
  image->SetResizeBorder(rbMove);  // border width 4 by default
  Drag({50, 3}, {20, 15});
  EXPECT_EQ(window.geometry(), QRect(100, 100, 200, 100));
  EXPECT_TRUE(messages.empty());
  Drag({50, 4}, {20, 15});
  EXPECT_EQ(window.geometry(), QRect(120, 115, 200, 100));
}

TEST_F(ResizeWindow, AnEdgeZoneResizesAndADoubleClickStartsNoDrag) {
  image->SetResizeBorder(rbBottomRight);
  Drag({199, 99}, {30, 20});
  EXPECT_EQ(window.geometry(), QRect(100, 100, 230, 120));

  int dbl = 0;
  image->OnDblClick = [&] { ++dbl; };
  QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(229, 119),
                QPointF(image->mapToGlobal(QPoint(229, 119))), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(image, &e);
  EXPECT_EQ(dbl, 1);
  EXPECT_FALSE(image->Dragging());
  // The next press is an ordinary one again.
  Drag({229, 119}, {-30, -20});
  EXPECT_EQ(window.geometry(), QRect(100, 100, 200, 100));
}

TEST(KachelSkin, TheProgramSkinHoldsEveryButtonPicture) {
  const QImage skin(QStringLiteral(":/skin/kalvar_skin.png"));
  ASSERT_FALSE(skin.isNull());
  EXPECT_EQ(skin.size(), QSize(440, 928));
  // The main window's buttons: size and the four state corners (normal,
  // pressed, disabled, mouse-over).
  const struct {
    int w, h;
    int c[4][2];
  } buttons[] = {
      {56, 34, {{115, 46}, {172, 46}, {1, 46}, {58, 46}}},
      {56, 34, {{115, 81}, {172, 81}, {1, 81}, {58, 81}}},
      {56, 34, {{115, 116}, {229, 116}, {1, 116}, {58, 116}}},
      {91, 19, {{101, 440}, {301, 440}, {1, 440}, {201, 440}}},
      {91, 19, {{101, 462}, {301, 462}, {1, 462}, {201, 462}}},
      {91, 19, {{101, 484}, {301, 484}, {1, 484}, {201, 484}}},
      {13, 13, {{1, 7}, {29, 7}, {1, 7}, {15, 7}}},
      {13, 13, {{1, 21}, {29, 21}, {1, 21}, {15, 21}}},
      {29, 37, {{323, 769}, {323, 769}, {323, 769}, {323, 811}}},
      {29, 37, {{359, 769}, {359, 769}, {359, 769}, {359, 811}}},
  };
  const QRgb unused = qRgb(255, 0, 255);
  for (const auto& b : buttons) {
    std::vector<QImage> pics;
    for (const auto& c : b.c) {
      const QImage pic = skin.copy(c[0], c[1], b.w, b.h);
      SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
      for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) ASSERT_NE(pic.pixel(x, y), unused);
      pics.push_back(pic);
    }
    // Normal and mouse-over always differ; pressed differs from normal where
    // the corners differ.
    EXPECT_NE(pics[0], pics[3]) << b.c[0][0] << "," << b.c[0][1];
    if (b.c[0][0] != b.c[1][0]) {
      EXPECT_NE(pics[0], pics[1]);
    }
  }
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  void Watch(QWidget* w) {
    w->installEventFilter(this);
    counts_[w] = 0;
  }
  int Count(QWidget* w) const { return counts_.at(w); }
  void Reset() {
    for (auto& c : counts_) c.second = 0;
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++counts_[o];
    return false;
  }

 private:
  std::map<QObject*, int> counts_;
};

// The lamps are set on every animation tick whether their picture changed or
// not: only a change may cost a repaint, and the repaint of a lamp that covers
// itself with a solid picture leaves the skin image behind it alone. A
// further control in the same window is changed after each step and waited
// for: the window's repaint takes every control asked to repaint by then
// along, so the others' counts are final.
TEST(KachelRepaint, OnlyAChangedPictureIsRepainted) {
  TKachelServer server;
  server.SetBitmap(MadeUpSkin().convertToFormat(QImage::Format_RGB32));
  QWidget window;
  window.resize(100, 40);
  window.setAutoFillBackground(true);
  auto* behind = new TKachelImage(&window);
  behind->SetKachelServer(&server);
  behind->setGeometry(0, 0, 10, 10);
  behind->Part().SetWidth(10);
  behind->Part().SetHeight(10);
  auto* lamp = new TKachelImage(&window);
  lamp->SetKachelServer(&server);
  lamp->SetAutoSize(true);
  lamp->Part().SetLeft(10);
  lamp->Part().SetTop(10);
  lamp->Part().SetWidth(4);
  lamp->Part().SetHeight(3);
  lamp->move(0, 0);
  auto* button = new TKachelGrafikButton(&window);
  button->SetKachelServer(&server);
  button->setGeometry(20, 0, 20, 10);
  button->PartNormalY = button->PartPressedY = button->PartDisabley = 50;
  button->PartPressedX = 20;
  auto* sentinel = new TKachelImage(&window);
  sentinel->SetKachelServer(&server);
  sentinel->setGeometry(60, 0, 4, 3);
  PaintCounter counter;
  for (QWidget* w : std::initializer_list<QWidget*>{behind, lamp, button, sentinel})
    counter.Watch(w);
  auto settle = [&] {
    sentinel->Part().SetLeft(sentinel->Part().Left() == 10 ? 11 : 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter.Count(sentinel) == 0 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(counter.Count(sentinel), 0) << "the window never repainted";
  };
  window.show();
  settle();

  const struct {
    const char* what;
    std::function<void()> change;
    int lampPaints, buttonPaints;  // 1: at least one
  } cases[] = {
      {"the lamp's part set to where it is",
       [&] {
         lamp->Part().SetLeft(10);
         lamp->Part().SetTop(10);
         lamp->Part().SetWidth(4);
         lamp->Part().SetHeight(3);
       },
       0, 0},
      {"the lamp's server and style again",
       [&] {
         lamp->SetKachelServer(&server);
         lamp->SetDrawStyle(dmNormal);
       },
       0, 0},
      {"the button's state again",
       [&] {
         button->SetSelected(false);
         button->SetEnabled(true);
         button->SetKachelServer(&server);
         button->ResetMouseOver();
       },
       0, 0},
      {"the lamp's next frame", [&] { lamp->Part().SetTop(11); }, 1, 0},
      {"the lamp's style", [&] { lamp->SetDrawStyle(dmTileTopLeft); }, 1, 0},
      {"the button disabled", [&] { button->SetEnabled(false); }, 0, 1},
      {"the button selected", [&] { button->SetSelected(true); }, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    counter.Reset();
    c.change();
    settle();
    EXPECT_EQ(counter.Count(lamp) > 0, c.lampPaints > 0);
    EXPECT_EQ(counter.Count(button) > 0, c.buttonPaints > 0);
    EXPECT_EQ(counter.Count(behind), 0);
  }
}

}  // namespace
