// Where the program's files live: the program folder, the module folder,
// trailing separators, unique temporary files and short path names.
//
// The program folder is one folder in the build tree and the demo, and a set
// of folders in an installation (foundation/program_places.h tells the rule
// and which name goes where). The names below keep the one-folder view for
// callers; an installed program reads its shipped files under the prefix and
// writes into the user's configuration, state and cache folders.
#pragma once
#include <optional>
#include <string>

#include "foundation/program_places.h"

// The program folder, found once and kept.
class Path_TPathHelper {
 public:
  constexpr Path_TPathHelper() = default;
  // The program folder with a trailing "/": the one folder in the build tree;
  // installed, the user's cache folder, where downloads go.
  std::string GetDirectory();
  // Name in the program folder: GetDirectory followed by Name in the build
  // tree; installed, Name in the folder its place names (the folder of a
  // place the program writes is made on demand, mode 0700).
  std::string GetFileName(const std::string& name);
  // The layout found at first use.
  Path_TLayout GetLayout();

 private:
  // Not a plain string: the helper must be constant-initialised (other
  // modules' static set-up may ask for files beside the program), and not
  // every standard library makes an empty string a constant.
  std::optional<Path_TLayout> FLayout;
};

extern constinit Path_TPathHelper PathHelper;

// Name in the program folder (PathHelper.GetFileName): how every file beside
// the program is addressed ("Default.ini", the logs, the tables ...).
std::string GetProgramFileName(const std::string& name);
// The program folder, with a trailing "/" (asked each time). In the build tree
// it is the folder of the executable, unless $KALVAR_PROGRAM_DIR names another
// one (a temporary program folder for tests and the demo); installed, it is
// the user's cache folder (made on demand), where what is downloaded goes.
std::string GetProgramDir();
// The folder of the file of the running module, with a trailing "/": in the
// program the program folder (installed: the folder of its shipped data,
// which is what it reads there), in Hooklib the library's own folder.
std::string GetModuleDir();
// A shipped file of the running module ("Default.ini"): in its own folder in
// the build tree, in the installation's data folder when it runs installed.
// Hooklib finds the program's constants this way wherever it is loaded.
std::string GetModuleDataFileName(const std::string& name);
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
