// Loading text lines into a rich-text control: lines that form an RTF document
// ("{\rtf" at the start) are shown formatted, any other lines as plain text.
// Template expansion, the other half of this module, is logic
// (foundation/dialer_rtf_handler.h).
#pragma once
#include <string>
#include <vector>

class QTextDocument;
class QTextEdit;

// Joins the lines as a file would hold them and loads them into RichEdit,
// replacing what it showed (Clear empties it first; the load replaces the
// contents either way, as the rich-text control's own load does). The last
// argument is kept for callers of the original signature and has no effect.
void LoadRichEditText(QTextEdit* RichEdit, const std::vector<std::string>& Strings, bool Clear,
                      bool Unused = false);

// Fills Document from an RTF text as ReadRtf (foundation/rtf_reader.h) reads
// it: one block per paragraph, its runs in their formats.
void ReadRtfDocument(const std::string& Rtf, QTextDocument* Document);
