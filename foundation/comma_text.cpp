/*
 * Converts between a list of strings and its one-line comma text. The reader walks the text once;
 * the writer quotes items with blanks, quotes or commas so that the reader gives them back whole.
 */
#include "foundation/comma_text.h"

std::vector<std::string> CommaTextToStrings(const std::string& text) {
  std::vector<std::string> items;
  auto blank = [](char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; };
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && blank(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      // A quoted item ends at a lone quote; two quotes stand for one.
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && !blank(text[p]) && text[p] != ',') ++p;
      item = text.substr(start, p - start);
    }
    items.push_back(item);
    while (p < n && blank(text[p])) ++p;
    if (p < n && text[p] == ',') {
      // A comma as the last character stands before one more, empty item: "a," gives "a" and "".
      if (p + 1 == n) items.emplace_back();
      do ++p;
      while (p < n && blank(text[p]));
    }
  }
  return items;
}

std::string StringsToCommaText(const std::vector<std::string>& items) {
  // A list with one empty item needs the quotes, as an empty text reads back as an empty list.
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& s = items[i];
    if (i) out += ',';
    bool quote = false;
    for (char c : s)
      if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      // The item a"b comes out as "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}
