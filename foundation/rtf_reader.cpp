/*
 * Turns RTF text into paragraphs of formatted runs in one forward pass over a UTF-8 copy of the
 * input. Characters gather in pending_, and Flush makes them a run with the format held in state_,
 * so it has to come before a change to that format. An opening brace saves state_ and the closing
 * one restores it, which ends formats, skipped destinations and the colour table alike. Paragraph
 * closes the last entry of out_ and opens the next. A reader serves one call, because Run moves
 * its result out.
 */
#include "foundation/rtf_reader.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

#include "foundation/codepage.h"

namespace {

// The part of the reader's state that belongs to a group: copied at an opening brace, put back at
// the closing one. Alignment and the finished colours are kept outside it, so they outlive the
// group that set them.
struct RtfState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int halfPoints = 0;  // 0: the document's default size
  int color = 0;       // index into the colour table; 0: the default colour
  int uc = 1;          // characters to skip after a \u character
  bool skip = false;   // inside a destination that shows nothing
  bool colorTable = false;
};

// Destinations whose contents are never shown.
const std::set<std::string>& SkippedDestinations() {
  // Matching is by exact, case-sensitive word. The skip flag these words set lives in RtfState, so
  // it ends with the group that holds the destination.
  static const std::set<std::string> names = {"fonttbl",
                                              "stylesheet",
                                              "info",
                                              "pict",
                                              "header",
                                              "headerl",
                                              "headerr",
                                              "headerf",
                                              "footer",
                                              "footerl",
                                              "footerr",
                                              "footerf",
                                              "object",
                                              "fldinst",
                                              "listtable",
                                              "listoverridetable",
                                              "rsidtbl",
                                              "generator",
                                              "xmlnstbl",
                                              "themedata",
                                              "colorschememapping",
                                              "latentstyles",
                                              "datastore",
                                              "filetbl",
                                              "revtbl",
                                              "mmathPr",
                                              "pgdsctbl",
                                              "footnote",
                                              "bkmkstart",
                                              "bkmkend"};
  return names;
}

// ASCII only: control words are ASCII whatever the locale says of other bytes.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit in either case ('b' and 'B' give 11), or -1 for any other
// character.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

class RtfReader {
 public:
  // out_ starts with one empty paragraph, so out_.back() is valid from the first character on and
  // empty input still yields a paragraph.
  explicit RtfReader(std::string rtf) : in_(std::move(rtf)) { out_.emplace_back(); }

  std::vector<TRtfParagraph> Run() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '{') {
        Flush();
        ++pos_;
        pendingSkip_ = 0;
        // With 256 states saved, the 257th nested group is only counted, and its closing brace
        // takes from that count without touching the stack.
        if (stack_.size() < static_cast<size_t>(RtfMaxGroupDepth))
          stack_.push_back(state_);
        else
          ++unsavedGroups_;
      } else if (c == '}') {
        Flush();
        ++pos_;
        pendingSkip_ = 0;
        // The unsaved groups are the innermost ones, so their braces close first. A surplus
        // closing brace finds the stack empty and changes nothing.
        if (unsavedGroups_ > 0) {
          --unsavedGroups_;
        } else if (!stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
      } else if (c == '\\') {
        ++pos_;
        Control();
      } else if (c == '\r' || c == '\n') {
        // Bare line breaks in the source are layout, not text, and do not count as skipped
        // replacement characters either.
        ++pos_;
      } else {
        size_t start = pos_;
        NextChar();
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          continue;
        }
        Text(in_.substr(start, pos_ - start));
      }
    }
    // Text after the last paragraph mark has no control word to close it, so it is written out
    // here with the alignment then in force.
    Flush();
    out_.back().Alignment = alignment_;
    return std::move(out_);
  }

 private:
  static size_t Utf8Length(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
  }

  // Moves past one whole UTF-8 character (the text is UTF-8 by now): whatever
  // is taken or skipped, no character is ever split, so the runs stay UTF-8.
  void NextChar() {
    // The minimum keeps a character cut off at the end of the input from running past it. The step
    // is at least 1, so the main loop always advances; pos_ must be inside in_ on entry.
    pos_ += std::min(Utf8Length(static_cast<unsigned char>(in_[pos_])), in_.size() - pos_);
  }

  void Text(const std::string& s) {
    if (state_.skip) return;
    if (state_.colorTable) {
      // A semicolon ends one entry. "\colortbl;\red255\green0\blue0;" stores no colour at index 0
      // and red at index 1, so \cf1 selects red. The components are reset for the next entry.
      if (s == ";") {
        colors_.push_back(haveColor_ ? std::optional<TRtfColor>(TRtfColor{red_, green_, blue_})
                                     : std::nullopt);
        haveColor_ = false;
        red_ = green_ = blue_ = 0;
      }
      return;
    }
    pending_ += s;
  }

  // Text read so far keeps the format it was read with.
  void FormatChanged() { Flush(); }

  // The colour is looked up when the text is written out, so a table read
  // in the meantime counts.
  void Flush() {
    if (pending_.empty()) return;
    TRtfRun run;
    run.Text = std::move(pending_);
    run.Bold = state_.bold;
    run.Italic = state_.italic;
    run.Underline = state_.underline;
    run.Strike = state_.strike;
    run.HalfPoints = state_.halfPoints;
    // Index 0 and an index beyond the table leave the run without a colour, which means the
    // default one.
    if (state_.color > 0 && state_.color < static_cast<int>(colors_.size()))
      run.Color = colors_[state_.color];
    out_.back().Runs.push_back(std::move(run));
    // A moved-from string has unspecified contents, so it is emptied explicitly before new text is
    // added.
    pending_.clear();
  }

  // The alignment is stored at the end of the paragraph, so the last alignment word before the
  // mark decides. It stays in force for the following paragraphs until another word changes it.
  void Paragraph() {
    Flush();
    out_.back().Alignment = alignment_;
    out_.emplace_back();
  }

  // A control symbol or word after the backslash.
  void Control() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!IsLetter(c)) {
      // Steps over the whole character although only its first byte is passed on; a symbol outside
      // ASCII then falls to the default case without leaving stray bytes behind.
      NextChar();
      Symbol(c);
      return;
    }
    size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
    std::string word = in_.substr(start, pos_ - start);
    bool hasParam = false;
    long param = 0;
    size_t numStart = pos_;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    // A minus sign without digits is no parameter: the position goes back, so "\b-x" switches bold
    // on and shows "-x".
    if (pos_ > numStart && !(pos_ == numStart + 1 && in_[numStart] == '-')) {
      hasParam = true;
      // Only the first eleven characters count: any longer number is out of
      // every range anyway, and these always fit.
      const char* first = in_.data() + numStart;
      std::from_chars(first, first + std::min<size_t>(pos_ - numStart, 11), param);
    } else {
      pos_ = numStart;
    }
    // Just one blank belongs to the word; a second one is text.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter
    // A control word counts as one replacement character and is then not carried out.
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    Word(word, hasParam, param);
  }

  void Symbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        Text(std::string(1, c));
        return;
      case '\'': {
        // Two characters, hexadecimal digits or not.
        size_t start = pos_;
        for (int k = 0; k < 2 && pos_ < in_.size(); ++k) NextChar();
        std::string hex = in_.substr(start, pos_ - start);
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        // "\'e4" gives 14 * 16 + 4 = 228, the Windows-1252 code of "ä". Anything but two
        // hexadecimal digits adds no text.
        if (hex.size() == 2 && HexValue(hex[0]) >= 0 && HexValue(hex[1]) >= 0) {
          const char byte = static_cast<char>(HexValue(hex[0]) * 16 + HexValue(hex[1]));
          Text(Win1252ToUtf8(std::string(1, byte)));
        }
        return;
      }
      case '~': Text("\xC2\xA0"); return;
      case '_': Text("-"); return;
      case '*':
        // An optional destination: shown by no reader of ours.
        state_.skip = true;
        return;
      // A backslash before a line end means the same as \par.
      case '\r':
      case '\n':
        if (!state_.skip) Paragraph();
        return;
      default: return;  // optional hyphen and the like: nothing to show
    }
  }

  // The order of the checks matters: \bin comes first because its data must be jumped over even in
  // a skipped group, where a brace byte would upset the nesting. Skipped groups ignore all other
  // words, so a \par inside them starts no paragraph.
  void Word(const std::string& w, bool hasParam, long param) {
    if (w == "bin") {
      // Raw binary data follows; it is never text.
      size_t n = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
      // A length larger than the rest of the input is cut to that rest.
      pos_ += std::min(n, in_.size() - pos_);
      while (pos_ < in_.size() && (static_cast<unsigned char>(in_[pos_]) & 0xC0) == 0x80) ++pos_;
      return;
    }
    if (SkippedDestinations().count(w)) {
      state_.skip = true;
      return;
    }
    if (state_.skip) return;
    if (w == "colortbl") {
      state_.colorTable = true;
      // A later table replaces the earlier one; runs already written keep the colours they were
      // given.
      colors_.clear();
      return;
    }
    if (state_.colorTable) {
      // A component without a number counts as 0 and one above 255 as 255. Naming a component is
      // enough to set haveColor_, so an explicit black differs from an entry left empty.
      auto v = static_cast<uint8_t>(std::clamp(param, 0L, 255L));
      if (w == "red")
        red_ = v, haveColor_ = true;
      else if (w == "green")
        green_ = v, haveColor_ = true;
      else if (w == "blue")
        blue_ = v, haveColor_ = true;
      return;
    }
    // "\b" and "\b1" switch on, "\b0" switches off.
    bool on = !hasParam || param != 0;
    if (w == "par" || w == "sect") {
      Paragraph();
    } else if (w == "line") {
      Text("\xE2\x80\xA8");  // line separator: a break inside the paragraph
    } else if (w == "tab") {
      Text("\t");
    } else if (w == "b") {
      FormatChanged();
      state_.bold = on;
    } else if (w == "i") {
      FormatChanged();
      state_.italic = on;
    } else if (w == "ul") {
      FormatChanged();
      state_.underline = on;
    } else if (w == "ulnone") {
      FormatChanged();
      state_.underline = false;
    } else if (w == "strike") {
      FormatChanged();
      state_.strike = on;
    } else if (w == "fs") {
      FormatChanged();
      // \fs24 is 24 half points, that is 12 points, and also what \fs without a number gives.
      state_.halfPoints = hasParam ? static_cast<int>(std::clamp(param, 0L, 3276L)) : 24;
    } else if (w == "cf") {
      FormatChanged();
      // Without a number the index is 0, the default colour. Whether the table has the entry is
      // checked in Flush.
      state_.color = static_cast<int>(std::clamp(param, 0L, 10000L));
    } else if (w == "plain") {
      FormatChanged();
      // Resets the character format only; skip, colorTable and uc describe the group and must
      // survive.
      state_.bold = state_.italic = state_.underline = state_.strike = false;
      state_.halfPoints = 0;
      state_.color = 0;
    } else if (w == "pard" || w == "ql") {
      // Alignment belongs to the paragraph, not to a run, so no Flush is needed here.
      alignment_ = TRtfAlignment::Left;
    } else if (w == "qc") {
      alignment_ = TRtfAlignment::Center;
    } else if (w == "qr") {
      alignment_ = TRtfAlignment::Right;
    } else if (w == "qj") {
      alignment_ = TRtfAlignment::Justify;
    } else if (w == "uc") {
      state_.uc = static_cast<int>(std::clamp(param, 0L, 10L));
    } else if (w == "u") {
      // Negative values stand for the upper half of the 16-bit range.
      long v = param < 0 ? param + 65536 : param;
      if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
        Text(Utf8(static_cast<char32_t>(v)));
      pendingSkip_ = state_.uc;
    } else if (w == "emdash") {
      Text("\xE2\x80\x94");
    } else if (w == "endash") {
      Text("\xE2\x80\x93");
    } else if (w == "bullet") {
      Text("\xE2\x80\xA2");
    } else if (w == "lquote") {
      Text("\xE2\x80\x98");
    } else if (w == "rquote") {
      Text("\xE2\x80\x99");
    } else if (w == "ldblquote") {
      Text("\xE2\x80\x9C");
    } else if (w == "rdblquote") {
      Text("\xE2\x80\x9D");
    }
  }

  std::string in_;
  size_t pos_ = 0;
  std::vector<TRtfParagraph> out_;
  RtfState state_;
  std::vector<RtfState> stack_;
  size_t unsavedGroups_ = 0;  // groups opened beyond RtfMaxGroupDepth
  // Text read but not yet in a run; its format is the current state_.
  std::string pending_;
  int pendingSkip_ = 0;
  TRtfAlignment alignment_ = TRtfAlignment::Left;
  std::vector<std::optional<TRtfColor>> colors_;  // none: an entry without components
  bool haveColor_ = false;
  uint8_t red_ = 0, green_ = 0, blue_ = 0;
};

}  // namespace

// The conversion comes first because the reader steps by UTF-8 lengths.
std::vector<TRtfParagraph> ReadRtf(const std::string& Rtf) {
  return RtfReader(FileTextToUtf8(Rtf)).Run();
}
