#include "foundation/forms/dialer_rtf_handler.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "foundation/codepage.h"

namespace {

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
  static const std::set<std::string> names = {
      "fonttbl",   "stylesheet", "info",     "pict",       "header",       "headerl",
      "headerr",   "headerf",    "footer",   "footerl",    "footerr",      "footerf",
      "object",    "fldinst",    "listtable", "listoverridetable", "rsidtbl", "generator",
      "xmlnstbl",  "themedata",  "colorschememapping", "latentstyles", "datastore", "filetbl",
      "revtbl",    "mmathPr",    "pgdsctbl", "footnote",   "bkmkstart",    "bkmkend"};
  return names;
}

class RtfReader {
 public:
  RtfReader(std::string rtf, QTextDocument* doc) : in_(std::move(rtf)), cursor_(doc) {}

  void Run() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c == '{') {
        Flush();
        ++pos_;
        pendingSkip_ = 0;
        stack_.push_back(state_);
      } else if (c == '}') {
        Flush();
        ++pos_;
        pendingSkip_ = 0;
        if (!stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
      } else if (c == '\\') {
        ++pos_;
        Control();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          ++pos_;
          continue;
        }
        // One whole UTF-8 character, so that skipping never splits one.
        size_t len = Utf8Length(static_cast<unsigned char>(c));
        Text(in_.substr(pos_, len));
        pos_ += len;
      }
    }
    Flush();
    ApplyAlignment();
  }

 private:
  static size_t Utf8Length(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
  }

  void Text(const std::string& s) {
    if (state_.skip) return;
    if (state_.colorTable) {
      if (s == ";") {
        colors_.push_back(haveColor_ ? QColor(red_, green_, blue_) : QColor());
        haveColor_ = false;
        red_ = green_ = blue_ = 0;
      }
      return;
    }
    pending_ += s;
  }

  // Text read so far keeps the format it was read with.
  void FormatChanged() { Flush(); }

  QTextCharFormat Format() const {
    QTextCharFormat f;
    f.setFontWeight(state_.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(state_.italic);
    f.setFontUnderline(state_.underline);
    f.setFontStrikeOut(state_.strike);
    if (state_.halfPoints > 0) f.setFontPointSize(state_.halfPoints / 2.0);
    if (state_.color > 0 && state_.color < static_cast<int>(colors_.size()) &&
        colors_[state_.color].isValid())
      f.setForeground(colors_[state_.color]);
    return f;
  }

  void Flush() {
    if (pending_.empty()) return;
    cursor_.insertText(QString::fromStdString(pending_), Format());
    pending_.clear();
  }

  void ApplyAlignment() {
    QTextBlockFormat b = cursor_.blockFormat();
    b.setAlignment(alignment_);
    cursor_.setBlockFormat(b);
  }

  void Paragraph() {
    Flush();
    ApplyAlignment();
    cursor_.insertBlock();
  }

  // A control symbol or word after the backslash.
  void Control() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      Symbol(c);
      return;
    }
    size_t start = pos_;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    std::string word = in_.substr(start, pos_ - start);
    bool hasParam = false;
    long param = 0;
    size_t numStart = pos_;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    if (pos_ > numStart && !(pos_ == numStart + 1 && in_[numStart] == '-')) {
      hasParam = true;
      std::string num = in_.substr(numStart, std::min<size_t>(pos_ - numStart, 11));
      param = std::strtol(num.c_str(), nullptr, 10);
    } else {
      pos_ = numStart;
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter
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
        std::string hex = in_.substr(pos_, 2);
        pos_ += hex.size();
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        if (hex.size() == 2 && std::isxdigit(static_cast<unsigned char>(hex[0])) &&
            std::isxdigit(static_cast<unsigned char>(hex[1])))
          Text(Win1252ToUtf8(std::string(1, static_cast<char>(std::stoi(hex, nullptr, 16)))));
        return;
      }
      case '~':
        Text("\xC2\xA0");
        return;
      case '_':
        Text("-");
        return;
      case '*':
        // An optional destination: shown by no reader of ours.
        state_.skip = true;
        return;
      case '\r':
      case '\n':
        if (!state_.skip) Paragraph();
        return;
      default:
        return;  // optional hyphen and the like: nothing to show
    }
  }

  void Word(const std::string& w, bool hasParam, long param) {
    if (w == "bin") {
      // Raw binary data follows; it is never text.
      size_t n = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
      pos_ += std::min(n, in_.size() - pos_);
      return;
    }
    if (SkippedDestinations().count(w)) {
      state_.skip = true;
      return;
    }
    if (state_.skip) return;
    if (w == "colortbl") {
      state_.colorTable = true;
      colors_.clear();
      return;
    }
    if (state_.colorTable) {
      int v = static_cast<int>(std::clamp(param, 0L, 255L));
      if (w == "red") red_ = v, haveColor_ = true;
      else if (w == "green") green_ = v, haveColor_ = true;
      else if (w == "blue") blue_ = v, haveColor_ = true;
      return;
    }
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
      state_.halfPoints = hasParam ? static_cast<int>(std::clamp(param, 0L, 3276L)) : 24;
    } else if (w == "cf") {
      FormatChanged();
      state_.color = static_cast<int>(std::clamp(param, 0L, 10000L));
    } else if (w == "plain") {
      FormatChanged();
      state_.bold = state_.italic = state_.underline = state_.strike = false;
      state_.halfPoints = 0;
      state_.color = 0;
    } else if (w == "pard") {
      alignment_ = Qt::AlignLeft;
    } else if (w == "ql") {
      alignment_ = Qt::AlignLeft;
    } else if (w == "qc") {
      alignment_ = Qt::AlignHCenter;
    } else if (w == "qr") {
      alignment_ = Qt::AlignRight;
    } else if (w == "qj") {
      alignment_ = Qt::AlignJustify;
    } else if (w == "uc") {
      state_.uc = static_cast<int>(std::clamp(param, 0L, 10L));
    } else if (w == "u") {
      long v = param < 0 ? param + 65536 : param;
      if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        char32_t cp = static_cast<char32_t>(v);
        Text(QString::fromUcs4(&cp, 1).toStdString());
      }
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
  QTextCursor cursor_;
  RtfState state_;
  std::vector<RtfState> stack_;
  std::string pending_;
  int pendingSkip_ = 0;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  std::vector<QColor> colors_;
  bool haveColor_ = false;
  int red_ = 0, green_ = 0, blue_ = 0;
};

}  // namespace

void ReadRtfDocument(const std::string& Rtf, QTextDocument* Document) {
  Document->clear();
  RtfReader(FileTextToUtf8(Rtf), Document).Run();
}

void LoadRichEditText(QTextEdit* RichEdit, const std::vector<std::string>& Strings, bool Clear,
                      bool /*Unused*/) {
  if (!RichEdit) return;
  if (Clear) RichEdit->clear();
  // The lines as a stream would hold them.
  std::string stream;
  for (const std::string& line : Strings) {
    stream += line;
    stream += "\r\n";
  }
  if (stream.rfind("{\\rtf", 0) == 0) {
    ReadRtfDocument(stream, RichEdit->document());
  } else {
    std::string text = FileTextToUtf8(stream);
    // Plain lines: one paragraph each; the break after the last line ends it.
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') continue;
      plain += text[i];
    }
    if (!plain.empty() && plain.back() == '\n') plain.pop_back();
    RichEdit->setPlainText(QString::fromStdString(plain));
  }
}
