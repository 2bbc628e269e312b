// The phone book file "rasphone.pbk": sections "[name]" of name=value lines.
// An entry's own lines come first; each of its links (the device and number of
// one sub-entry) follows as a block that starts with "MEDIA=". Within a link,
// "Device" is the device's name and "DEVICE" its type.
//
// The whole file is held as lines: a write changes only the lines of the
// values it owns, appends the ones missing, and leaves every other line (other
// sections, unknown keys, blank lines) as it was.
#pragma once
#include <string>
#include <vector>

#include "platform/ras/ras_types.h"
#include "platform/win_types.h"

class RasPhoneBook {
 public:
  struct Section {
    std::string name;   // without brackets
    size_t header = 0;  // line index of the header
    size_t end = 0;     // one past the section's last line
    bool broken = false;
    std::string problem;  // why it is broken
  };

  // The bounds of what is read: the whole file and one line of it.
  static constexpr size_t MaxFileSize = 16 * 1024 * 1024;
  static constexpr size_t MaxLineLength = 64 * 1024;

  // Reads the file; a missing file is an empty phone book. 621 when it exists
  // but cannot be read or is no regular file, 622 when it is larger than
  // MaxFileSize. Lines end in CR LF, LF or a lone CR; a section with a line
  // longer than MaxLineLength is broken.
  DWORD Load(const std::string& path);
  void Parse(const std::string& text);
  // Writes the file atomically with mode 0600 (creating its folder, 0700).
  DWORD Save(const std::string& path) const;
  std::string Text() const;

  const std::vector<Section>& Sections() const { return sections_; }
  // The first section of that name (without regard to case), or -1.
  int Find(const std::string& entry) const;

  DWORD Read(const std::string& entry, RASENTRY* props) const;
  // linkPorts: the port of each link's device, where known (a link without
  // one keeps the port the file names).
  void Write(const std::string& entry, const RASENTRY& props,
             const std::vector<std::string>& linkPorts = {});
  // Removes the last section of that name; false when there is none.
  bool Delete(const std::string& entry);

 private:
  void Index();

  std::vector<std::string> lines_;
  std::vector<Section> sections_;
};

// Serialises the read-modify-write cycles of every process on one phone book
// (an advisory lock on "<file>.lock" beside it), for the lifetime of the object.
class RasPhoneBookLock {
 public:
  explicit RasPhoneBookLock(const std::string& path);
  ~RasPhoneBookLock();
  RasPhoneBookLock(const RasPhoneBookLock&) = delete;
  RasPhoneBookLock& operator=(const RasPhoneBookLock&) = delete;

 private:
  int fd_ = -1;
};

// The folder of the default phone book: $KALVAR_RAS_DIR, else
// $XDG_CONFIG_HOME/kalvar/ras (else ~/.config/kalvar/ras), with a trailing "/".
std::string RasPhoneBookDir();
