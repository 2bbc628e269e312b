// The comma text of the string lists the program is written against: items
// separated by commas (or blanks), an item with blanks, quotes or commas in
// double quotes, a quote inside doubled. Settings and table entries store lists
// this way.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> CommaTextToStrings(const std::string& text);
std::string StringsToCommaText(const std::vector<std::string>& items);
