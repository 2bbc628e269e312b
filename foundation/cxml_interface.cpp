/*
 * Reads XML text in one pass and builds the TxmlElement tree from it. ParseXml makes a parser and
 * calls Parse, which finds the root's start tag and hands over to ReadElement; that calls itself
 * for each nested start tag. NextToken supplies the tokens and moves pos_, and it leaves the
 * attributes of a start or empty tag in attributes_. ReadAttributes must run before the next such
 * tag is read, as that clears the list.
 */
#include "foundation/cxml_interface.h"
#include "foundation/sys_utils.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A "type" or "scope" value without blanks, control characters and double
// quotes at its ends, in lower case.
std::string Normalize(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (IsBlank(s[b]) || s[b] == '"')) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '"')) --e;
  return LowerCase(s.substr(b, e - b));
}

int TypeFromValue(const std::string& value) {
  std::string v = Normalize(value);
  if (v == "string") return xetString;
  if (v == "number") return xetNumber;
  if (v == "date") return xetDate;
  if (v == "boolean") return xetBoolean;
  if (v == "integer") return xetInteger;
  // No type gives xetNone and an unfamiliar one xetUnknown; ReadElement takes the text as a string
  // for both.
  if (v.empty()) return xetNone;
  return xetUnknown;
}

TxmlScope ScopeFromValue(const std::string& value) {
  std::string v = Normalize(value);
  if (v == "private") return xsPrivate;
  if (v == "public" || v.empty()) return xsPublic;
  if (v == "protected") return xsProtected;
  throw ExmlError("Unknown scope: " + value);
}

}  // namespace

TxmlParser::TxmlParser(const std::string& text) : text_(Trim(text)) {}

TxmlParser::Token TxmlParser::NextToken() {
  Token t;
  const size_t len = text_.size();
  // As the dialect's reader always did: a single character left at the very
  // end is never read.
  if (pos_ + 1 >= len) return t;
  while (pos_ < len && text_[pos_] != '\0' && IsBlank(text_[pos_])) ++pos_;
  if (pos_ >= len) return t;

  // Blanks before the text are gone by now, so blanks between two tags make no text token. Blanks
  // after the text stay in it.
  if (text_[pos_] != '<') {
    size_t lt = text_.find('<', pos_);
    if (lt == std::string::npos) lt = len;
    t.kind = tkText;
    t.text = text_.substr(pos_, lt - pos_);
    pos_ = lt;
    return t;
  }
  char second = pos_ + 1 < len ? text_[pos_ + 1] : '\0';
  if (second == '!') {
    size_t gt = text_.find('>', pos_);
    t.kind = tkDeclaration;
    pos_ = gt == std::string::npos ? len : gt + 1;
    return t;
  }
  if (second == '?') {
    size_t q = text_.find('?', pos_ + 2);
    t.kind = tkDeclaration;
    pos_ = q == std::string::npos ? len : std::min(q + 2, len);
    return t;
  }
  if (second == '/') {
    size_t gt = text_.find('>', pos_ + 2);
    // An end tag cut off by the end of the text ends the text.
    if (gt == std::string::npos) {
      pos_ = len;
      return t;
    }
    t.kind = tkEndTag;
    t.text = text_.substr(pos_ + 2, gt - pos_ - 2);
    pos_ = gt + 1;
    return t;
  }

  // A start or empty-element tag: the name, then attribute tokens.
  ++pos_;
  size_t nameStart = pos_;
  while (pos_ < len && !IsBlank(text_[pos_]) && text_[pos_] != '/' && text_[pos_] != '>') ++pos_;
  t.text = text_.substr(nameStart, pos_ - nameStart);
  attributes_.clear();
  while (true) {
    while (pos_ < len && IsBlank(text_[pos_])) ++pos_;
    if (pos_ >= len) {
      // A tag cut off by the end of the text ends the text.
      t = Token();
      return t;
    }
    if (text_[pos_] == '/') {
      t.kind = tkEmptyTag;
      pos_ = std::min(pos_ + 2, len);
      return t;
    }
    if (text_[pos_] == '>') {
      t.kind = tkStartTag;
      ++pos_;
      return t;
    }
    std::string token;
    bool quoted = false;
    while (pos_ < len) {
      char c = text_[pos_];
      // Quotes stay in the token, and inside them blanks, "/" and ">" are plain characters:
      // url="a/b c" is one token.
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (IsBlank(c) || c == '/' || c == '>')) {
        break;
      }
      token += c;
      ++pos_;
    }
    attributes_.push_back(std::move(token));
  }
}

void TxmlParser::ReadAttributes(TxmlElement& element, int& textType) {
  for (const std::string& token : attributes_) {
    size_t eq = token.find('=');
    // Only tokens of the form name=value count. Written as a = "1" the pieces are three tokens,
    // none of which has both a name and an equals sign, so nothing is stored.
    if (eq == std::string::npos) continue;
    std::string name = Trim(token.substr(0, eq));
    if (name.empty()) continue;
    // The value is taken without its first and last character, the quotes.
    std::string raw = token.substr(eq + 1);
    std::string value = raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string();
    if (name == "type") {
      textType = TypeFromValue(value);
    } else if (name == "scope") {
      element.Scope = ScopeFromValue(value);
    } else {
      element.AddChild(TxmlElement::CreateString(name, value, true));
    }
  }
}

// Called right after the element's start tag and reads up to its matching end tag. An exception on
// the way frees the unfinished children, which are still held by unique_ptr.
void TxmlParser::ReadElement(TxmlElement& element, int depth) {
  int textType = xetNone;
  ReadAttributes(element, textType);
  while (true) {
    Token t = NextToken();
    switch (t.kind) {
      case tkText:
        switch (textType) {
          case xetInteger: element.SetInteger(XmlStrToInt(Trim(t.text))); break;
          case xetNumber: element.SetFloat(XmlStrToFloat(t.text)); break;
          case xetDate: {
            bool ok;
            TDateTime d = ParseXmlDate(Trim(t.text), ok);
            // A text in neither date form is kept as a string, but a date that does not exist
            // raises std::invalid_argument out of the parser.
            if (ok)
              element.SetDate(d);
            else
              element.SetString(t.text);
            break;
          }
          case xetBoolean:
            // Only a leading y or Y is true here; AsBoolean agrees afterwards, since SetBoolean
            // stores "Y" or "N".
            element.SetBoolean(!t.text.empty() && (t.text[0] == 'y' || t.text[0] == 'Y'));
            break;
          // Pieces are joined, so "ab<!x>cd" gives "abcd"; the typed cases above replace the value
          // instead.
          default: element.SetString(element.Value + t.text); break;
        }
        break;
      case tkStartTag: {
        // Each level is one more recursive call, so the limit bounds the stack. The root is level
        // 1, and empty tags are not counted.
        if (depth >= MaxDepth)
          throw ExmlError("Xml nesting deeper than " + std::to_string(MaxDepth) + " levels");
        auto child = TxmlElement::CreateNode(t.text);
        ReadElement(*child, depth + 1);
        element.AddChild(std::move(child));
        break;
      }
      case tkEmptyTag: {
        // The child's "type" attribute sets how this element's following
        // text is read: the dialect has always done so.
        auto child = TxmlElement::CreateNode(t.text);
        ReadAttributes(*child, textType);
        element.AddChild(std::move(child));
        break;
      }
      case tkEndTag:
        // Names are compared exactly, with case and blanks.
        if (t.text == element.Name) return;
        throw ExmlError("End of Child " + element.Name + " expected, but end of " + t.text +
                        " appears.");
      case tkDeclaration: break;
      case tkEnd: throw ExmlError("End of Child " + element.Name + " expected, but the text ends.");
    }
  }
}

// Skips declarations, stray text and end tags before the root. An empty tag cannot be the root,
// and nothing after the root's end tag is read. A text that Trim leaves empty gives null.
std::unique_ptr<TxmlElement> TxmlParser::Parse() {
  if (text_.empty()) return nullptr;
  while (true) {
    Token t = NextToken();
    if (t.kind == tkStartTag) {
      auto root = TxmlElement::CreateNode(t.text);
      ReadElement(*root, 1);
      return root;
    }
    if (t.kind == tkEmptyTag || t.kind == tkEnd) throw ExmlError("Xml Child expected");
  }
}

std::unique_ptr<TxmlElement> ParseXml(const std::string& text) {
  TxmlParser parser(text);
  return parser.Parse();
}
