/*
 * Holds an XML element tree in memory, converts typed values to and from text, and writes the tree
 * back as XML. Each setter stores its value as text in Value and copies it to Content, and
 * AddChild appends a placeholder to Content for the child. GetXml and GetContent call each other
 * down the tree and fill the placeholders with the children's XML in order. The typed readers
 * parse Value again on each call. Parents own their children; Parent is a plain back pointer.
 */
#include "foundation/cxml_element.h"
#include "foundation/sys_utils.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <stdexcept>

namespace {

bool IsDigits(const std::string& s, size_t pos, size_t len) {
  if (len == 0 || pos + len > s.size()) return false;
  for (size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Digits known to be decimal; saturates far above any valid date part.
int DigitsValue(const std::string& s, size_t pos, size_t len) {
  int v = 0;
  for (size_t i = pos; i < pos + len; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 100000) return 100000;
  }
  return v;
}

[[noreturn]] void RaiseNoDate(const std::string& text) {
  throw std::invalid_argument("'" + text + "' ist kein gültiges Datum");
}

TDateTime EncodeChecked(const std::string& text, int y, int m, int d, int hh, int nn, int ss) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(hh, nn, ss, 0, time)) RaiseNoDate(text);
  return date + time;
}

// A coarse test that separates texts which are no date from dates that do not exist: month 13
// makes ParseXmlDate return 0 with ok false, while 30 February passes here and raises in
// EncodeChecked.
bool PlausibleDate(int y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= 31 && y != 0; }

char DecimalSeparator() {
  const std::lconv* lc = std::localeconv();
  return lc && lc->decimal_point && lc->decimal_point[0] ? lc->decimal_point[0] : '.';
}

}  // namespace

std::string XmlTypeName(TxmlElementType t) {
  switch (t) {
    case xetNone: return "";
    case xetString: return "string";
    case xetInteger: return "integer";
    case xetNumber: return "number";
    case xetDate: return "date";
    case xetBoolean: return "boolean";
    default: return "unknown";
  }
}

TDateTime ParseXmlDate(const std::string& text, bool& ok) {
  ok = false;
  const std::string& s = text;
  if (s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' &&
      s[16] == ':') {
    if (!IsDigits(s, 0, 4) || !IsDigits(s, 5, 2) || !IsDigits(s, 8, 2) || !IsDigits(s, 11, 2) ||
        !IsDigits(s, 14, 2) || !IsDigits(s, 17, 2))
      return 0;
    int y = DigitsValue(s, 0, 4), m = DigitsValue(s, 5, 2), d = DigitsValue(s, 8, 2);
    if (!PlausibleDate(y, m, d)) return 0;
    TDateTime r = EncodeChecked(text, y, m, d, DigitsValue(s, 11, 2), DigitsValue(s, 14, 2),
                                DigitsValue(s, 17, 2));
    ok = true;
    return r;
  }
  if (s.find('/') == std::string::npos) return 0;
  // Without a blank, find gives npos, substr takes the whole text as the date and the time stays
  // 00:00:00.
  size_t blank = s.find(' ');
  std::string date = s.substr(0, blank);
  size_t s1 = date.find('/');
  size_t s2 = s1 == std::string::npos ? s1 : date.find('/', s1 + 1);
  if (s2 == std::string::npos || date.find('/', s2 + 1) != std::string::npos) return 0;
  if (!IsDigits(date, 0, s1) || !IsDigits(date, s1 + 1, s2 - s1 - 1) ||
      !IsDigits(date, s2 + 1, date.size() - s2 - 1))
    return 0;
  // The month comes first: "2/14/2020 08:30:00" is 14 February.
  int m = DigitsValue(date, 0, s1);
  int d = DigitsValue(date, s1 + 1, s2 - s1 - 1);
  int y = DigitsValue(date, s2 + 1, date.size() - s2 - 1);
  if (!PlausibleDate(y, m, d)) return 0;
  int hh = 0, nn = 0, ss = 0;
  if (blank != std::string::npos) {
    std::string time = s.substr(blank + 1);
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !IsDigits(time, 0, 2) ||
        !IsDigits(time, 3, 2) || !IsDigits(time, 6, 2))
      return 0;
    hh = DigitsValue(time, 0, 2);
    nn = DigitsValue(time, 3, 2);
    ss = DigitsValue(time, 6, 2);
  }
  TDateTime r = EncodeChecked(text, y, m, d, hh, nn, ss);
  ok = true;
  return r;
}

std::string FormatXmlDate(TDateTime value) {
  int y, m, d, hh, nn, ss, ms;
  DecodeDateTime(value, y, m, d, hh, nn, ss, ms);
  char buf[40];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, nn, ss);
  return buf;
}

int32_t XmlStrToInt(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars takes a minus sign but no plus, so one plus is skipped. "+-5" and a lone "+" keep
  // theirs and fail below.
  if (b != e && *b == '+' && b + 1 != e && b[1] != '-') ++b;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  // The whole text must be used up, so "12a" raises, as does a number outside 32 bits.
  if (b == e || ec != std::errc() || p != e)
    throw std::invalid_argument("'" + text + "' ist kein gültiger Integerwert");
  return v;
}

// The VCL's general float format: up to 15 significant digits, scientific
// notation only for very large or small values, exponent without "+" or
// leading zeros ("1E20", "1E-5").
std::string XmlFloatToStr(double value) {
  if (value == 0) return "0";
  char buf[64];
  // to_chars ignores the locale and writes "1.5e+20"; the loop below puts in the locale's
  // separator and shortens the exponent, giving "1.5E20" where the separator is a point.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, ec == std::errc() ? p : buf);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == 'e') {
      out += 'E';
      size_t j = i + 1;
      if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
        if (s[j] == '-') out += '-';
        ++j;
      }
      while (j + 1 < s.size() && s[j] == '0') ++j;
      out += s.substr(j);
      break;
    }
    out += c == '.' ? DecimalSeparator() : c;
  }
  if (out == "inf") return "INF";
  if (out == "-inf") return "-INF";
  if (out == "nan" || out == "-nan") return "NAN";
  return out;
}

double XmlStrToFloat(const std::string& text) {
  // norm is the text rewritten for from_chars, which knows only "." as the separator: in a locale
  // with a decimal comma "1,5" becomes "1.5", and a given "1.5" raises.
  const char sep = DecimalSeparator();
  std::string t = Trim(text);
  // Only sign, digits, one separator and an exponent: no "inf", "nan" or hex.
  std::string norm;
  size_t i = 0;
  bool digits = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') norm += t[i++], digits = true;
  if (i < t.size() && t[i] == sep) {
    norm += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') norm += t[i++], digits = true;
  }
  if (digits && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    bool expDigits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') norm += t[i++], expDigits = true;
    // An exponent mark without digits spoils the whole number, so "1E" raises.
    if (!expDigits) digits = false;
  }
  double v = 0;
  const char* b = norm.data();
  if (!norm.empty() && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, norm.data() + norm.size(), v);
  if (!digits || i != t.size() || ec != std::errc() || p != norm.data() + norm.size())
    throw std::invalid_argument("'" + text + "' ist kein gültiger Gleitkommawert");
  return v;
}

// ---------------------------------------------------------------- TxmlElement

TxmlElement::~TxmlElement() = default;

std::unique_ptr<TxmlElement> TxmlElement::CreateNode(const std::string& name) {
  std::unique_ptr<TxmlElement> e(new TxmlElement());
  e->Name = name;
  return e;
}

std::unique_ptr<TxmlElement> TxmlElement::CreateString(const std::string& name,
                                                       const std::string& value, bool isAttribute) {
  auto e = CreateNode(name);
  e->SetString(value);
  // Must follow the setter, which has just set ElementType to xetString. The same holds in the
  // other Create methods: an attribute keeps its value as text and loses its own type.
  if (isAttribute) e->ElementType = xetAttribute;
  return e;
}

std::unique_ptr<TxmlElement> TxmlElement::CreateDate(const std::string& name, TDateTime value,
                                                     bool isAttribute) {
  auto e = CreateNode(name);
  e->SetDate(value);
  if (isAttribute) e->ElementType = xetAttribute;
  return e;
}

std::unique_ptr<TxmlElement> TxmlElement::CreateFloat(const std::string& name, double value,
                                                      bool isAttribute) {
  auto e = CreateNode(name);
  e->SetFloat(value);
  if (isAttribute) e->ElementType = xetAttribute;
  return e;
}

std::unique_ptr<TxmlElement> TxmlElement::CreateInteger(const std::string& name, int32_t value,
                                                        bool isAttribute) {
  auto e = CreateNode(name);
  e->SetInteger(value);
  if (isAttribute) e->ElementType = xetAttribute;
  return e;
}

std::unique_ptr<TxmlElement> TxmlElement::CreateBoolean(const std::string& name, bool value,
                                                        bool isAttribute) {
  auto e = CreateNode(name);
  e->SetBoolean(value);
  if (isAttribute) e->ElementType = xetAttribute;
  return e;
}

void TxmlElement::SetString(const std::string& value) {
  Value = value;
  ElementType = xetString;
  // This replaces the placeholders that AddChild put into Content, so GetXml leaves out element
  // children added before. Set the value first, then add children; the same goes for the other
  // setters.
  Content = Value;
}

void TxmlElement::SetInteger(int32_t value) {
  Value = std::to_string(value);
  ElementType = xetInteger;
  Content = Value;
}

void TxmlElement::SetFloat(double value) {
  Value = XmlFloatToStr(value);
  ElementType = xetNumber;
  Content = Value;
}

void TxmlElement::SetDate(TDateTime value) {
  Value = FormatXmlDate(value);
  ElementType = xetDate;
  Content = Value;
}

void TxmlElement::SetBoolean(bool value) {
  Value = value ? "Y" : "N";
  ElementType = xetBoolean;
  Content = Value;
}

int32_t TxmlElement::AsInteger() const { return XmlStrToInt(Value); }
double TxmlElement::AsFloat() const { return XmlStrToFloat(Value); }

bool TxmlElement::AsBoolean() const { return !Value.empty() && Value[0] != 'N' && Value[0] != 'n'; }

TDateTime TxmlElement::AsDate() const {
  bool ok;
  return ParseXmlDate(Value, ok);
}

void TxmlElement::Clear() {
  Value.clear();
  Content.clear();
}

// Takes ownership and returns a pointer that stays good while the child is in the list, since
// growing the vector moves the owning pointers and not the elements. A null child changes nothing
// and gives null.
TxmlElement* TxmlElement::AddChild(std::unique_ptr<TxmlElement> child) {
  if (!child) return nullptr;
  child->Parent = this;
  children_.push_back(std::move(child));
  // Attributes get a placeholder as well, though GetContent never fills one with them; the surplus
  // comes out as nothing.
  Content += " %s ";
  return children_.back().get();
}

TxmlElement* TxmlElement::GetChild(int i) const {
  if (i < 1 || i > Count())
    throw std::out_of_range("Listenindex überschreitet das Maximum (" + std::to_string(i) + ")");
  return children_[static_cast<size_t>(i - 1)].get();
}

// The selector is trimmed and split at its first colon. What follows the colon must be an integer
// or XmlStrToInt raises, and a bare ":n" goes through GetChild, which raises when n is outside 1
// to Count.
TxmlElement* TxmlElement::FindChild(const std::string& selector) const {
  std::string s = LowerCase(Trim(selector));
  size_t colon = s.find(':');
  if (colon == std::string::npos) {
    for (const auto& c : children_) {
      if (LowerCase(c->Name) == s) return c.get();
    }
    return nullptr;
  }
  std::string name = s.substr(0, colon);
  int n = XmlStrToInt(s.substr(colon + 1));
  if (name.empty()) return GetChild(n);
  for (const auto& c : children_) {
    // n drops only on a matching name: "b:2" over the children b, a, b goes from 2 to 1 at the
    // first, stays at the second and reaches 0 at the third. With n starting at 0 or below nothing
    // matches.
    if (LowerCase(c->Name) == name && --n == 0) return c.get();
  }
  return nullptr;
}

TxmlElement* TxmlElement::ChildByPath(const std::string& path) const {
  if (path.empty()) return nullptr;
  const TxmlElement* e = this;
  size_t pos = 0;
  while (true) {
    size_t slash = path.find('/', pos);
    e = e->FindChild(
        path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
    if (!e) return nullptr;
    if (slash == std::string::npos) return const_cast<TxmlElement*>(e);
    pos = slash + 1;
  }
}

std::string TxmlElement::GetAttribute(const std::string& name) const {
  TxmlElement* c = FindChild(name);
  return c && c->ElementType == xetAttribute ? c->Value : std::string();
}

// Destroys the child with its whole subtree. Content keeps its placeholder, so later element
// children move up by one place and placeholders left over come out as nothing.
void TxmlElement::DeleteChild(TxmlElement* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == child) {
      children_.erase(it);
      return;
    }
  }
}

void TxmlElement::RemoveFromParent() {
  // The parent owns this object, so it is destroyed inside this call and must not be touched
  // afterwards. An element without a parent stays as it is.
  if (Parent) Parent->DeleteChild(this);
}

namespace {
template <typename T>
int Sign(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

// The type of this element's child picks the comparison for both sides, so reading the other value
// may raise a conversion error. path is a single FindChild selector, not a path with steps. A null
// other, a missing child or an untyped one counts as equal. Strings and attributes compare as
// text, so "10" comes before "9".
int TxmlElement::CompareChild(const TxmlElement* other, const std::string& path,
                              bool ascending) const {
  if (!other) return 0;
  const TxmlElement* a = FindChild(path);
  const TxmlElement* b = other->FindChild(path);
  if (!a || !b) return 0;
  int r = 0;
  switch (a->ElementType) {
    case xetString:
    case xetAttribute: r = Sign(a->Value, b->Value); break;
    case xetInteger: r = Sign(a->AsInteger(), b->AsInteger()); break;
    case xetNumber: r = Sign(a->AsFloat(), b->AsFloat()); break;
    case xetDate: r = Sign(a->AsDate(), b->AsDate()); break;
    case xetBoolean: r = Sign(a->AsBoolean(), b->AsBoolean()); break;
    default: r = 0; break;
  }
  return ascending ? r : -r;
}

// Copies Content and puts the XML of the next element child in place of each "%s". An attribute is
// passed over without using up a placeholder: with one attribute and one element b there are two
// placeholders, the first becomes b and the second vanishes.
std::string TxmlElement::GetContent() const {
  std::string result;
  size_t pos = 0, next = 0;
  while (true) {
    size_t at = Content.find("%s", pos);
    if (at == std::string::npos) break;
    result.append(Content, pos, at - pos);
    pos = at + 2;
    while (next < children_.size() && children_[next]->ElementType == xetAttribute) ++next;
    if (next < children_.size()) result += children_[next++]->GetXml();
  }
  result.append(Content, pos, std::string::npos);
  return result;
}

std::string TxmlElement::GetXml() const {
  std::string body = GetContent();
  std::string attrs;
  // Relies on the order of TxmlElementType, where integer, number, date and boolean lie side by
  // side. Strings carry no type, and the parser reads untyped text as a string.
  if (ElementType >= xetInteger && ElementType <= xetBoolean)
    attrs = "type=\"" + XmlTypeName(ElementType) + "\"";
  for (const auto& c : children_) {
    if (c->ElementType == xetAttribute) attrs += c->Name + "=\"" + c->Value + "\" ";
  }
  return "<" + Name + (attrs.empty() ? "" : " " + attrs) + ">" + body + "</" + Name + ">";
}
