// The re-dial question of a tariff change: its texts and answers. The dialer
// object re-dials only on kUmwahlDlgUmwaehlen; any other result, closing the
// dialog included, keeps the connection.
#pragma once
#include <string>

inline constexpr int kUmwahlDlgUmwaehlen = 1;
inline constexpr int kUmwahlDlgAbbruch = 2;

std::string UmwahlDlgCaption();
std::string UmwahlDlgText();
