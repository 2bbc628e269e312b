/*
 * Builds the provider's static documents on disk and registers each one by name in the options.
 * PrepareSite drives it: the folders come first, then the shared dial-in table archive from a
 * child process, then the documents of each country, then the update files with their signatures.
 * The helpers return false on failure, most with the reason in an error string, and PrepareSite
 * stops at the first one, leaving on disk what was written so far. Registration goes through
 * AddDoc, which keeps an entry that is already there, so the configured documents must be in the
 * options before the call.
 */
#include "sim/provider/provider_site.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/text_util.h"
#include "sim/provider/provider_certs.h"

// POSIX leaves this declaration to the program; the table writer is started with it and so
// inherits the server's environment.
extern char** environ;

namespace provider {

namespace {

// The provider's files are Windows-1252; characters beyond it become '?'.
std::string ToCp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // Five bits of the lead byte and six of the next: "ä" is C3 A4, so (3 << 6) | 0x24 = 0xE4,
      // which is the same letter in Windows-1252.
      unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      // One '?' stands for the whole character: the continuation bytes (10xxxxxx) are skipped, so
      // the three bytes of "€" give one '?', not three.
      out += '?';
      ++i;
      while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The mode given to open is cut by the umask and ignored for a file that exists already; this
  // sets it exactly in both cases, which the 0600 password file relies on.
  fchmod(fd, mode);
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from what is done; an early end
  // shows below as done < text.size().
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == text.size();
}

// Both strings are UTF-8 and are converted to match the \ansicpg1252 in the header. They are
// inserted as RTF source, so a backslash or brace in them acts as markup.
std::string Rtf(const std::string& title, const std::string& text) {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20{\\b " +
         ToCp1252(title) + "}\\par\\par " + ToCp1252(text) + "\\par}\r\n";
}

bool MakeFaqArchive(const std::string& path, const std::string& lc) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  // The buffer is read at zip_close, before it goes out of scope.
  std::string index =
      "<html><head><title>Norlit Kalvar FAQ</title></head><body><h1>H&auml;ufige Fragen (" + lc +
      ")</h1><p>Wie w&auml;hle ich mich ein? Mit einem Klick auf Verbinden.</p>"
      "</body></html>\r\n";
  zip_source_t* src = zip_source_buffer(z, index.data(), index.size(), 0);
  if (!src || zip_file_add(z, "index.html", src, ZIP_FL_OVERWRITE) < 0) {
    // A successful zip_file_add hands the source to the archive; only when the add failed is it
    // still ours to free.
    if (src) zip_source_free(src);
    zip_discard(z);
    return false;
  }
  return zip_close(z) == 0;
}

// Used when the configuration names no description of its own. The three tariffs are also the
// defaults kalvar-demo-seed stores for its ISDN, modem and DSL accounts, so keep the names in
// step.
const char* const kDemoTimetable = R"(# The demo dial-in table of the local provider server.
[timetable]
version = 01.03.2004 12:00:00
threshold = 45

[entry]
number = 0191011
tariff = ISDN-Flat
priority = 1
order = 1
prefix = nl/
suffix = @isdn
setting = multi=1

[entry]
number = 0191022
tariff = Modem-Minute
priority = 1
order = 2
prefix = nl/
suffix = @analog

[entry]
number = 0
tariff = DSL-Flat
priority = 1
order = 3
prefix = dsl/
suffix = @dsl
)";

// Runs the table writer (argv, never a shell); the password goes through a
// file of the server's own so that it never shows in a process list.
bool BuildTimetable(const ProviderOptions& opts, const std::string& writer, const std::string& desc,
                    const std::string& outDir, std::string& error) {
  std::vector<std::string> args = {writer, "--zip"};
  std::string pwFile = opts.dir + "/site/archive-password";
  if (!opts.archivePassword.empty()) {
    if (!WriteText(pwFile, opts.archivePassword + "\n", 0600)) {
      error = "cannot write " + pwFile;
      return false;
    }
    args.push_back("--password-file");
    args.push_back(pwFile);
  }
  args.push_back(desc);
  args.push_back(outDir);
  // Holds pointers into the strings of args, so it is filled only after the last push_back: a
  // growing vector would move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, so writer must be a path to the program. The null after the
  // last argument ends the list.
  if (posix_spawn(&pid, writer.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    error = "cannot start " + writer;
    return false;
  }
  int status = 0;
  // A signal may interrupt the wait; it is repeated so that the child is reaped and its status is
  // real.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "kalvar-tablewriter failed on " + desc;
    return false;
  }
  return true;
}

// The installer's bytes: the demo installer program when there is one, else a
// short text that stands in for it.
bool InstallerBytes(const ProviderOptions& opts, const std::string& selfDir,
                    const UpdateOffer& offer, std::string& bytes, std::string& error) {
  std::string file =
      opts.updateInstaller.empty() ? selfDir + "/kalvar-demo-installer" : opts.updateInstaller;
  // Only the default location may be absent. An installer named in the configuration that cannot
  // be read is an error further down.
  if (opts.updateInstaller.empty() && access(file.c_str(), R_OK) != 0) {
    bytes = "Norlit Kalvar demo installer, build " + std::to_string(offer.build) + "\n";
    return true;
  }
  constexpr size_t kMax = 64u << 20;
  std::ifstream in(file, std::ios::binary);
  char buf[65536];
  bytes.clear();
  while (in && bytes.size() <= kMax) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and sets eof and fail together, so gcount bytes are
    // appended before the stream is tested again.
    bytes.append(buf, static_cast<size_t>(in.gcount()));
  }
  // A file that did not open never reaches eof and fails here. Exactly 64 MiB (67108864 bytes)
  // still passes, since the loop reads once more and meets the end; one byte more is refused.
  if (!in.eof() || bytes.empty() || bytes.size() > kMax) {
    error = "cannot read the installer " + file;
    return false;
  }
  return true;
}

void AddDoc(ProviderOptions& opts, const std::string& name, const std::string& file) {
  // Documents of the configuration come first and win.
  for (const auto& d : opts.docs)
    if (d.first == name) return;
  // The list is changed in place, and the first entry of a name stays: a second update whose file
  // differs only in case adds no further document.
  opts.docs.emplace_back(name, file);
}

}  // namespace

// Gives one section per tariff, closed by an empty line. The text is joined as UTF-8 and converted
// once at the end, so names and lines must not be converted beforehand.
std::string TariffFileText(const ProviderOptions& opts) {
  std::string text;
  for (const Tariff& t : opts.tariffs) {
    text += "[" + t.productId + "]\r\nKurzbezeichner=" + t.shortName + "\r\n";
    for (const std::string& l : t.lines) text += l + "\r\n";
    text += "\r\n";
  }
  return ToCp1252(text);
}

// Build 12, forced, with file "Setup.exe" gives "build=12", "forceupdate=1" and
// "updatefile=Setup.exe", each ended by CR LF. The file name keeps its case here.
std::string UpdateInfoText(const UpdateOffer& offer) {
  return "build=" + std::to_string(offer.build) + "\r\nforceupdate=" + (offer.force ? "1" : "0") +
         "\r\nupdatefile=" + offer.file + "\r\n";
}

bool PrepareSite(ProviderOptions& opts, const std::string& selfDir, std::string& error) {
  ApplySiteDefaults(opts);
  std::string site = opts.dir + "/site";
  // Parents come before children, as mkdir makes one level only. The results are not tested
  // because the folders exist from the second start on.
  mkdir(opts.dir.c_str(), 0700);
  mkdir(site.c_str(), 0700);
  mkdir((site + "/update").c_str(), 0700);
  mkdir((site + "/timetable").c_str(), 0700);

  // The dial-in table archive, one for every country folder.
  std::string archive;
  std::string writer =
      opts.tableWriter.empty() ? selfDir + "/kalvar-tablewriter" : opts.tableWriter;
  bool haveWriter = access(writer.c_str(), X_OK) == 0;
  // A configured description makes the writer mandatory: if it is missing, the start fails. With
  // neither of them, the site merely goes without timetable.zip.
  if (!opts.timetable.empty() || haveWriter) {
    std::string desc = opts.timetable;
    if (desc.empty()) {
      desc = site + "/timetable.txt";
      if (!WriteText(desc, kDemoTimetable)) {
        error = "cannot write " + desc;
        return false;
      }
    }
    if (!BuildTimetable(opts, writer, desc, site + "/timetable", error)) return false;
    archive = site + "/timetable/timetable.zip";
  } else {
    std::fprintf(stderr, "kalvar-provider: no %s, serving no timetable.zip\n", writer.c_str());
  }

  std::string tarif = TariffFileText(opts);
  for (const std::string& lc : opts.countries) {
    std::string folder = site + "/" + lc;
    mkdir(folder.c_str(), 0700);
    struct {
      const char* name;
      std::string text;
    } docs[] = {
        {"agb.rtf", Rtf("Allgemeine Geschäftsbedingungen",
                        "Die Norlit Internet-Zugänge unterliegen diesen Bedingungen.")},
        {"sign.rtf", Rtf("Anmeldung", "Bitte prüfen Sie Ihre Angaben vor dem Absenden.")},
        {"infos.rtf", Rtf("Informationen", "Norlit wünscht Ihnen viel Freude im Internet.")},
        {"tarif.dat", tarif},
    };
    for (const auto& d : docs) {
      std::string file = folder + "/" + d.name;
      if (!WriteText(file, d.text)) {
        error = "cannot write " + file;
        return false;
      }
      AddDoc(opts, lc + "/" + d.name, file);
    }
    // Made per country because its heading carries the country code, unlike tarif.dat and the
    // timetable, which are the same for all.
    std::string faq = folder + "/faq.zip";
    if (!MakeFaqArchive(faq, lc)) {
      error = "cannot write " + faq;
      return false;
    }
    AddDoc(opts, lc + "/faq.zip", faq);
    if (!archive.empty()) AddDoc(opts, lc + "/timetable.zip", archive);
  }

  // Every installer has its signature beside it ("<file>.sig").
  UpdateSigner signer;
  SignatureMode mode = SignatureMode::good;
  ParseSignatureMode(opts.updateSignature, mode);
  // Runs even when no updates are configured, so a failure here stops the start in that case too.
  if (!signer.Init(opts.dir, error)) return false;
  for (const UpdateOffer& u : opts.updates) {
    std::string info = site + "/update/" + u.app + ".upi";
    std::string installer = site + "/update/" + u.file;
    std::string bytes, signature;
    if (!InstallerBytes(opts, selfDir, u, bytes, error)) return false;
    // The statement names the installer as the information file does; a
    // tampered one states the digest of other bytes.
    std::vector<std::pair<std::string, std::string>> stated = opts.updateStatement;
    if (mode == SignatureMode::tampered) stated.emplace_back("sha256", Sha256Hex(bytes + "\n"));
    // In detached mode the signature covers the installer's bytes themselves; in the other modes
    // it covers a statement made from the file name, bytes, build and the configured extra fields.
    const std::string content = mode == SignatureMode::detached
                                    ? bytes
                                    : UpdateStatementText(u.file, bytes, u.build, stated);
    if (!signer.Sign(content, mode, signature, error)) return false;
    if (!WriteText(info, UpdateInfoText(u)) || !WriteText(installer, bytes) ||
        (mode != SignatureMode::none && !WriteText(installer + ".sig", signature))) {
      error = "cannot write " + info;
      return false;
    }
    AddDoc(opts, "update/" + u.app + ".upi", info);
    // The program asks for the installer by its lower-cased name.
    const std::string lower = AsciiLowerCase(u.file);
    AddDoc(opts, "update/" + lower, installer);
    // Without a signature no ".sig" document is registered, even if an earlier start left such a
    // file in the folder.
    if (mode != SignatureMode::none) AddDoc(opts, "update/" + lower + ".sig", installer + ".sig");
  }
  return true;
}

}  // namespace provider
