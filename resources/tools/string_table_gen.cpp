// Compiles the readable string table (string_table.txt) into a C++ source with
// one dense array, so that the texts need no resource system at run time.
//
//   string_table_gen <string_table.txt> <output.cpp>
//
// The build fails on any malformed line (bad index, duplicate index, unknown
// escape, text that is not UTF-8), so a broken table never reaches a program.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

bool IsUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

bool Unescape(const std::string& in, std::string& out, std::string& error) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (i + 1 >= in.size()) {
      error = "backslash at the end of the text";
      return false;
    }
    switch (in[++i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 's': out += ' '; break;
      case '\\': out += '\\'; break;
      default: error = std::string("unknown escape \\") + in[i]; return false;
    }
  }
  return true;
}

// Every byte that is not printable ASCII as a three-digit octal escape, which
// cannot run into a following digit.
std::string CLiteral(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      r += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      r += buf;
    }
  }
  return r + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: string_table_gen <string_table.txt> <output.cpp>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  std::map<long, std::string> entries;
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    std::cerr << argv[1] << ":" << lineNo << ": " << why << "\n";
    return 1;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return fail("no tab between index and text");
    std::string num = line.substr(0, tab);
    if (num.empty() || num.size() > 6 || num.find_first_not_of("0123456789") != std::string::npos)
      return fail("index is not a number: " + num);
    long index = std::stol(num);
    if (entries.count(index)) return fail("index " + num + " is given twice");
    std::string text, error;
    if (!Unescape(line.substr(tab + 1), text, error)) return fail(error);
    if (!IsUtf8(text)) return fail("text is not UTF-8");
    entries[index] = text;
  }
  long size = entries.empty() ? 0 : entries.rbegin()->first + 1;

  std::ostringstream out;
  out << "// Generated from resources/string_table.txt by string_table_gen; do not edit.\n"
      << "#include \"resources/string_table.h\"\n\n"
      << "namespace {\n"
      << "constexpr int kSize = " << size << ";\n"
      << "// nullptr marks an unused index.\n"
      << "const char* const kEntries[kSize > 0 ? kSize : 1] = {\n";
  for (long i = 0; i < size; ++i) {
    auto it = entries.find(i);
    out << "    /* " << i << " */ " << (it == entries.end() ? "nullptr" : CLiteral(it->second))
        << ",\n";
  }
  if (size == 0) out << "    nullptr,\n";
  out << "};\n"
      << "}  // namespace\n\n"
      << "int StringTableSize() { return kSize; }\n\n"
      << "const char* StringTableEntry(int index) {\n"
      << "  if (index < 0 || index >= kSize) return nullptr;\n"
      << "  return kEntries[index];\n"
      << "}\n";

  std::string text = out.str();
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << text;
  if (!o) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
