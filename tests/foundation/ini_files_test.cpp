/*
 * Checks the ini classes on files and on lists of lines: parsing, lookup, typed values, writing
 * back and what happens when a file cannot be used. TMemIniFile changes stay in memory until
 * UpdateFile, while TIniFile has each change on disk when the call returns. Strings passed in and
 * out are UTF-8, whereas files are written in Windows-1252 with CR LF. An unusable file reads as
 * empty, but writing to it throws EIniFileException.
 */
#include "foundation/ini_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <thread>

#include "support/test_env.h"

// POSIX leaves this declaration to the program; posix_spawnp gets it below so that the child
// inherits the environment.
extern char** environ;

using namespace kalvar::test;

namespace {

// Mixes CR LF, LF and lone CR as line ends in one text. A hex escape runs on as long as hex digits
// follow, so a letter from A to F right after \xC4 or \xD6 would need a split literal.
std::string Sample() {
  return "; comment\r\n"
         "orphan=before any section\r\n"
         "[Konstanten]\r\n"
         "  Name  =  Wert mit = Zeichen  \r\n"
         "Leer=\r\n"
         "Doppelt=erster\r\n"
         "Doppelt=zweiter\r\n"
         "\r\n"
         "[L\xC4NDERKENNUNGEN]\n"  // Windows-1252, LF only
         "Deutschland=49\n"
         "\xD6sterreich=43\n"
         "[konstanten]\r"
         "Spaeter=dazu\r"
         "OhneGleich\r\n";
}

}  // namespace

TEST(IniFiles, ReadsSectionsAndValuesLikeTheVclClass) {
  const std::string file = WriteFile(MakeTempDir() + "/a.ini", Sample());
  TMemIniFile ini(file);

  // The first spelling of a section is the one listed, and the later [konstanten] makes no entry
  // of its own.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Konstanten", "LÄNDERKENNUNGEN"}));
  // Names without case (umlauts too), values trimmed, "=" inside a value kept.
  EXPECT_EQ(ini.ReadString("KONSTANTEN", "name", "-"), "Wert mit = Zeichen");
  // Ö and ö differ beyond ASCII, so a comparison that folds only A to Z would give the default
  // here.
  EXPECT_EQ(ini.ReadString("Länderkennungen", "ÖSTERREICH", "-"), "43");
  // An empty value is a value; a missing one gives the default.
  EXPECT_EQ(ini.ReadString("Konstanten", "Leer", "-"), "");
  EXPECT_EQ(ini.ReadString("Konstanten", "Fehlt", "-"), "-");
  EXPECT_EQ(ini.ReadString("Fehlt", "Name", "-"), "-");
  // A lookup takes the first of two equal names, while ReadSection below lists both.
  EXPECT_EQ(ini.ReadString("Konstanten", "Doppelt", "-"), "erster");
  // The second [konstanten] adds to the first; lines before any section and
  // comments belong to nothing.
  EXPECT_EQ(ini.ReadString("Konstanten", "Spaeter", "-"), "dazu");
  // A line without "=" still counts as a name, as the last entry shows.
  EXPECT_EQ(
      ini.ReadSection("Konstanten"),
      (std::vector<std::string>{"Name", "Leer", "Doppelt", "Doppelt", "Spaeter", "OhneGleich"}));
  EXPECT_EQ(ini.ReadSectionValues("Länderkennungen"),
            (std::vector<std::string>{"Deutschland=49", "Österreich=43"}));
  EXPECT_TRUE(ini.SectionExists("länderkennungen"));
  // The line before the first header becomes neither a section nor a value of the section that
  // follows it.
  EXPECT_FALSE(ini.SectionExists("orphan"));
  EXPECT_TRUE(ini.ValueExists("Konstanten", "LEER"));
  EXPECT_FALSE(ini.ValueExists("Konstanten", "orphan"));
}

TEST(IniFiles, MissingFileReadsEmptyAndUtf8WithMarkIsRead) {
  TMemIniFile missing(TestDir() + "/nope/none.ini");
  EXPECT_TRUE(missing.ReadSections().empty());

  // The three bytes EF BB BF mark the text as UTF-8. Read as Windows-1252, the two bytes of "ü"
  // would become two characters.
  const std::string file =
      WriteFile(MakeTempDir() + "/u.ini", "\xEF\xBB\xBF[Felder]\nprovider=Norlit Grüße €\n");
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadString("Felder", "provider", ""), "Norlit Grüße €");
}

TEST(IniFiles, TypedReadsFallBackToTheDefault) {
  TMemIniFile ini;
  // SetStrings parses lines without a file. The integers cover the edges: 0x1F is 16 + 15 = 31,
  // 99999999999 does not fit into 32 bits and gives the default 7, and -2147483648 fits although
  // its positive counterpart does not.
  ini.SetStrings({"[s]", "i=12", "h=0x1F", "n=-5", "t=abc", "e=", "big=99999999999",
                  "min=-2147483648", "f1=1,5", "f2=2.25", "b0=0", "b2=2"});
  struct Case {
    const char* ident;
    int expected;
  } ints[] = {{"i", 12}, {"h", 31},  {"n", -5},          {"t", 7},
              {"e", 7},  {"big", 7}, {"min", INT32_MIN}, {"missing", 7}};
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("s", c.ident, 7), c.expected) << c.ident;
  EXPECT_FALSE(ini.ReadBool("s", "b0", true));
  EXPECT_TRUE(ini.ReadBool("s", "b2", false));
  // "abc" is no number, so the default decides, while any number read above counts as false only
  // if it is 0.
  EXPECT_TRUE(ini.ReadBool("s", "t", true));
  // Both the comma and the point are taken as decimal sign, whatever wrote the file.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f1", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f2", 0), 2.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "t", -1), -1);

  ini.WriteInteger("s", "w", -3);
  ini.WriteBool("s", "wb", true);
  ini.WriteFloat("s", "wf", 0.75);
  EXPECT_EQ(ini.ReadInteger("s", "w", 0), -3);
  EXPECT_TRUE(ini.ReadBool("s", "wb", false));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "wf", 0), 0.75);
}

TEST(IniFiles, UpdateFileWritesTheCodePageWithCrLf) {
  const std::string file = MakeTempDir() + "/w.ini";
  {
    TMemIniFile ini(file);
    ini.WriteString("Länder", "Österreich", "43 €");
    ini.WriteString("b", "x", "1");
    // "LÄNDER" finds the section "Länder" made above, so Schweiz lands there and the first
    // spelling stays.
    ini.WriteString("LÄNDER", "Schweiz", "41");
    ini.WriteString("b", "X", "2");  // replaces, keeps the first spelling
    ini.UpdateFile();
  }
  // One byte per character: ä is E4, Ö is D6 and € is 80. Each section ends with an empty line.
  EXPECT_EQ(ReadFile(file),
            "[L\xE4nder]\r\n\xD6sterreich=43 \x80\r\nSchweiz=41\r\n\r\n[b]\r\nx=2\r\n\r\n");
  TMemIniFile back(file);
  EXPECT_EQ(back.ReadString("länder", "österreich", ""), "43 €");

  back.DeleteKey("Länder", "Österreich");
  back.EraseSection("b");
  // Erasing [b] also takes its closing empty line away; the one after [Länder] stays.
  EXPECT_EQ(back.GetStrings(), (std::vector<std::string>{"[Länder]", "Schweiz=41", ""}));
  back.Clear();
  EXPECT_TRUE(back.ReadSections().empty());
}

TEST(IniFiles, IniFileWritesThroughAndKeepsTheFileMode) {
  const std::string file = WriteFile(MakeTempDir() + "/t.ini", "[a]\r\nk=1\r\n");
  ::chmod(file.c_str(), 0600);
  TIniFile ini(file);
  ini.WriteString("a", "k", "2");
  // Read by a second object while the first is still alive, so the value cannot have waited for
  // the destructor.
  EXPECT_EQ(TMemIniFile(file).ReadString("a", "k", ""), "2");
  ini.DeleteKey("a", "k");
  EXPECT_FALSE(TMemIniFile(file).ValueExists("a", "k"));
  ini.WriteString("c", "k", "3");
  ini.EraseSection("a");
  EXPECT_EQ(TMemIniFile(file).ReadSections(), std::vector<std::string>{"c"});
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits. A write that puts a new file in place of the old one has to
  // carry the mode over, or a private ini could become readable to others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IniFiles, FailedWriteIsReportedAndInMemoryIniHasNoFile) {
  TMemIniFile ini(TestDir() + "/no/such/folder/x.ini");
  // The bad path does not matter yet, as this changes only memory; the error comes with
  // UpdateFile.
  ini.WriteString("a", "b", "c");
  EXPECT_THROW(ini.UpdateFile(), EIniFileException);

  TMemIniFile memory;
  memory.WriteString("a", "b", "c");
  // With no file name there is nothing to write, and that is no error.
  EXPECT_NO_THROW(memory.UpdateFile());
}

TEST(IniFiles, SectionsStayFoundAfterOneIsErased) {
  TMemIniFile ini;
  // [B] is the same section as [b], so l=4 is listed under [b] in the end.
  ini.SetStrings({"[a]", "k=1", "[b]", "k=2", "[c]", "k=3", "[B]", "l=4"});
  // Erasing the first section moves the others up; lookups that still used the old positions would
  // hit the wrong section.
  ini.EraseSection("A");
  EXPECT_EQ(ini.ReadString("c", "k", "-"), "3");
  EXPECT_EQ(ini.ReadString("b", "l", "-"), "4");
  // "C" adds to the existing [c], whereas "d" is new and goes to the end.
  ini.WriteString("C", "m", "5");
  ini.WriteString("d", "k", "6");
  EXPECT_EQ(ini.GetStrings(), (std::vector<std::string>{"[b]", "k=2", "l=4", "", "[c]", "k=3",
                                                        "m=5", "", "[d]", "k=6", ""}));
}

// A "Default.ini" that is a FIFO must not stop the program: it is not opened
// for reading as a file (that would wait for a writer), reads as empty and
// is not replaced either. A writer stands by in case the open does wait, so
// that a waiting open shows up as values read instead of a hang.
TEST(IniFiles, OnlyRegularFilesOfBoundedSizeAreRead) {
  const std::string dir = MakeTempDir();
  const std::string fifo = dir + "/Default.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      // Opening a FIFO for writing with O_NONBLOCK fails as long as nobody reads it, so the loop
      // goes on until a reader turns up or done is set.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const char text[] = "[Konstanten]\nName=aus der FIFO\n";
        (void)!::write(fd, text, sizeof text - 1);
        ::close(fd);
        return;
      }
      std::this_thread::yield();
    }
  });
  {
    TIniFile ini(fifo);
    // Set only after the constructor has returned, so the writer is there for the whole time an
    // open could wait.
    done = true;
    writer.join();
    EXPECT_TRUE(ini.ReadSections().empty());
    // TIniFile writes at once, so the exception comes from WriteString itself.
    EXPECT_THROW(ini.WriteString("Konstanten", "Name", "neu"), EIniFileException);
  }
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  // Renaming a new file over the path would have left a regular file here.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A file beyond the limit (sparse: its size is what counts) is neither read
  // nor written over.
  const std::string big = WriteFile(dir + "/big.ini", "[a]\nk=1\n");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(TMemIniFile::MaxFileSize) + 1), 0);
  TMemIniFile ini(big);
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("a", "k", "2");
  EXPECT_THROW(ini.UpdateFile(), EIniFileException);
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  // The unchanged size shows that the few bytes of the ini in memory did not replace the file.
  EXPECT_EQ(st.st_size, static_cast<off_t>(TMemIniFile::MaxFileSize) + 1);
}

// A writer killed mid-write leaves its temporary file beside the ini; the
// next write takes away those of processes that are gone, not a live one's.
TEST(IniFiles, TheNextWriteRemovesTempFilesOfDeadWriters) {
  pid_t dead = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(0, posix_spawnp(&dead, "true", nullptr, nullptr, argv, environ));
  int status = 0;
  // Only after the wait is the process number really gone; until then the ended child remains as a
  // zombie and could pass for a live process.
  waitpid(dead, &status, 0);
  const std::string file = WriteFile(MakeTempDir() + "/Default.ini", "[a]\r\nk=1\r\n");
  const std::string stale = file + ".tmp" + std::to_string(dead) + ".Ab12Cd";
  // The parent is a process that is surely running and is not the writer itself.
  const std::string live = file + ".tmp" + std::to_string(getppid()) + ".Ef34Gh";
  WriteFile(stale, "[a]\r\nk=");
  WriteFile(live, "[a]\r\nk=");
  TIniFile(file).WriteString("a", "k", "2");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_EQ(TMemIniFile(file).ReadString("a", "k", ""), "2");
}
