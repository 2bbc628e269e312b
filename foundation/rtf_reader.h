// Reading downloaded RTF documents (terms, confirmations, reports) into
// paragraphs of formatted text, the part of RTF that such documents use:
// paragraphs and line breaks, bold, italic, underline, strike-out, font size,
// text colour, alignment, Unicode and code-page characters. Everything else
// (font tables, pictures, fields' instructions, document information) is
// skipped. The rich-text boxes fill their documents from this
// (foundation/forms/dialer_rtf_handler.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TRtfAlignment { Left, Center, Right, Justify };

struct TRtfColor {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool operator==(const TRtfColor&) const = default;
};

// Text read in one character format. Text that is read in one format but
// separated by a group or a format change stays a run of its own.
struct TRtfRun {
  std::string Text;  // UTF-8, never empty; a line break inside the paragraph is U+2028
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strike = false;
  int HalfPoints = 0;              // font size in half points; 0: the document's default
  std::optional<TRtfColor> Color;  // none: the default text colour
  bool operator==(const TRtfRun&) const = default;
};

// Alignment is the one the reader had when the paragraph ended.
struct TRtfParagraph {
  TRtfAlignment Alignment = TRtfAlignment::Left;
  std::vector<TRtfRun> Runs;
  bool operator==(const TRtfParagraph&) const = default;
};

// Groups nested deeper than this keep counting braces but no longer save the
// format, so that a hostile document costs no memory per level: a format
// changed in such a group lasts until the group at this depth ends.
constexpr int RtfMaxGroupDepth = 256;

// Reads Rtf (UTF-8 when valid, else Windows-1252; "\'hh" escapes are
// Windows-1252). Always at least one paragraph; damaged input gives what could
// be read up to the damage.
std::vector<TRtfParagraph> ReadRtf(const std::string& Rtf);
