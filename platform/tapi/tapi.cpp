/*
 * Turns a telephone number into the digits to dial from the place where the machine stands. A
 * caller first gets a handle from lineInitialize, and lineTranslateAddress refuses any handle that
 * is not in the shared set, so translation ends with lineShutdown. The location is read from the
 * registry anew at each translation, so what TapiSetCurrentLocation stores takes effect with the
 * next number. The mutex guards the handle set and its counter; the registry work runs outside it.
 */
#include "platform/tapi/tapi.h"

#include <cctype>
#include <mutex>
#include <set>

#include "platform/registry/registry.h"

namespace {

const char* const kLocations = "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

std::mutex g_mutex;
std::set<HLINEAPP> g_apps;
// Counts up and is not wound back at shutdown, so a closed handle is not given to the next caller.
HLINEAPP g_nextApp = 1;

// The prefixes of a country: the national trunk prefix and the international
// call prefix (the North American plan differs from the rest).
std::string NationalPrefix(DWORD country) { return country == 1 ? "1" : "0"; }
std::string InternationalPrefix(DWORD country) { return country == 1 ? "011" : "00"; }

bool AllDigits(const std::string& s) {
  // Without this the loop would let an empty string pass as digits.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// "+CC [(AREA)] SUBSCRIBER": false when it is not of that shape.
bool ParseCanonical(const std::string& in, std::string* cc, std::string* area,
                    std::string* subscriber) {
  // Skips the '+', which the caller has already checked. The three outputs are appended to, so
  // they must come in empty.
  size_t i = 1;
  while (i < in.size() && std::isdigit(static_cast<unsigned char>(in[i]))) *cc += in[i++];
  // The limit also keeps std::stoul in lineTranslateAddress in range. "+49301234567" is refused
  // here, because nothing ends the country code and all 11 digits land in it.
  if (cc->empty() || cc->size() > 3) return false;
  while (i < in.size() && in[i] == ' ') ++i;
  if (i < in.size() && in[i] == '(') {
    size_t close = in.find(')', i);
    if (close == std::string::npos) return false;
    *area = in.substr(i + 1, close - i - 1);
    // "()" is accepted and leaves the area empty.
    if (!area->empty() && !AllDigits(*area)) return false;
    i = close + 1;
  }
  for (; i < in.size(); ++i) {
    char c = in[i];
    if (std::isdigit(static_cast<unsigned char>(c)))
      *subscriber += c;
    else if (c != ' ' && c != '-' && c != '.' && c != '/')
      return false;
  }
  return !subscriber->empty();
}

}  // namespace

LONG lineInitialize(HLINEAPP* lineApp, const std::string&, DWORD* numDevs) {
  if (!lineApp) return LINEERR_INVALPOINTER;
  std::lock_guard<std::mutex> lock(g_mutex);
  *lineApp = g_nextApp++;
  g_apps.insert(*lineApp);
  if (numDevs) *numDevs = 1;
  return 0;
}

LONG lineShutdown(HLINEAPP lineApp) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // erase returns the number of handles removed, so a second shutdown of the same handle is an
  // error.
  return g_apps.erase(lineApp) ? 0 : LINEERR_INVALAPPHANDLE;
}

bool TapiGetCurrentLocation(TapiLocation* location) {
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_LOCAL_MACHINE;
  try {
    if (!reg.OpenKeyReadOnly(kLocations) || !reg.ValueExists("CurrentID")) return false;
    int id = reg.ReadInteger("CurrentID");
    // The leading backslash makes the path count from RootKey; without it, it would be sought
    // below the key just opened.
    if (!reg.OpenKeyReadOnly(std::string("\\") + kLocations + "\\Location" + std::to_string(id)))
      return false;
    // Filled aside and copied out only after every read has succeeded, so a failure leaves the
    // caller's location as it was.
    TapiLocation l;
    l.name = reg.ReadString("Name");
    if (!reg.ValueExists("Country")) return false;
    l.country = static_cast<DWORD>(reg.ReadInteger("Country"));
    l.areaCode = reg.ReadString("AreaCode");
    l.outsideAccess = reg.ReadString("OutsideAccess");
    l.longDistanceAccess = reg.ReadString("LongDistanceAccess");
    *location = l;
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

bool TapiSetCurrentLocation(const TapiLocation& l) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  try {
    // The location is always stored as Location1, so each call overwrites the one before.
    int id = 1;
    if (!reg.OpenKey(std::string(kLocations) + "\\Location" + std::to_string(id), true))
      return false;
    reg.WriteInteger("ID", id);
    reg.WriteString("Name", l.name);
    reg.WriteInteger("Country", static_cast<int32_t>(l.country));
    reg.WriteString("AreaCode", l.areaCode);
    reg.WriteString("OutsideAccess", l.outsideAccess);
    reg.WriteString("LongDistanceAccess", l.longDistanceAccess);
    // CurrentID comes last, so it is not pointed at Location1 before the values there are written.
    if (!reg.OpenKey(std::string("\\") + kLocations, true)) return false;
    reg.WriteInteger("CurrentID", id);
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

LONG lineTranslateAddress(HLINEAPP lineApp, DWORD deviceID, DWORD apiVersion,
                          const std::string& addressIn, DWORD, DWORD, LINETRANSLATEOUTPUT* out) {
  if (!out) return LINEERR_INVALPOINTER;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_apps.count(lineApp)) return LINEERR_INVALAPPHANDLE;
  }
  if (deviceID != 0) return LINEERR_BADDEVICEID;
  // The major version sits in the high word and the minor in the low one, so plain comparison
  // orders versions.
  if (apiVersion < TAPI_VERSION_1_4 || apiVersion > TAPI_VERSION_3_0)
    return LINEERR_INCOMPATIBLEAPIVERSION;
  *out = LINETRANSLATEOUTPUT();
  TapiLocation loc;
  // A missing location is no error yet, since a number that is not canonical needs none.
  bool haveLocation = TapiGetCurrentLocation(&loc);
  size_t first = addressIn.find_first_not_of(' ');
  if (first == std::string::npos) return LINEERR_INVALADDRESS;
  if (addressIn[first] != '+') {
    // Not canonical: dialled as it stands.
    out->DialableString = out->DisplayableString = addressIn;
    out->dwCurrentCountry = out->dwDestCountry = haveLocation ? loc.country : 0;
    return 0;
  }
  std::string cc, area, subscriber;
  if (!ParseCanonical(addressIn.substr(first), &cc, &area, &subscriber))
    return LINEERR_INVALADDRESS;
  if (!haveLocation) return LINEERR_INIFILECORRUPT;
  DWORD dest = static_cast<DWORD>(std::stoul(cc));
  std::string longAccess =
      loc.longDistanceAccess.empty() ? loc.outsideAccess : loc.longDistanceAccess;
  std::string dial;
  DWORD result = LINETRANSLATERESULT_CANONICAL;
  // With country 49, area "30", outside access "0" and no long-distance access, "+1 (212) 5550100"
  // gives "0" "00" "1" "212" "5550100", "+49 (89) 1234567" gives "0" "0" "89" "1234567", and "+49
  // (30) 1234567" gives "0" "1234567". An empty area counts as local.
  if (dest != loc.country) {
    dial = longAccess + InternationalPrefix(loc.country) + cc + area + subscriber;
    result |= LINETRANSLATERESULT_INTERNATIONAL;
  } else if (!area.empty() && area != loc.areaCode) {
    dial = longAccess + NationalPrefix(loc.country) + area + subscriber;
    result |= LINETRANSLATERESULT_LONGDISTANCE;
  } else {
    dial = loc.outsideAccess + subscriber;
    result |= LINETRANSLATERESULT_LOCAL;
  }
  out->DialableString = out->DisplayableString = dial;
  out->dwCurrentCountry = loc.country;
  out->dwDestCountry = dest;
  out->dwTranslateResults = result;
  return 0;
}
