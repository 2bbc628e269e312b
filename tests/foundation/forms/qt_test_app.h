// One QApplication for the widget tests of a test program, on the offscreen
// platform unless the environment names another.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace kalvar::test {

class QtTestApp : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kalvar-widget-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtTestApp =
    ::testing::AddGlobalTestEnvironment(new QtTestApp);

}  // namespace kalvar::test
