// The provider's tariff descriptions "tarif.dat": an ini text whose sections
// are the tariffs' product ids, each with its short name "Kurzbezeichner" and
// description lines the program does not read. It lives in memory only; the
// program never writes it.
#pragma once
#include <string>

#include "foundation/ini_files.h"

class TTariffDescriptions {
 public:
  // Replaces the contents with the text of a downloaded "tarif.dat" (UTF-8,
  // or the Windows code page the provider writes it in).
  void LoadFromText(const std::string& text);
  // The short name of the tariff with this product id; empty when the file
  // holds no such tariff or the tariff names none.
  std::string GetShortName(const std::string& tariffId) const;

 private:
  TMemIniFile ini_;
};
