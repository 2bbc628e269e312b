// String and date-text routines.
#pragma once
#include <string>

#include "platform/datetime.h"

// Every occurrence of Search replaced, left to right, case-sensitive; the
// replaced text is not searched again. An empty Search changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& search,
                       const std::string& replace);
// "True" or "False".
std::string BoolToText(bool value);
// "dd.mm.yyyy hh:nn:ss".
std::string DateTimeToText(TDateTime value);
// When Separator occurs in S: the text before its first occurrence, which is
// removed from S with the separator and every further separator at the start
// of S. Otherwise S itself, and S stays unchanged.
std::string CutToken(std::string& s, const std::string& separator);
// "d.m.y h:n:s" (runs of a separator are skipped; a year below 50 is 20xx, 50
// to 99 is 19xx) as a date-time; 0 for an empty text or one that is no valid
// date and time.
TDateTime TextToDateTime(const std::string& text);
// The characters of S in reverse order (UTF-8 characters stay whole).
std::string ReverseString(const std::string& s);
