// An ini file and a template, as the forms expand their texts: the ini is read
// from a file the way "Default.ini" is, its lines become an in-memory ini, and
// the template's tags are filled from its section [Felder]. Any result is
// valid; a crash, a read past the text or a hang is a finding.
//
// Input: the ini text, a NUL byte, the template.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/dialer_rtf_handler.h"
#include "foundation/ini_files.h"
#include "foundation/m_ini_file.h"
#include "foundation/parser.h"
#include "fuzz_memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
  const size_t iniSize = nul ? static_cast<size_t>(nul - data) : size;
  FuzzMemFile file(data, iniSize);
  TMemIniFile fromFile(file.Path());
  TMIniFile ini(fromFile.GetStrings());
  // Every section and value the file gave is found again by its name.
  for (const std::string& section : ini.ReadSections()) {
    if (!ini.SectionExists(section)) __builtin_trap();
    for (const std::string& name : ini.ReadSection(section))
      if (!ini.ValueExists(section, name)) __builtin_trap();
  }
  // An exact-size copy so that the sanitizer sees any read past the text.
  const std::string text =
      nul ? std::string(reinterpret_cast<const char*>(nul) + 1, size - iniSize - 1) : std::string();
  std::string result;
  ExpandTemplate(text, result, FelderVariables(&ini));
  PAR_TTagParser parser;
  parser.OnGetVariable = FelderVariables(&ini);
  std::string again = text;
  parser.ParseTemplate(again);
  if (again != result) __builtin_trap();
  return 0;
}
