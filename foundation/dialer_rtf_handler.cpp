/*
 * Expands template texts through the tag parser, which works in place on a copy and asks a
 * callback for values, here optionally backed by an ini section.
 */
#include "foundation/dialer_rtf_handler.h"

#include "foundation/ini_files.h"

void ExpandTemplate(const std::string& Text, std::string& Result,
                    const TGetVariableEvent& OnGetVariable) {
  PAR_TTagParser parser;
  parser.OnGetVariable = OnGetVariable;
  Result = Text;
  parser.ParseTemplate(Result);
}

TGetVariableEvent FelderVariables(const TCustomIniFile* DefaultIni) {
  return [DefaultIni](const std::string& Name, TTagValue& Value) {
    // An unknown name leaves Value untouched.
    if (!DefaultIni || !DefaultIni->ValueExists("Felder", Name)) return false;
    Value = DefaultIni->ReadString("Felder", Name, "");
    return true;
  };
}
