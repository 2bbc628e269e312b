/*
 * Checks the message formatting of the dialer exceptions and the log line they write. Format
 * replaces placeholders from a typed argument list and leaves a placeholder as it stands when no
 * fitting argument exists. An exception formats its message in the constructor, keeps the code and
 * text for the catcher, and writes the text to a log if it was given one.
 */
#include "foundation/dialer_exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/log_file_thread.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {
// A derived exception as the engine declares them.
class DialCon_ERASConnector : public DialEx_EException {
 public:
  using DialEx_EException::DialEx_EException;
};
}  // namespace

// An explicit index also moves the position for what follows: after "%0:s" a plain "%s" takes
// argument 1, "b". Text precision counts UTF-8 bytes, so "%.3s" of "äbc" keeps the two bytes of
// "ä" and the "b". The double nearest to 1.005 lies slightly below it, hence "1,00".
TEST(DialerExceptions, FormatFillsPlaceholders) {
  const std::string name = "Kalvar-Internet";
  struct Case {
    const char* fmt;
    TFormatArgs args;
    std::string expected;
  } cases[] = {
      {"RAS-Fehler %d: %s", {678, name}, "RAS-Fehler 678: Kalvar-Internet"},
      {"[%5d|%-5d|%.3d]", {1, 2, 7}, "[    1|2    |007]"},
      {"%d %u %x", {-5, 4000000000u, 255}, "-5 4000000000 FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%d", {int64_t{-9000000000}}, "-9000000000"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*s|", {4, 7, 3, "x"}, "   7|x  |"},
      {"%.3s|%.2s", {"äbc", "äbc"}, "äb|ä"},
      {"%.2f %n %f", {1.005, 1234567.891, 2}, "1,00 1.234.567,89 2,00"},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%g %g", {0.5, 1e20}, "0,5 1E20"},
      {"100%% sicher", {}, "100% sicher"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.expected) << c.fmt;
}

// An unknown type uses up no argument: in "%q %s" the "a" is still there for "%s".
TEST(DialerExceptions, FormatNeverReadsWhatIsNotThere) {
  struct Case {
    const char* fmt;
    TFormatArgs args;
    std::string expected;
  } cases[] = {
      {"Fehler %d bei %s", {5}, "Fehler 5 bei %s"},  // too few arguments
      {"%d", {"text"}, "%d"},                        // text for a number
      {"%s", {5}, "%s"},                             // number for a text
      {"%f", {"x"}, "%f"},
      {"%9:s", {"a"}, "%9:s"},  // index beyond the list
      {"%*d", {"w", 1}, "%*d"},
      {"%q %s", {"a"}, "%q a"},  // no such type
      {"Ende %", {1}, "Ende %"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(DialerExceptions, MessageCodeAndLogLineAtCreation) {
  const std::string file = MakeTempDir() + "/Dialing.log";
  LogFThread_TFileLog log(file, true, false, 0);
  // With mode 0 the line is the bare text and a line end, which allows an exact comparison.
  log.TimeStampMode = 0;
  try {
    DialCon_ERASConnector e("Die Nummer %s ist besetzt (%d).", 676, {"0190123", 676}, &log);
    // Written when made, before anybody catches it.
    EXPECT_EQ(ReadFile(file), "Die Nummer 0190123 ist besetzt (676).\r\n");
    throw e;
  } catch (const DialEx_EException& e) {
    EXPECT_EQ(e.ErrorCode, 676);
    EXPECT_EQ(e.Message(), "Die Nummer 0190123 ist besetzt (676).");
    EXPECT_STREQ(e.what(), "Die Nummer 0190123 ist besetzt (676).");
  }
  // Without a log nothing is written; without arguments the text stays as it is.
  DialEx_EException quiet("Kein Log: %s", 1);
  EXPECT_EQ(quiet.Message(), "Kein Log: %s");
  // Still a single line: neither the copy made by the throw nor the exception without a log has
  // written another.
  EXPECT_EQ(ReadFile(file), "Die Nummer 0190123 ist besetzt (676).\r\n");
}
