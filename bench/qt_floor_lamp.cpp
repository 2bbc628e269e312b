// The floor the program's idle cost, start time and memory are measured
// against: a bare Qt Widgets program that shows a frameless window of the
// main window's size and repaints a 16x16 lamp every 100 ms, and does
// nothing else. No skin, no timers of its own beyond the lamp's, no threads.
//
//   kalvar_qt_floor [TITLE]    the window's title ("Kalvar Floor" by default)
#include <QApplication>
#include <QPainter>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace {

class LampWindow : public QWidget {
 public:
  LampWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setFixedSize(440, 250);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      lit_ = !lit_;
      update(lamp_);
    });
    timer_.start(100);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(40, 60, 110));
    p.fillRect(lamp_, lit_ ? QColor(90, 230, 120) : QColor(20, 60, 30));
  }

 private:
  QTimer timer_;
  QRect lamp_{212, 117, 16, 16};
  bool lit_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  LampWindow w;
  w.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Kalvar Floor"));
  w.show();
  return QApplication::exec();
}
