// The floor the program's idle cost, start time and memory are measured
// against: a bare Qt Widgets program that shows a frameless window of the
// main window's size and repaints a 16x16 lamp every 100 ms, and does
// nothing else. No skin, no timers of its own beyond the lamp's, no threads.
//
// Built as kalvar_qt_library_floor (KALVAR_FLOOR_LIBRARIES) it also links the
// libraries the program is made of and sets each up as its first use does:
// libcurl's version is read before the window shows (the start-up check
// needs it), libcurl's global set-up (OpenSSL's with it), an SQLite store and
// GMime come right after the first paint, and the window draws a line of
// text. What this floor costs over the bare one is what those libraries and
// text cost any program, before any work of the program's own.
//
//   kalvar_qt_floor [TITLE]    the window's title ("Kalvar Floor" by default)

// GLib's headers before Qt's: Qt's "signals" macro breaks them.
#ifdef KALVAR_FLOOR_LIBRARIES
#include <curl/curl.h>
#include <gmime/gmime.h>
#include <openssl/ssl.h>
#include <sqlite3.h>
#include <zip.h>

#include <QPrinterInfo>
#endif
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
#ifdef KALVAR_FLOOR_LIBRARIES
    p.setPen(Qt::white);
    p.drawText(QRect(20, 20, 400, 20), Qt::AlignLeft, QStringLiteral("Verbunden: 00:00:05"));
#endif
  }

 private:
  QTimer timer_;
  QRect lamp_{212, 117, 16, 16};
  bool lit_ = false;
};

#ifdef KALVAR_FLOOR_LIBRARIES
// The libraries' set-up as their first use does it, kept for the program's
// life.
void SetUpLibraries() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  curl_easy_cleanup(curl_easy_init());
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1", -1, &st, nullptr) == SQLITE_OK) sqlite3_step(st);
    sqlite3_finalize(st);
  }
  g_mime_init();
}

// Loaded as the program loads them; nothing of theirs runs here.
void* volatile const kLinked[] = {reinterpret_cast<void*>(&zip_open),
                                  reinterpret_cast<void*>(&OPENSSL_init_ssl),
                                  reinterpret_cast<void*>(&g_object_unref),
                                  reinterpret_cast<void*>(&QPrinterInfo::availablePrinterNames)};
#endif

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
#ifdef KALVAR_FLOOR_LIBRARIES
  curl_version_info(CURLVERSION_NOW);
  QTimer::singleShot(0, SetUpLibraries);
#endif
  LampWindow w;
  w.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Kalvar Floor"));
  w.show();
  return QApplication::exec();
}
