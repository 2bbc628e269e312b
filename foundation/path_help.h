// Where the program's files live: the program folder, the module folder,
// trailing separators, unique temporary files and short path names.
#pragma once
#include <optional>
#include <string>

// The program folder, found once and kept.
class Path_TPathHelper {
 public:
  constexpr Path_TPathHelper() = default;
  // The program folder with a trailing "/".
  std::string GetDirectory();
  // GetDirectory followed by Name.
  std::string GetFileName(const std::string& name);

 private:
  // Not a plain string: the helper must be constant-initialised (other
  // modules' static set-up may ask for files beside the program), and not
  // every standard library makes an empty string a constant.
  std::optional<std::string> FDirectory;
};

extern constinit Path_TPathHelper PathHelper;

// The program folder followed by Name: how every file beside the program is
// addressed ("Default.ini", the logs, the tables ...).
std::string GetProgramFileName(const std::string& name);
// The folder of the program file, with a trailing "/" (asked each time). It is
// the folder of the executable, unless $KALVAR_PROGRAM_DIR names another one
// (a temporary program folder for tests and the demo).
std::string GetProgramDir();
// The folder of the file of the running module, with a trailing "/": the
// program folder in the program, the library's own folder in Hooklib.
std::string GetModuleDir();
// Path with a separator ("/") appended, unless it is empty or already ends
// with "/" or "\".
std::string IncludeBackslash(const std::string& path);
// Text with "/" appended unless it ends with "/"; an empty text gives "/".
std::string IncludeSlash(const std::string& text);
// The name without its extension: the part before the last "." when no
// folder separator ("\" or "/") or ":" follows it, else the name unchanged.
std::string RemoveFileExt(const std::string& name);
// A new file in the system's temporary folder, named "~" + Prefix + four
// upper-case hexadecimal digits + "." + Ext. The file is created empty and
// exclusively (mode 0600), so that nobody can take the name between this call
// and its use. Empty when no file could be created.
std::string MakeTempFileName(const std::string& prefix, const std::string& ext);
// The same in the given folder (with trailing "/"), counting from start
// (0..65535) instead of a random value.
std::string MakeTempFileNameIn(const std::string& folder, const std::string& prefix,
                               const std::string& ext, unsigned start);
// The short form of a path; Linux has no short names, so the path unchanged.
std::string GetShortPath(const std::string& path);
