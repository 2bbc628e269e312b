// A log object that keeps its lines (without prefix) in memory, for tests that
// check what a module logs; safe for several threads.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log_basis_obj.h"

namespace kalvar::test {

class CaptureLog : public Log_TLogObject {
 public:
  CaptureLog() : Log_TLogObject(false) {}
  void WritePrefix() override {}
  void WriteLn(const std::string& text) override {
    std::lock_guard<std::mutex> lk(m);
    lines.push_back(text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(m);
    return lines;
  }
  // A line that contains Part.
  bool Has(const std::string& part) {
    std::lock_guard<std::mutex> lk(m);
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // A line that is Text as a whole.
  bool HasLine(const std::string& text) {
    std::lock_guard<std::mutex> lk(m);
    for (const auto& l : lines)
      if (l == text) return true;
    return false;
  }
  // The lines that contain Part, in their order.
  std::vector<std::string> With(const std::string& part) {
    std::lock_guard<std::mutex> lk(m);
    std::vector<std::string> r;
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) r.push_back(l);
    return r;
  }
  void Clear() {
    std::lock_guard<std::mutex> lk(m);
    lines.clear();
  }
  std::mutex m;
  std::vector<std::string> lines;
};

}  // namespace kalvar::test
