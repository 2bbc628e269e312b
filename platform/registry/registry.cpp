/*
 * Keeps a Windows-style registry in an SQLite file and offers it through the Reg functions and the
 * TRegistry class. A store call takes the mutex of the one Store, looks up its handle and runs its
 * SQL between Begin and End; Begin opens the file on demand and lays it out when it is empty.
 * Names are stored as written but matched by their folded upper-case form. A few keys are answered
 * by the running system instead: their value is fetched at opening and lives in the handle.
 * TRegistry adds a current key and a path on top, and turns error codes into false, default values
 * or exceptions.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "platform/shell/shell.h"

namespace {

// ---------------------------------------------------------------------------
// Names: compared without case, the way NT does it (upper-case mapping of
// single characters), and sorted by that upper-case form.

char32_t UpperOf(char32_t c) {
  // Characters outside the ranges below map to themselves. The result is stored in the fold
  // columns, so changing a mapping makes existing names that use it unfindable.
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // 0xF7 is the division sign, which sits among the lower-case letters but has no upper case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // In these runs the upper-case letter has the even code and its lower case the next odd one,
    // so clearing the lowest bit is enough: 0x101 becomes 0x100. The gaps, such as 0x130 and
    // 0x131, hold letters that do not pair this way.
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return c & ~char32_t(1);
    // Here the pairs are the other way round, upper case on odd codes: 0x13A becomes 0x139, and
    // 0x139 stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
  }
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  // Final sigma folds to the same capital as the ordinary sigma 0x3C3, so names that differ only
  // in that letter are equal.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The upper-case form of a UTF-8 name; bytes that are not valid UTF-8 stay as
// they are, so every name has exactly one form.
std::string FoldName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one, such
    // as a stray continuation byte.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (n & 0x3F);
    }
    if (ok && len > 1) {
      // Smallest character for each length. A character written with more bytes than it needs (C0
      // 80 for zero) is refused, as are surrogates and anything above 0x10FFFF.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      // Only this one byte is copied, and decoding starts again at the next, so a valid character
      // after a broken one is still folded.
      out += char(b);
      ++i;
      continue;
    }
    AppendUtf8(out, UpperOf(c));
    i += len;
  }
  return out;
}

// Splits a key path into its parts. A leading separator or an empty part is an
// error; trailing separators are ignored.
LONG SplitKeyPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '\\') --end;
  // An empty path is valid and gives no parts, which means the base key itself; a path of
  // separators alone is an error.
  if (end == 0) return path.empty() ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
  if (path[0] == '\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  while (start <= end) {
    size_t sep = path.find('\\', start);
    // A separator beyond end belongs to the ignored tail. For "A\B\" end is 3, so the parts are
    // "A" and "B".
    if (sep == std::string::npos || sep > end) sep = end;
    if (sep == start) return ERROR_BAD_PATHNAME;
    parts->push_back(path.substr(start, sep - start));
    start = sep + 1;
  }
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Keys that other programs own on Windows: answered from this system, never
// stored. Their values are fetched when the key is opened.

std::string BrowserVersionText() { return "6.0.2900.2180"; }

// One key that is answered from the system: get supplies the text of its single value, and an
// empty value name stands for the key's default value.
struct VirtualKey {
  HKEY root;
  const char* path;
  const char* value;
  std::string (*get)();
};

const VirtualKey kVirtualKeys[] = {
    {HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", &DefaultBrowserCommand},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail", "", &DefaultMailName},
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", &BrowserVersionText},
};

// The result of the split is not checked, so this is meant for well-formed paths such as those in
// the table above.
std::vector<std::string> FoldedParts(const std::string& path) {
  std::vector<std::string> parts;
  SplitKeyPath(path, &parts);
  for (auto& p : parts) p = FoldName(p);
  return parts;
}

// Gives the index into kVirtualKeys, or -1. Root and whole path must match, so the parents of such
// a key are looked up in the store like others. The folded paths are built once and stay in the
// order of the table, because both are read with the same index.
int FindVirtualKey(HKEY root, const std::vector<std::string>& foldedPath) {
  static const std::vector<std::vector<std::string>> paths = [] {
    std::vector<std::vector<std::string>> v;
    for (const auto& k : kVirtualKeys) v.push_back(FoldedParts(k.path));
    return v;
  }();
  for (size_t i = 0; i < paths.size(); ++i)
    if (kVirtualKeys[i].root == root && paths[i] == foldedPath) return int(i);
  return -1;
}

// ---------------------------------------------------------------------------
// The store.

constexpr int kSchemaVersion = 1;
constexpr int kApplicationId = 0x4B4C5652;  // "KLVR"
// Handles count up from here, so 0 is never given out; TRegistry relies on that to mean that no
// key is open.
constexpr HKEY kFirstHandle = 0x100;

// Row numbers of the three root keys; they must match the rows that Store::Prepare inserts. 0
// means that the handle is no root.
int64_t RootId(HKEY key) {
  switch (key) {
    case HKEY_CLASSES_ROOT: return 1;
    case HKEY_CURRENT_USER: return 2;
    case HKEY_LOCAL_MACHINE: return 3;
    default: return 0;
  }
}

// What an open key stands for. It names a row rather than holding it, so the key can be deleted
// while the handle is open; calls check with KeyExists first.
struct KeyHandle {
  HKEY root = 0;
  int64_t id = 0;  // row of the key; 0 for a key answered by this system
  REGSAM access = 0;
  std::vector<std::string> path;  // folded parts below the root
  // Index into kVirtualKeys, or -1 for a key in the store. With an index set, virtualValue holds
  // the text fetched at opening, and later reads through this handle give that same text.
  int virtualKey = -1;
  std::string virtualValue;
};

// The environment variable wins over the configuration folder; set but empty, it counts as unset.
std::string DefaultStorePath() {
  const char* p = getenv("KALVAR_REGISTRY");
  if (p && *p) return p;
  return GetConfigFolder() + "/kalvar/registry.db";
}

// Creates the missing folders of path's parent, each private to the user.
bool MakeParentFolders(const std::string& path) {
  // The search starts after the first character, so the root folder is never created. For
  // "/a/b/registry.db" it makes "/a" and then "/a/b"; a path without a slash needs no folder.
  size_t pos = 0;
  while ((pos = path.find('/', pos + 1)) != std::string::npos) {
    std::string dir = path.substr(0, pos);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The process-wide state: one connection, its prepared statements and the open handles. Apart from
// CloseAtExit the methods take no lock themselves, so the caller must hold mu around them and for
// as long as it uses a KeyHandle pointer it got from Lookup.
class Store {
 public:
  static Store& Get() {
    static Store* s = new Store;  // lives until exit: other threads may still call
    return *s;
  }

  std::mutex mu;

  // The default is worked out once, at first use; a later change of the environment has no effect.
  const std::string& Path() {
    if (!pathKnown_) {
      path_ = DefaultStorePath();
      pathKnown_ = true;
    }
    return path_;
  }

  // Handles name rows of the old file, so they are dropped with it. nextHandle_ keeps counting,
  // which means an old handle is refused instead of hitting a key of the new store. Clearing
  // reported_ lets problems of the new file be reported again.
  void SetPath(const std::string& path) {
    Close();
    path_ = path;
    pathKnown_ = true;
    reported_.clear();
    handles_.clear();
  }

  void SetBusyTimeout(DWORD ms) {
    // Kept as well as applied, because Open has to set it again on every new connection. SQLite
    // takes an int, hence the clamp.
    busyMs_ = ms;
    if (db_) sqlite3_busy_timeout(db_, int(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
  }

  // Win32 code for a failed SQLite call; damaged and unopenable stores are
  // opened afresh at the next call (the file is never touched).
  LONG Fail(int rc, bool write) {
    LONG code;
    const char* what;
    // Extended result codes are switched on, so the low byte is taken to get the basic code:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
      case SQLITE_NOTADB:
      case SQLITE_CORRUPT:
      case SQLITE_ERROR:
      case SQLITE_SCHEMA:
      case SQLITE_FORMAT:
        code = ERROR_BADDB;
        what = "is damaged or is no registry store; it is left as it is";
        break;
      case SQLITE_CANTOPEN:
        code = ERROR_CANTOPEN;
        what = "cannot be opened";
        break;
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        code = write ? ERROR_CANTWRITE : ERROR_CANTREAD;
        what = "is locked by another process";
        break;
      case SQLITE_NOMEM:
        code = ERROR_NOT_ENOUGH_MEMORY;
        what = "ran out of memory";
        break;
      default:
        code = write ? ERROR_CANTWRITE : ERROR_CANTREAD;
        what = write ? "cannot be written" : "cannot be read";
        break;
    }
    // Only marks the connection. Statements of the current call may still be in use and End still
    // needs it, so the closing is left to the next Open.
    if (code == ERROR_BADDB || code == ERROR_CANTOPEN) reopen_ = true;
    Report(code, std::string(what) + " (" + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) + ")");
    return code;
  }

  void Report(LONG code, const std::string& text) {
    // One message per error code until the path changes, so a program that keeps asking a broken
    // store does not flood stderr.
    if (!reported_.insert(code).second) return;
    fprintf(stderr, "kalvar: registry store %s %s\n", Path().c_str(), text.c_str());
  }

  LONG Open(bool write) {
    if (db_ && openedBy_ != getpid()) {
      // A forked child must not use its parent's connection: drop it unclosed.
      db_ = nullptr;
      statements_.clear();
      // Keys opened before the fork are unknown to the child from here on; the root keys need no
      // entry and go on working.
      handles_.clear();
    }
    if (db_ && reopen_) Close();
    if (db_) return ERROR_SUCCESS;
    const std::string& path = Path();
    if (!MakeParentFolders(path)) {
      Report(ERROR_CANTOPEN, std::string("cannot be opened: its folder cannot be created (") +
                                 strerror(errno) + ")");
      return ERROR_CANTOPEN;
    }
    // Creates the file with private rights before SQLite sees it. O_EXCL tells a new file from an
    // existing one, whose rights are handled below.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The umask can take bits away from the mode given to open, so the rights are set once more
      // exactly.
      fchmod(fd, 0600);
      ::close(fd);
    } else {
      struct stat st {};
      // An existing file of this user loses the rights of group and others and keeps the owner's:
      // 0644 becomes 0600. A file of another owner is left alone.
      if (stat(path.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077))
        chmod(path.c_str(), st.st_mode & 0700);
    }
    sqlite3* db = nullptr;
    // Without the create flag, as the file was made above. SQLite's own locking of the connection
    // can be left out because mu already lets in one thread at a time.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Report(ERROR_CANTOPEN, std::string("cannot be opened (") + sqlite3_errstr(rc) + ")");
      // SQLite can hand back a connection even when opening fails, and it has to be released;
      // closing a null one does nothing.
      sqlite3_close(db);
      return ERROR_CANTOPEN;
    }
    db_ = db;
    ++opens_;
    openedBy_ = getpid();
    reopen_ = false;
    static std::once_flag atExit;
    // Open runs again after each reopening, but the exit handler must be registered just once.
    std::call_once(atExit, [] { std::atexit(CloseAtExit); });
    sqlite3_extended_result_codes(db_, 1);
    SetBusyTimeout(busyMs_);
    LONG r = Prepare(write);
    // A store that was refused must not stay connected, or the next Open would return success
    // without checking it again.
    if (r != ERROR_SUCCESS) Close();
    return r;
  }

  // Read and write transactions around one call. A write takes the write lock
  // at once, so that waiting for another writer goes through the busy handler.
  LONG Begin(bool write) {
    LONG r = Open(write);
    if (r != ERROR_SUCCESS) return r;
    // The plain BEGIN gives all reads of one call the same state of the store, even if another
    // process commits between them.
    int rc = Run(write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc != SQLITE_OK) return Fail(rc, write);
    return ERROR_SUCCESS;
  }

  // Commits when result is a success and otherwise rolls back, then passes on the result, or the
  // commit's error in its place. It may follow a failed Begin: with no connection or no open
  // transaction it does nothing.
  LONG End(LONG result, bool write) {
    if (!db_) return result;
    if (result == ERROR_SUCCESS && !sqlite3_get_autocommit(db_)) {
      int rc = Run("COMMIT");
      if (rc != SQLITE_OK) result = Fail(rc, write);
    }
    // Also reached when COMMIT failed and left the transaction open. Without the rollback the next
    // BEGIN on this connection would fail.
    if (!sqlite3_get_autocommit(db_)) Run("ROLLBACK");
    return result;
  }

  // A statement without results, prepared once for the connection (every
  // call begins and ends a transaction: parsing those each time was a good
  // part of a small read).
  int Run(const char* sql) {
    sqlite3_stmt* st = nullptr;
    int rc = Prepared(sql, &st);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st);
    // The reset makes the kept statement usable again. Its own return value is not needed, since
    // rc already holds the error of the step.
    sqlite3_reset(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }

  sqlite3* Db() { return db_; }
  uint64_t Opens() const { return opens_; }

  // Prepared statements, kept for the life of the connection.
  int Prepared(const char* sql, sqlite3_stmt** out) {
    // The lookup compares the pointer, not the text, so sql must be a literal or another string
    // that stays at its address unchanged. A reused buffer would find the statement of its earlier
    // text.
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
      *out = it->second;
      return SQLITE_OK;
    }
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr);
    if (rc == SQLITE_OK) statements_[sql] = *out;
    return rc;
  }

  // Handles of this process.
  KeyHandle* Lookup(HKEY key) {
    // Root keys are always open: their entries are filled in on each lookup, carry full access and
    // an empty path, and never enter handles_.
    if (int64_t id = RootId(key)) {
      static KeyHandle roots[3];
      KeyHandle& h = roots[id - 1];
      h.root = key;
      h.id = id;
      h.access = KEY_ALL_ACCESS;
      return &h;
    }
    auto it = handles_.find(key);
    return it == handles_.end() ? nullptr : &it->second;
  }

  HKEY Add(KeyHandle h) {
    // Numbers are not used again within the process, so a closed handle stays invalid instead of
    // meaning a newer key.
    HKEY key = nextHandle_;
    nextHandle_ += 4;
    handles_[key] = std::move(h);
    return key;
  }

  bool Remove(HKEY key) { return handles_.erase(key) > 0; }

 private:
  LONG Prepare(bool write);

  // Until its last connection closes, the store keeps recent writes only in
  // its write-ahead log beside the file; the close copies them into the file
  // (a passive checkpoint first, for when other processes still have it
  // open). A call still running in another thread is waited for a little; a
  // forked child leaves its parent's connection alone.
  static void CloseAtExit() {
    Store& s = Get();
    std::unique_lock<std::mutex> lock(s.mu, std::defer_lock);
    // At most 200 tries 10 ms apart, about two seconds. If the lock is still held then, the
    // connection is left as it is rather than blocking the exit.
    for (int i = 0; i < 200 && !lock.try_lock(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!lock.owns_lock() || !s.db_ || s.openedBy_ != getpid()) return;
    sqlite3_wal_checkpoint_v2(s.db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    s.Close();
  }

  void Close() {
    // Statements go first: sqlite3_close refuses to close a connection that still has some, and
    // the pointers in the map would be useless afterwards.
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  std::string path_;
  bool pathKnown_ = false;
  sqlite3* db_ = nullptr;
  // The process that opened db_; a different getpid() shows that this is a forked child.
  pid_t openedBy_ = 0;
  uint64_t opens_ = 0;
  bool reopen_ = false;
  DWORD busyMs_ = 10000;
  std::set<LONG> reported_;
  // Keyed by the address of the SQL text, see Prepared.
  std::map<const char*, sqlite3_stmt*> statements_;
  std::map<HKEY, KeyHandle> handles_;
  HKEY nextHandle_ = kFirstHandle;
};

// One use of a kept statement; reset when done.
class Statement {
 public:
  // A failure to prepare is kept in rc_ and handed through Bind and Step, so callers check just
  // the result of Step. Two live objects with the same SQL would share one statement and disturb
  // each other.
  Statement(Store& s, const char* sql) { rc_ = s.Prepared(sql, &st_); }
  // Must run before End, which is why callers put the object into an inner block: a statement
  // still on a row would remain active during the commit. Clearing the bindings frees the copies
  // of names and data.
  ~Statement() {
    if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int rc() const { return rc_; }
  Statement& Bind(int i, int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of FoldName
    // can be passed. The length is explicit, so a zero byte does not end the name.
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const void* data, size_t size) {
    // A null pointer would be bound as NULL, which the data column forbids. An empty value
    // therefore points at this byte with length 0.
    static const char kEmpty = 0;
    if (rc_ == SQLITE_OK)
      rc_ = sqlite3_bind_blob(st_, i, size ? data : &kEmpty, int(size), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    // An error from preparing or binding is returned as it is, without touching the statement,
    // which may be null.
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return rc_;
    rc_ = sqlite3_step(st_);
    return rc_;
  }
  int64_t Int(int col) { return sqlite3_column_int64(st_, col); }
  std::string Text(int col) {
    // The text is fetched before its length, as the fetch may convert the value and the length
    // then refers to the converted form.
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  std::vector<uint8_t> Blob(int col) {
    const uint8_t* b = static_cast<const uint8_t*>(sqlite3_column_blob(st_, col));
    // SQLite gives a null pointer for an empty blob as well, so a stored empty value comes back as
    // an empty vector.
    return b ? std::vector<uint8_t>(b, b + sqlite3_column_bytes(st_, col)) : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Checks the store's format, or lays it out in an empty file. A file that holds
// anything else is refused, never changed.
LONG Store::Prepare(bool write) {
  // Reads the format number and the count of schema objects in one statement, so both describe the
  // same moment. A fresh file gives 0 and 0. As the first real read, it is also where a file that
  // is no database shows itself.
  auto version = [&](int* v, int* objects) {
    sqlite3_stmt* st = nullptr;
    int r = sqlite3_prepare_v2(db_,
                               "SELECT (SELECT user_version FROM pragma_user_version),"
                               " (SELECT count(*) FROM sqlite_master)",
                               -1, &st, nullptr);
    if (r == SQLITE_OK) {
      r = sqlite3_step(st);
      if (r == SQLITE_ROW) {
        *v = sqlite3_column_int(st, 0);
        *objects = sqlite3_column_int(st, 1);
        r = SQLITE_OK;
      }
    }
    sqlite3_finalize(st);
    return r;
  };
  // Readers and one writer at a time share the store; a process that could
  // not switch the journal mode still works with the rollback journal.
  auto share = [&] {
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  };
  int v = 0, objects = 0;
  int rc = version(&v, &objects);
  if (rc != SQLITE_OK) return Fail(rc, write);
  if (v == kSchemaVersion) {
    share();
    return ERROR_SUCCESS;
  }
  // A foreign database is recognised by a format number of its own or, with number 0, by having
  // any table at all.
  if (v != 0 || objects != 0) {
    Report(ERROR_BADDB, "is no registry store of this program; it is left as it is");
    reopen_ = true;
    return ERROR_BADDB;
  }
  // Run directly and not through Begin, which would call Open and come back here. The write lock
  // keeps two processes from laying out the same file at once.
  rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(rc, true);
  rc = version(&v, &objects);  // another process may have laid it out meanwhile
  if (rc == SQLITE_OK && v == 0 && objects == 0) {
    // The root rows carry the numbers of RootId, and their parent 0 is no row. AUTOINCREMENT never
    // gives a number out again, so a handle to a deleted key cannot come to mean a newer one. The
    // format number is written in the same transaction as the tables, so no other process sees one
    // without the other.
    std::string sql =
        "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
        " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
        "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
        " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
        " UNIQUE(key, fold));"
        "INSERT INTO keys(id, parent, name, fold) VALUES"
        " (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
        " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
        " (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');"
        "PRAGMA application_id=" +
        std::to_string(kApplicationId) +
        ";"
        "PRAGMA user_version=" +
        std::to_string(kSchemaVersion) + ";";
    rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  } else if (rc == SQLITE_OK && v != kSchemaVersion) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    Report(ERROR_BADDB, "is no registry store of this program; it is left as it is");
    reopen_ = true;
    return ERROR_BADDB;
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // Fail reads the connection's error text, which the rollback would replace, so it comes first.
    LONG r = Fail(rc, true);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return r;
  }
  // Comes after the commit because SQLite cannot switch to WAL inside a transaction.
  share();
  return ERROR_SUCCESS;
}

// --- queries inside a transaction; each returns a Win32 code ---

LONG StepError(Store& s, int rc, bool write) { return s.Fail(rc, write); }

// A handle stays valid in this process after its key was deleted, by this or another process.
// Calls ask here first, so that the caller gets ERROR_KEY_DELETED instead of a plain "not found"
// or an empty list.
LONG KeyExists(Store& s, int64_t id, bool write) {
  Statement st(s, "SELECT 1 FROM keys WHERE id = ?");
  int rc = st.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return StepError(s, rc, write);
}

// The child of parent with the given folded name, 0 in *id when missing.
LONG FindChild(Store& s, int64_t parent, const std::string& fold, int64_t* id, bool write) {
  // The pair of parent and fold is unique in the table, so there is at most one row.
  Statement st(s, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
  int rc = st.Bind(1, parent).Bind(2, fold).Step();
  *id = 0;
  if (rc == SQLITE_ROW)
    *id = st.Int(0);
  else if (rc != SQLITE_DONE)
    return StepError(s, rc, write);
  return ERROR_SUCCESS;
}

// Stores the name as the caller wrote it beside its folded form. The parent must exist and the
// child must be missing, both checked in the same write transaction.
LONG CreateChild(Store& s, int64_t parent, const std::string& name, int64_t* id) {
  Statement st(s, "INSERT INTO keys(parent, name, fold) VALUES (?, ?, ?)");
  int rc = st.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Step();
  if (rc != SQLITE_DONE) return StepError(s, rc, true);
  *id = sqlite3_last_insert_rowid(s.Db());
  return ERROR_SUCCESS;
}

// Walks the parts below base; *id is 0 when a part is missing.
LONG Resolve(Store& s, int64_t base, const std::vector<std::string>& parts, int64_t* id,
             bool write) {
  // Without parts the result is base itself; whether base still exists is for the caller to check.
  int64_t cur = base;
  for (const auto& p : parts) {
    LONG r = FindChild(s, cur, FoldName(p), &cur, write);
    if (r != ERROR_SUCCESS) return r;
    if (cur == 0) break;
  }
  *id = cur;
  return ERROR_SUCCESS;
}

// Deletes the values of the key and of everything below it, then the keys; with withKey false the
// key's own row stays, though its values go too. Needs an open write transaction, so that a
// failure in the second step undoes the first.
LONG DeleteSubtree(Store& s, int64_t id, bool withKey) {
  static const char* kValues =
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent "
      "= sub.id)"
      " DELETE FROM vals WHERE key IN sub";
  static const char* kKeys =
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent "
      "= sub.id)"
      " DELETE FROM keys WHERE id IN sub AND (?2 OR id <> ?1)";
  {
    // The values go first: the walk follows the parent column of keys, and once those rows are
    // gone the subtree can no longer be found.
    Statement st(s, kValues);
    int rc = st.Bind(1, id).Step();
    if (rc != SQLITE_DONE) return StepError(s, rc, true);
  }
  Statement st(s, kKeys);
  int rc = st.Bind(1, id).Bind(2, int64_t(withKey)).Step();
  if (rc != SQLITE_DONE) return StepError(s, rc, true);
  return ERROR_SUCCESS;
}

// Common checks of a handle for a value or enumeration call.
LONG Use(Store& s, HKEY key, REGSAM need, KeyHandle** out) {
  KeyHandle* h = s.Lookup(key);
  if (!h) return ERROR_INVALID_HANDLE;
  // All needed rights must be present, not just one of them: a handle opened with KEY_READ fails
  // here for KEY_SET_VALUE.
  if ((h->access & need) != need) return ERROR_ACCESS_DENIED;
  *out = h;
  return ERROR_SUCCESS;
}

// The terminating zero belongs to the data, as it does for strings that TRegistry writes: "abc"
// gives 4 bytes.
std::vector<uint8_t> TextBytes(const std::string& text) {
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

// For handles with virtualKey set only, as it is used as an index without a check.
bool IsVirtualValue(const KeyHandle& h, const std::string& name) {
  return FoldName(name) == FoldName(kVirtualKeys[h.virtualKey].value);
}

// Opens or creates a key; the shared part of RegOpenKeyEx and RegCreateKeyEx.
LONG OpenOrCreate(HKEY base, const std::string& subKey, REGSAM access, bool create, HKEY* result,
                  DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  std::vector<std::string> parts;
  LONG r = SplitKeyPath(subKey, &parts);
  if (r != ERROR_SUCCESS) return r;
  Store& s = Store::Get();
  std::unique_lock<std::mutex> lock(s.mu);
  KeyHandle* b = s.Lookup(base);
  if (!b) return ERROR_INVALID_HANDLE;
  KeyHandle h;
  h.root = b->root;
  // The rights are recorded as asked for; later calls through this handle are measured against
  // them.
  h.access = access;
  // The full path from the root is kept so that a system-answered key is recognised when reached
  // in steps, for example "http\shell" first and "open\command" below it.
  h.path = b->path;
  for (const auto& p : parts) h.path.push_back(FoldName(p));
  if (b->virtualKey >= 0) {
    // An empty sub-key gives a second handle to the same key with the value already fetched. Below
    // such a key there is nothing to find and nothing may be created.
    if (parts.empty()) {
      h.virtualKey = b->virtualKey;
      h.virtualValue = b->virtualValue;
      *result = s.Add(std::move(h));
      if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
    return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  }
  int v = FindVirtualKey(h.root, h.path);
  if (v >= 0) {
    // Asking the desktop may take a while: other callers need not wait.
    lock.unlock();
    // While the lock is released another thread may close the base key, so b must not be used from
    // here on; h already holds all that is needed.
    std::string value = kVirtualKeys[v].get();
    lock.lock();
    // An empty answer means that the system has no such setting, so the key counts as missing. It
    // cannot be created either, since these keys are never stored.
    if (value.empty()) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    h.virtualKey = v;
    h.virtualValue = value;
    *result = s.Add(std::move(h));
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  // Most opens find the key: look without the write lock first.
  int64_t id = 0;
  r = s.Begin(false);
  if (r == ERROR_SUCCESS) {
    // The base is checked first, so that a deleted base is reported as such and not as a missing
    // sub-key.
    r = KeyExists(s, b->id, false);
    if (r == ERROR_SUCCESS) r = Resolve(s, b->id, parts, &id, false);
  }
  r = s.End(r, false);
  if (r != ERROR_SUCCESS) return r;
  DWORD disp = REG_OPENED_EXISTING_KEY;
  if (id == 0) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    // The right to create is asked for only when a part is really missing; a create call that
    // finds the key works without it.
    if (!(b->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    r = s.Begin(true);
    if (r == ERROR_SUCCESS) {
      r = KeyExists(s, b->id, true);
      int64_t cur = b->id;
      // Every part is looked up again, as another process may have created some between the two
      // transactions. Missing ones are added on the way down, and if one fails End rolls back the
      // whole chain, leaving no half path.
      for (size_t i = 0; r == ERROR_SUCCESS && i < parts.size(); ++i) {
        int64_t next = 0;
        r = FindChild(s, cur, FoldName(parts[i]), &next, true);
        if (r == ERROR_SUCCESS && next == 0) {
          r = CreateChild(s, cur, parts[i], &next);
          // The last part alone decides what is reported. For "A\B\C" with "A" present, creating
          // "B" changes nothing and creating "C" sets the new-key result.
          if (i + 1 == parts.size()) disp = REG_CREATED_NEW_KEY;
        }
        cur = next;
      }
      id = cur;
    }
    r = s.End(r, true);
    if (r != ERROR_SUCCESS) return r;
  }
  h.id = id;
  *result = s.Add(std::move(h));
  if (disposition) *disposition = disp;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyEx(HKEY root, const std::string& subKey, REGSAM access, HKEY* result,
                    DWORD* disposition) {
  return OpenOrCreate(root, subKey, access, true, result, disposition);
}

LONG RegOpenKeyEx(HKEY root, const std::string& subKey, REGSAM access, HKEY* result) {
  return OpenOrCreate(root, subKey, access, false, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  // Root keys are not in the table and closing one is a harmless success, so callers need not tell
  // them apart.
  if (RootId(key)) return ERROR_SUCCESS;
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const void* data,
                   DWORD size) {
  if (!data && size > 0) return ERROR_INVALID_PARAMETER;
  // Readers fetch a REG_DWORD as exactly four bytes, so another size is refused before it is
  // stored.
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  KeyHandle* h = nullptr;
  LONG r = Use(s, key, KEY_SET_VALUE, &h);
  if (r != ERROR_SUCCESS) return r;
  if (h->virtualKey >= 0) return ERROR_ACCESS_DENIED;
  // Copied before Begin, because opening the store in a forked child empties the handle table and
  // h would then point to nothing.
  int64_t id = h->id;
  r = s.Begin(true);
  if (r == ERROR_SUCCESS) r = KeyExists(s, id, true);
  if (r == ERROR_SUCCESS) {
    // An existing value keeps its name and its place in the enumeration.
    Statement st(
        s,
        "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    int rc = st.Bind(1, id)
                 .Bind(2, valueName)
                 .Bind(3, FoldName(valueName))
                 .Bind(4, int64_t(type))
                 .BindBlob(5, data, size)
                 .Step();
    if (rc != SQLITE_DONE) r = StepError(s, rc, true);
  }
  // Reached after a failed Begin as well; End then just returns the error.
  return s.End(r, true);
}

// With a null data pointer this only reports type and size, so callers can ask first and allocate
// then. All output is written after the transaction has ended, and a failed lookup leaves the
// caller's variables as they were.
LONG RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, void* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  KeyHandle* h = nullptr;
  LONG r = Use(s, key, KEY_QUERY_VALUE, &h);
  if (r != ERROR_SUCCESS) return r;
  DWORD storedType = REG_NONE;
  std::vector<uint8_t> bytes;
  if (h->virtualKey >= 0) {
    if (!IsVirtualValue(*h, valueName)) return ERROR_FILE_NOT_FOUND;
    storedType = REG_SZ;
    bytes = TextBytes(h->virtualValue);
  } else {
    int64_t id = h->id;
    r = s.Begin(false);
    if (r == ERROR_SUCCESS) r = KeyExists(s, id, false);
    if (r == ERROR_SUCCESS) {
      Statement st(s, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
      int rc = st.Bind(1, id).Bind(2, FoldName(valueName)).Step();
      if (rc == SQLITE_ROW) {
        storedType = DWORD(st.Int(0));
        bytes = st.Blob(1);
      } else {
        r = rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : StepError(s, rc, false);
      }
    }
    r = s.End(r, false);
    if (r != ERROR_SUCCESS) return r;
  }
  if (type) *type = storedType;
  if (!size) return ERROR_SUCCESS;
  DWORD room = *size;
  *size = DWORD(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY key, const std::string& valueName) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  KeyHandle* h = nullptr;
  LONG r = Use(s, key, KEY_SET_VALUE, &h);
  if (r != ERROR_SUCCESS) return r;
  if (h->virtualKey >= 0)
    return IsVirtualValue(*h, valueName) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  int64_t id = h->id;
  r = s.Begin(true);
  if (r == ERROR_SUCCESS) r = KeyExists(s, id, true);
  if (r == ERROR_SUCCESS) {
    Statement st(s, "DELETE FROM vals WHERE key = ? AND fold = ?");
    int rc = st.Bind(1, id).Bind(2, FoldName(valueName)).Step();
    // Deleting a value that is not there also ends with SQLITE_DONE, so the number of changed rows
    // has to tell the two apart.
    if (rc != SQLITE_DONE)
      r = StepError(s, rc, true);
    else if (sqlite3_changes(s.Db()) == 0)
      r = ERROR_FILE_NOT_FOUND;
  }
  return s.End(r, true);
}

namespace {

// The key below base named by subKey, for the delete calls: its row, or an
// error (not found, a key that belongs to another program, a root).
LONG DeleteTarget(Store& s, HKEY base, const std::string& subKey, bool allowSelf, int64_t* id,
                  KeyHandle** baseHandle) {
  // Runs inside the caller's write transaction, so that what it finds cannot change before the
  // delete.
  std::vector<std::string> parts;
  LONG r = SplitKeyPath(subKey, &parts);
  if (r != ERROR_SUCCESS) return r;
  KeyHandle* b = s.Lookup(base);
  if (!b) return ERROR_INVALID_HANDLE;
  *baseHandle = b;
  if (b->virtualKey >= 0) return parts.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  std::vector<std::string> full = b->path;
  for (const auto& p : parts) full.push_back(FoldName(p));
  // Catches a system-answered key named by its path, without a handle to it.
  if (FindVirtualKey(b->root, full) >= 0) return ERROR_ACCESS_DENIED;
  // A root key itself cannot be removed. With allowSelf the caller only wants it emptied, which is
  // permitted.
  if (parts.empty() && !allowSelf && RootId(base)) return ERROR_ACCESS_DENIED;
  r = KeyExists(s, b->id, true);
  if (r == ERROR_SUCCESS) r = Resolve(s, b->id, parts, id, true);
  if (r == ERROR_SUCCESS && *id == 0) r = ERROR_FILE_NOT_FOUND;
  return r;
}

}  // namespace

// Removes one key with its values, but only if no key lies below it. The check and the delete
// share one write transaction, so no other process can add a sub-key in between.
LONG RegDeleteKey(HKEY key, const std::string& subKey) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  LONG r = s.Begin(true);
  if (r != ERROR_SUCCESS) return r;
  int64_t id = 0;
  KeyHandle* b = nullptr;
  r = DeleteTarget(s, key, subKey, false, &id, &b);
  if (r == ERROR_SUCCESS) {
    Statement st(s, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    int rc = st.Bind(1, id).Step();
    if (rc == SQLITE_ROW)
      r = ERROR_ACCESS_DENIED;
    else if (rc != SQLITE_DONE)
      r = StepError(s, rc, true);
  }
  // No sub-keys are left at this point, so the subtree is just the key and its values.
  if (r == ERROR_SUCCESS) r = DeleteSubtree(s, id, true);
  return s.End(r, true);
}

// Unlike RegDeleteKey this takes all keys below along. It either removes everything or, after an
// error, nothing.
LONG RegDeleteTree(HKEY key, const std::string& subKey) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  LONG r = s.Begin(true);
  if (r != ERROR_SUCCESS) return r;
  int64_t id = 0;
  KeyHandle* b = nullptr;
  r = DeleteTarget(s, key, subKey, true, &id, &b);
  // Without a sub-key the key itself stays and only its contents go.
  if (r == ERROR_SUCCESS) r = DeleteSubtree(s, id, id != b->id);
  return s.End(r, true);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name) {
  if (!name) return ERROR_INVALID_PARAMETER;
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  KeyHandle* h = nullptr;
  LONG r = Use(s, key, KEY_ENUMERATE_SUB_KEYS, &h);
  if (r != ERROR_SUCCESS) return r;
  if (h->virtualKey >= 0) return ERROR_NO_MORE_ITEMS;
  int64_t id = h->id;
  r = s.Begin(false);
  if (r == ERROR_SUCCESS) r = KeyExists(s, id, false);
  if (r == ERROR_SUCCESS) {
    // The index is a position in the list sorted by folded name, counted anew at each call. If the
    // key at index 0 is deleted, the next one moves to 0, so a loop that deletes while counting up
    // would skip keys.
    Statement st(s, "SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
    int rc = st.Bind(1, id).Bind(2, int64_t(index)).Step();
    if (rc == SQLITE_ROW)
      *name = st.Text(0);
    else
      r = rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : StepError(s, rc, false);
  }
  return s.End(r, false);
}

LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type,
                  std::vector<uint8_t>* data) {
  if (!name) return ERROR_INVALID_PARAMETER;
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  KeyHandle* h = nullptr;
  LONG r = Use(s, key, KEY_QUERY_VALUE, &h);
  if (r != ERROR_SUCCESS) return r;
  if (h->virtualKey >= 0) {
    // A system-answered key has exactly one value, at index 0.
    if (index != 0) return ERROR_NO_MORE_ITEMS;
    *name = kVirtualKeys[h->virtualKey].value;
    if (type) *type = REG_SZ;
    if (data) *data = TextBytes(h->virtualValue);
    return ERROR_SUCCESS;
  }
  int64_t id = h->id;
  r = s.Begin(false);
  if (r == ERROR_SUCCESS) r = KeyExists(s, id, false);
  if (r == ERROR_SUCCESS) {
    // Values come in the order in which they were first written, not by name; overwriting one
    // keeps its row and so its place.
    Statement st(s, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    int rc = st.Bind(1, id).Bind(2, int64_t(index)).Step();
    if (rc == SQLITE_ROW) {
      *name = st.Text(0);
      if (type) *type = DWORD(st.Int(1));
      if (data) *data = st.Blob(2);
    } else {
      r = rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : StepError(s, rc, false);
    }
  }
  return s.End(r, false);
}

LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  // Looks the handle up without asking for any right, so the counts are available through every
  // open handle.
  KeyHandle* h = s.Lookup(key);
  if (!h) return ERROR_INVALID_HANDLE;
  if (h->virtualKey >= 0) {
    if (subKeys) *subKeys = 0;
    if (values) *values = 1;
    return ERROR_SUCCESS;
  }
  int64_t id = h->id;
  LONG r = s.Begin(false);
  if (r == ERROR_SUCCESS) r = KeyExists(s, id, false);
  if (r == ERROR_SUCCESS) {
    Statement st(s,
                 "SELECT (SELECT count(*) FROM keys WHERE parent = ?1),"
                 " (SELECT count(*) FROM vals WHERE key = ?1)");
    int rc = st.Bind(1, id).Step();
    if (rc == SQLITE_ROW) {
      if (subKeys) *subKeys = DWORD(st.Int(0));
      if (values) *values = DWORD(st.Int(1));
    } else {
      r = StepError(s, rc, false);
    }
  }
  return s.End(r, false);
}

std::string RegGetStorePath() {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.Path();
}

// Every key handle open in this process becomes invalid; the root keys then lead into the new
// file.
void RegSetStorePath(const std::string& path) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  s.SetPath(path);
}

void RegSetBusyTimeout(DWORD ms) {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  s.SetBusyTimeout(ms);
}

// Counts the connections SQLite has opened, including one whose file was then refused as no
// registry store.
uint64_t RegStoreOpens() {
  Store& s = Store::Get();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.Opens();
}

// ---------------------------------------------------------------------------
// TRegistry

namespace {

// An empty name is relative, so it means the current key and not the root.
bool IsRelative(const std::string& key) { return key.empty() || key[0] != '\\'; }

std::string Quoted(const char* format, const std::string& name) {
  std::string text = format;
  // Only the first placeholder is replaced and the text never goes through printf, so a percent
  // sign in a key name does no harm.
  size_t pos = text.find("%s");
  if (pos != std::string::npos) text.replace(pos, 2, name);
  return text;
}

[[noreturn]] void ReadError(const std::string& name) {
  throw ERegistryException(Quoted("Ungültiger Datentyp für '%s'", name));
}

TRegDataType DataTypeOf(DWORD type) {
  switch (type) {
    case REG_SZ: return TRegDataType::rdString;
    case REG_EXPAND_SZ: return TRegDataType::rdExpandString;
    case REG_DWORD: return TRegDataType::rdInteger;
    case REG_BINARY: return TRegDataType::rdBinary;
    // Other types are reported as unknown, which is no error in itself: ReadBinaryData accepts
    // them.
    default: return TRegDataType::rdUnknown;
  }
}

}  // namespace

TRegistry::TRegistry(REGSAM access) : Access(access) {}

TRegistry::~TRegistry() { CloseKey(); }

// A relative name starts at RootKey too as long as no key is open.
HKEY TRegistry::BaseKey(bool relative) const {
  return (current_ == 0 || !relative) ? RootKey : current_;
}

// Takes over the new handle and closes the old one. Callers open the new key first, so a failed
// open leaves the current key in place.
void TRegistry::ChangeKey(HKEY key, const std::string& path) {
  CloseKey();
  current_ = key;
  currentPath_ = path;
}

void TRegistry::CloseKey() {
  if (current_ != 0) RegCloseKey(current_);
  current_ = 0;
  currentPath_.clear();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string s = key;
  bool relative = IsRelative(s);
  // Just one leading backslash is removed: "\Software\X" becomes "Software\X" below RootKey. A
  // second one would remain and be refused as a bad path.
  if (!relative) s.erase(0, 1);
  HKEY temp = 0;
  // An empty name is always opened, never created, as it stands for a key that should already be
  // there.
  LONG r = (!canCreate || s.empty()) ? RegOpenKeyEx(BaseKey(relative), s, Access, &temp)
                                     : RegCreateKeyEx(BaseKey(relative), s, Access, &temp);
  if (r != ERROR_SUCCESS) return false;
  // A relative open extends the remembered path: "X" below "Software" gives "Software\X".
  if (current_ != 0 && relative) s = currentPath_ + "\\" + s;
  ChangeKey(temp, s);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  std::string s = key;
  bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  HKEY temp = 0;
  if (RegOpenKeyEx(BaseKey(relative), s, KEY_READ, &temp) != ERROR_SUCCESS) return false;
  // Changed after success only. From then on OpenKey asks for read access as well, until Access is
  // set again.
  Access = KEY_READ;
  if (current_ != 0 && relative) s = currentPath_ + "\\" + s;
  ChangeKey(temp, s);
  return true;
}

// Makes the key without moving to it: the handle is closed at once and the current key stays. A
// key that already exists is a success, and failure is an exception, not false.
bool TRegistry::CreateKey(const std::string& key) {
  std::string s = key;
  bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  HKEY temp = 0;
  if (RegCreateKeyEx(BaseKey(relative), s, KEY_ALL_ACCESS, &temp) != ERROR_SUCCESS)
    throw ERegistryException(Quoted("Schlüssel %s konnte nicht erzeugt werden", key));
  RegCloseKey(temp);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::string s = key;
  bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  // An empty name would empty the open key or the whole root.
  if (s.find_first_not_of('\\') == std::string::npos) return false;
  // Goes through RegDeleteTree, so sub-keys are deleted along with the key.
  return RegDeleteTree(BaseKey(relative), s) == ERROR_SUCCESS;
}

// Tries to open the key, so false can also mean that the store could not be read.
bool TRegistry::KeyExists(const std::string& key) {
  std::string s = key;
  bool relative = IsRelative(s);
  if (!relative) s.erase(0, 1);
  HKEY temp = 0;
  if (RegOpenKeyEx(BaseKey(relative), s, KEY_READ, &temp) != ERROR_SUCCESS) return false;
  RegCloseKey(temp);
  return true;
}

// With no key open current_ is 0, which is no valid handle, so the answer is false.
bool TRegistry::ValueExists(const std::string& name) {
  return RegQueryValueEx(current_, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& name) {
  return RegDeleteValue(current_, name) == ERROR_SUCCESS;
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  DWORD type = REG_NONE;
  if (RegQueryValueEx(current_, name, &type, nullptr, nullptr) != ERROR_SUCCESS)
    return TRegDataType::rdUnknown;
  return DataTypeOf(type);
}

// The size in bytes, or -1 when the value cannot be read; an empty value gives 0. For a string the
// terminating zero is included.
int TRegistry::GetDataSize(const std::string& name) {
  DWORD size = 0;
  if (RegQueryValueEx(current_, name, nullptr, nullptr, &size) != ERROR_SUCCESS) return -1;
  return int(size);
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  std::string name;
  // Stops at the first code other than success, so an error part way gives the names read so far.
  for (DWORD i = 0; RegEnumKeyEx(current_, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  std::string name;
  for (DWORD i = 0; RegEnumValue(current_, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

bool TRegistry::HasSubKeys() {
  DWORD subKeys = 0;
  return RegQueryInfoKey(current_, &subKeys, nullptr) == ERROR_SUCCESS && subKeys > 0;
}

// Throws when the value is missing and also when it does not fit, because RegQueryValueEx then
// returns ERROR_MORE_DATA. The result is the number of bytes actually stored.
DWORD TRegistry::GetData(const std::string& name, void* buffer, DWORD size, DWORD* type) {
  DWORD len = size;
  if (RegQueryValueEx(current_, name, type, buffer, &len) != ERROR_SUCCESS)
    throw ERegistryException(Quoted("Fehler beim Lesen der Daten für '%s'", name));
  return len;
}

void TRegistry::PutData(const std::string& name, const void* buffer, DWORD size, DWORD type) {
  if (RegSetValueEx(current_, name, type, buffer, size) != ERROR_SUCCESS)
    throw ERegistryException(Quoted("Fehler beim Schreiben der Daten für '%s'", name));
}

std::string TRegistry::ReadString(const std::string& name) {
  int len = GetDataSize(name);
  // A missing or empty value reads as an empty string, while the numeric readers throw for a
  // missing one.
  if (len <= 0) return std::string();
  std::string text(size_t(len), '\0');
  DWORD type = REG_NONE;
  DWORD got = GetData(name, text.data(), DWORD(len), &type);
  if (type != REG_SZ && type != REG_EXPAND_SZ) ReadError(name);
  // The value may have changed since its size was asked: a shorter one is trimmed here, a longer
  // one has already made GetData throw.
  text.resize(got);
  // Cuts at the terminating zero, so a stored "abc" of 4 bytes comes back with length 3. Text
  // without a zero is kept whole.
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

int32_t TRegistry::ReadInteger(const std::string& name) {
  int32_t value = 0;
  DWORD type = REG_NONE;
  GetData(name, &value, sizeof value, &type);
  // The size alone does not prove the type: the string "abc" also takes 4 bytes and would pass
  // GetData.
  if (type != REG_DWORD) ReadError(name);
  return value;
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const std::string& name) {
  double value = 0;
  DWORD type = REG_NONE;
  DWORD len = GetData(name, &value, sizeof value, &type);
  // A double is stored as 8 raw bytes of type REG_BINARY, so type and length must both fit; a
  // shorter value would have filled only part of the variable.
  if (type != REG_BINARY || len != sizeof value) ReadError(name);
  return value;
}

double TRegistry::ReadDateTime(const std::string& name) { return ReadFloat(name); }

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int size) {
  DWORD type = REG_NONE;
  DWORD len = 0;
  if (RegQueryValueEx(current_, name, &type, nullptr, &len) != ERROR_SUCCESS) return 0;
  TRegDataType rd = DataTypeOf(type);
  // Text and numbers are refused, as is a value larger than the buffer. The comparison is done in
  // 64 bits, so a length beyond the range of int does not turn negative and pass.
  if ((rd != TRegDataType::rdBinary && rd != TRegDataType::rdUnknown) || int64_t(len) > size)
    ReadError(name);
  // Passes the length found above and not the buffer size, so a value that has grown since makes
  // GetData throw.
  return int(GetData(name, buffer, len, &type));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // One byte more than the text, to store the terminating zero: "abc" is written as 4 bytes.
  PutData(name, value.c_str(), DWORD(value.size() + 1), REG_SZ);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  PutData(name, value.c_str(), DWORD(value.size() + 1), REG_EXPAND_SZ);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  PutData(name, &value, sizeof value, REG_DWORD);
}

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  PutData(name, &value, sizeof value, REG_BINARY);
}

void TRegistry::WriteDateTime(const std::string& name, double value) { WriteFloat(name, value); }

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
  // Converted to DWORD, -1 would become 4294967295 bytes to read from the buffer, so negative
  // sizes stop here. Size 0 stores an empty value, even with a null buffer.
  if (size < 0) throw ERegistryException(Quoted("Fehler beim Schreiben der Daten für '%s'", name));
  PutData(name, buffer, DWORD(size), REG_BINARY);
}
