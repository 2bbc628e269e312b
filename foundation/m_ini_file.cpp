/*
 * Fills an ini from text lines; the empty name skips file reading.
 */
#include "foundation/m_ini_file.h"

TMIniFile::TMIniFile(const std::vector<std::string>& Strings) : TMemIniFile("") {
  SetStrings(Strings);
}
