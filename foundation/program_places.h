// Where the files of the program folder really live.
//
// The program addresses its files as names in one program folder ("Default.ini",
// "Dialing.log", "timetable.dat", "help/" ...). Two layouts hold them:
//
// - The build tree (and the demo): one folder, the folder of the executable
//   (or $KALVAR_PROGRAM_DIR), holds everything, as the program has always
//   expected.
// - An installation below a prefix (cmake --install, the Debian package):
//   what ships is read from <prefix>/share/kalvar/ and <prefix>/lib/kalvar/;
//   what the program writes goes to the user's folders (see PlaceOf), never
//   into the prefix, which the user cannot write and a package owns.
//
// The rule that tells them apart: the program runs installed when
// $KALVAR_PROGRAM_DIR is unset or empty, no "Default.ini" lies in the folder
// of its code, that folder is <prefix>/bin/ or <prefix>/lib/kalvar/, and
// <prefix>/share/kalvar/Default.ini exists. Anything else is the build tree's
// one folder, so a copy of the programs with a "Default.ini" beside them keeps
// working wherever it lies.
#pragma once
#include <string>

// The settings of the environment the layout depends on (empty when unset).
struct Path_TEnvironment {
  std::string ProgramDirOverride;  // $KALVAR_PROGRAM_DIR
  std::string Home;                // $HOME
  std::string ConfigHome;          // $XDG_CONFIG_HOME
  std::string StateHome;           // $XDG_STATE_HOME
  std::string CacheHome;           // $XDG_CACHE_HOME
};

// The folders of one layout, each with a trailing "/". In the build tree all
// of them are the program folder.
struct Path_TLayout {
  bool Installed = false;
  std::string ProgramDir;  // the build tree's folder; the prefix's bin/ when installed
  std::string DataDir;     // shipped data: help, skin, texts, pictures, "Default.ini"
  std::string LibDir;      // the hook library and the service
  std::string ConfigDir;   // what the user set up (phone-book files)
  std::string StateDir;    // logs and dump files
  std::string CacheDir;    // downloads: dial-in tables, tariffs, FAQ, updates
};

// Which of the layout's folders a name of the program folder belongs to.
enum class Path_TPlace { Data, Library, Config, State, Cache };

// The place of a name (a file, or a sub-folder with its trailing "/" and
// whatever lies below it). Names the program writes are sorted by what they
// hold; any other name is shipped data.
Path_TPlace PlaceOf(const std::string& name);

// The environment of this process.
Path_TEnvironment CurrentEnvironment();

// The layout for code that lies in codeFolder (with trailing "/"): the
// executable's folder, or a library's own folder.
Path_TLayout DetectLayout(const std::string& codeFolder, const Path_TEnvironment& env);

// The folder of a place in a layout.
const std::string& FolderOf(const Path_TLayout& layout, Path_TPlace place);

// The full name of a program folder name in a layout.
std::string ResolveProgramFile(const Path_TLayout& layout, const std::string& name);
