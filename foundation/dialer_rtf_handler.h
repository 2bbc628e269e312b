// Template expansion for the forms: their texts hold tags such as
// "___provider___" whose values are the name=value lines of the section
// [Felder] of "Default.ini". Loading text lines into a rich-text control is
// the Qt side of this module (foundation/forms/dialer_rtf_handler.h).
#pragma once
#include <string>

#include "foundation/parser.h"

class TCustomIniFile;

// Expands a copy of Text into Result with a parser that asks OnGetVariable.
void ExpandTemplate(const std::string& Text, std::string& Result,
                    const TGetVariableEvent& OnGetVariable);

// The forms' variable handler: a variable is known when the section [Felder]
// of DefaultIni has a line of that name (without regard to case), and its value
// is that line's value. The ini decodes the file (UTF-8 when valid, else
// Windows-1252), so the values arrive as UTF-8. Without an ini nothing is known.
// DefaultIni must outlive the handler.
TGetVariableEvent FelderVariables(const TCustomIniFile* DefaultIni);
