// Reads arbitrary text as the phone book "rasphone.pbk" and reads every entry
// as the dial-up calls do. What an entry read gives is written back and must
// read back the same; a crash or a read past the text is a finding.
#include <cstdint>
#include <string>

#include "platform/ras/ras_phone_book.h"

namespace {

bool Same(const RASENTRY& a, const RASENTRY& b) {
  return a.szLocalPhoneNumber == b.szLocalPhoneNumber && a.szDeviceName == b.szDeviceName &&
         a.szDeviceType == b.szDeviceType && a.szUserName == b.szUserName &&
         a.szCustomDialDll == b.szCustomDialDll && a.dwDialMode == b.dwDialMode &&
         a.subEntries.size() == b.subEntries.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RasPhoneBook pbk;
  pbk.Parse(std::string(reinterpret_cast<const char*>(data), size));
  const auto sections = pbk.Sections();
  for (const auto& s : sections) {
    RASENTRY e;
    DWORD rc = pbk.Read(s.name, &e);
    if (rc != 0) continue;
    RasPhoneBook copy;
    copy.Parse(pbk.Text());
    copy.Write(s.name, e);
    RASENTRY back;
    if (copy.Read(s.name, &back) != 0 || !Same(e, back)) __builtin_trap();
    // What was written reads the same from the file's text.
    RasPhoneBook reread;
    reread.Parse(copy.Text());
    RASENTRY again;
    if (reread.Read(s.name, &again) != 0 || !Same(e, again)) __builtin_trap();
  }
  if (!sections.empty()) pbk.Delete(sections.back().name);
  return 0;
}
