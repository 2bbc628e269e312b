// For tests of modal forms, which run in the event loop of the form's own
// exec() on the test's thread.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <type_traits>

namespace kalvar::test {

// What the guard ends a dialog with: a result that no button gives.
inline constexpr int kModalGuardResult = 99;

// While it lives, a modal dialog that has not ended after a minute is ended
// by the test (with kModalGuardResult) instead of hanging.
class ModalGuard {
 public:
  ModalGuard() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* d = dynamic_cast<QDialog*>(QApplication::activeModalWidget()))
        d->done(kModalGuardResult);
    });
    timer_.start(60000);
  }
  // Whether it has not had to end a dialog.
  bool Waiting() const { return timer_.isActive(); }

 private:
  QTimer timer_;
};

// Runs Show, which opens a Dialog modally and returns when it has ended; User
// acts on the dialog once it is up. Returns what Show returns.
template <class Dialog, class ShowFn>
auto RunModal(ShowFn&& Show, const std::function<void(Dialog&)>& User) {
  ModalGuard guard;
  bool acted = false;
  QTimer::singleShot(0, [&] {
    auto* dlg = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    acted = true;
    User(*dlg);
  });
  if constexpr (std::is_void_v<decltype(Show())>) {
    Show();
    EXPECT_TRUE(acted);
  } else {
    auto result = Show();
    EXPECT_TRUE(acted);
    return result;
  }
}

}  // namespace kalvar::test
