// Loads arbitrary bytes as the dial-in tables "timetable.dat" and
// "pooltable.dat" through the engine's loader and ranks the entries as a dial
// does. The table error (RASDef_EConnectionListErr) is the documented outcome
// of a damaged table and of a time without a candidate, the entry error and
// the list's index error those of a pool entry without a number to draw;
// anything else that escapes, a crash or undefined behaviour is a finding.
//
// Input: one byte choosing the table kind, then the file.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/dialer_pbk_manager.h"
#include "fuzz_memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool pool = data[0] & 1;
  FuzzMemFile file(data + 1, size - 1);
  RASDef_TConnectionList list;
  try {
    if (pool)
      list.LoadPoolTable(file.Path());
    else
      list.LoadTimeTable(file.Path());
  } catch (const RASDef_EConnectionListErr&) {
    return 0;
  }
  // Rank for the tariffs of the first entries, at a moment and for a kind
  // of line that the first byte chooses.
  static const TDateTime kMoments[] = {45291.5, 45295.99999, 1000000.0, -693593.5};
  const TDateTime t = kMoments[(data[0] >> 2) % 4];
  const TDialerMode mode = static_cast<TDialerMode>((data[0] >> 4) % 3);
  for (int i = 0; i < list.Count() && i < 4; ++i) {
    try {
      list.SelectCandidates(list.Items(i)->TariffID, (data[0] & 2) != 0, t, mode);
      list.PickConnection();
    } catch (const RASDef_EConnectionListErr&) {
    } catch (const RASDef_EConnectionInfoErr&) {
    } catch (const std::out_of_range&) {
      // A pool entry with nothing to draw from raises the list's index error.
    }
    list.FindEntryByNumber(list.Items(i)->Number);
  }
  return 0;
}
