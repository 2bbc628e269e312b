// The password scrambler: passwords kept in the registry are stored through a
// keyed additive scrambler so that a casual look does not show them. It is no
// encryption. The key is an installation setting that the callers pass.
#pragma once
#include <string>

// The stored form of Text: never contains a byte 0 (it is kept as a registry
// text) and always reads back to Text through UnscramblePassword with the same
// key. Empty when Key or Text is empty.
std::string ScramblePassword(const std::string& Key, const std::string& Text);
std::string UnscramblePassword(const std::string& Key, const std::string& Text);
