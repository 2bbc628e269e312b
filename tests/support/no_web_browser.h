// For the life of the object this process, and every program it starts,
// finds no web browser: no $BROWSER, and a PATH without xdg-settings,
// x-www-browser or xdg-open (the platform's lookup falls back on all three).
// The program's system check then fails, as on a machine without a browser.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_env.h"

namespace kalvar::test {

class NoWebBrowser {
 public:
  NoWebBrowser() {
    if (const char* p = std::getenv("PATH")) path_ = p;
    if (const char* b = std::getenv("BROWSER")) browser_ = b;
    unsetenv("BROWSER");
    setenv("PATH", MakeTempDir("nobrowser").c_str(), 1);
  }
  ~NoWebBrowser() {
    if (path_) setenv("PATH", path_->c_str(), 1);
    if (browser_) setenv("BROWSER", browser_->c_str(), 1);
  }
  NoWebBrowser(const NoWebBrowser&) = delete;
  NoWebBrowser& operator=(const NoWebBrowser&) = delete;

 private:
  std::optional<std::string> path_, browser_;
};

}  // namespace kalvar::test
