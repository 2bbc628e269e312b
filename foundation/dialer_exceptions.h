// The base of the system's own exceptions: a formatted German message, an
// error code, and the message written to a log at the moment it is made.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class Log_TLogObject;

// One argument of Format: an integer, a floating-point number or a text. The
// argument list is a braced list of these, e.g. {code, name}.
class TFormatArg {
 public:
  enum class Kind { Int, UInt, Float, Text };
  TFormatArg(int v) : kind_(Kind::Int), i_(v) {}
  TFormatArg(long v) : kind_(Kind::Int), i_(v) {}
  TFormatArg(long long v) : kind_(Kind::Int), i_(v) {}
  TFormatArg(unsigned v) : kind_(Kind::UInt), u_(v) {}
  TFormatArg(unsigned long v) : kind_(Kind::UInt), u_(v) {}
  TFormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v) {}
  TFormatArg(double v) : kind_(Kind::Float), f_(v) {}
  TFormatArg(const char* v) : kind_(Kind::Text), s_(v ? v : "") {}
  TFormatArg(std::string v) : kind_(Kind::Text), s_(std::move(v)) {}
  // No other pointer type may pass for a text or a number.
  template <class T>
  TFormatArg(T*) = delete;

  Kind kind() const { return kind_; }
  long long AsInt() const { return kind_ == Kind::UInt ? static_cast<long long>(u_) : i_; }
  unsigned long long AsUInt() const {
    return kind_ == Kind::Int ? static_cast<unsigned long long>(i_) : u_;
  }
  double AsFloat() const { return f_; }
  const std::string& AsText() const { return s_; }

 private:
  Kind kind_;
  long long i_ = 0;
  unsigned long long u_ = 0;
  double f_ = 0;
  std::string s_;
};
using TFormatArgs = std::vector<TFormatArg>;

// The platform's formatting routine: placeholders "%" [index ":"] ["-"]
// [width] ["." precision] type, with width and precision also "*" (taken from
// the list), type d (decimal), u (unsigned), x (hexadecimal), e, f, g, n
// (numbers, decimal comma; n with thousands points) or s (text); "%%" is a
// percent sign. It never reads beyond the list and never fails: a placeholder
// without a matching argument, or of a type that does not fit it, stays in the
// result as written.
std::string Format(const std::string& fmt, const TFormatArgs& args);

class DialEx_EException : public std::runtime_error {
 public:
  // The message is Msg filled with Args; when Log is given the message is
  // written to it at once, even if the exception is caught later.
  DialEx_EException(const std::string& msg, int32_t code, const TFormatArgs& args = {},
                    Log_TLogObject* log = nullptr);

  int32_t ErrorCode;
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
