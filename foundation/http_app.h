// The form encoding of the web scripts (the HTTPApp unit's HTTPEncode): every
// query and form value sent to the provider's scripts passes through it.
#pragma once
#include <string>

// The text in the Windows code page (characters it lacks become "?"), then
// letters, digits and "@!$'()*-._" stay, a blank becomes "+", every other
// byte "%XX" (upper-case hexadecimal).
std::string HTTPEncode(const std::string& Text);
