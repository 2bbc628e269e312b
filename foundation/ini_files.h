// The ini-file classes the program is written against (the VCL's IniFiles):
// sections and name=value lines, names compared without case. Files are read as
// UTF-8 when valid and as Windows-1252 otherwise, and written in Windows-1252.
#pragma once
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// Raised when an ini file cannot be written.
// The integer of an ini value as ReadInteger reads it: decimal, or the bit
// pattern of a 32-bit value in "0x" hexadecimal, blanks around it allowed;
// false when it is neither.
bool IniStrToInt(const std::string& text, int& out);

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCustomIniFile {
 public:
  virtual ~TCustomIniFile() = default;
  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const = 0;
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;
  virtual std::vector<std::string> ReadSections() const = 0;
  // The names of a section, in file order.
  virtual std::vector<std::string> ReadSection(const std::string& section) const = 0;
  // The lines of a section as "name=value", in file order.
  virtual std::vector<std::string> ReadSectionValues(const std::string& section) const = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  virtual void UpdateFile() = 0;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  // Decimal (or "0x" hexadecimal) integer; Default when missing or not a number.
  int ReadInteger(const std::string& section, const std::string& ident, int def) const;
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  // "0" is false, any other number true; Default when missing or not a number.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  double ReadFloat(const std::string& section, const std::string& ident, double def) const;
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  const std::string& FileName() const { return fileName_; }

 protected:
  std::string fileName_;
};

// An ini held in memory; UpdateFile writes it back when it has a file name
// (EIniFileException when it cannot). A missing file reads as empty. Only a
// regular file of at most MaxFileSize bytes is read: anything else (a FIFO, a
// device, a folder, an unreadable or oversized file) reads as empty too, but
// is never written over, so nothing the program could not read gets lost.
class TMemIniFile : public TCustomIniFile {
 public:
  static constexpr size_t MaxFileSize = 16 * 1024 * 1024;

  explicit TMemIniFile(const std::string& fileName = "");
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  std::vector<std::string> ReadSections() const override;
  std::vector<std::string> ReadSection(const std::string& section) const override;
  std::vector<std::string> ReadSectionValues(const std::string& section) const override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override;

  // Replaces the contents with the given lines.
  void SetStrings(const std::vector<std::string>& lines);
  std::vector<std::string> GetStrings() const;
  void Clear();

 protected:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::vector<Section> sections_;
  Section* Find(const std::string& section);
  const Section* Find(const std::string& section) const;

 private:
  Section& Add(const std::string& section);
  void Reindex();
  // The position of each section by its name in lower case, so that a file
  // of many sections loads in linear time.
  std::unordered_map<std::string, size_t> index_;
  // The file exists but was not read: it must not be replaced.
  bool unreadable_ = false;
};

// An ini bound to a file: reads the file at construction, writes through at once.
class TIniFile : public TMemIniFile {
 public:
  explicit TIniFile(const std::string& fileName);
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
};
