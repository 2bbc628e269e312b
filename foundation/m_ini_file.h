// An ini that lives only in memory, built from text lines (the per-entry
// settings of the dial-in tables). It has no file and is never written back.
#pragma once
#include <string>
#include <vector>

#include "foundation/ini_files.h"

class TMIniFile : public TMemIniFile {
 public:
  explicit TMIniFile(const std::vector<std::string>& Strings);
  void UpdateFile() override {}
};
