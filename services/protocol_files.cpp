#include "services/protocol_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/dialer_settings.h"
#include "foundation/codepage.h"
#include "foundation/http_app.h"
#include "foundation/log_file_thread.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/win_inet_http.h"
#include "platform/ui/ui.h"

namespace {

const TTextDBLookup GetText(85);

// The caption of the provider services' boxes.
std::string Caption() { return GetDBText(84, 29); }

std::string FileNamePart(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The lines of a text: a line ends at CR, LF or CR LF; a last line without an
// end still counts, an empty text has none.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < Text.size()) {
    const size_t end = Text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      lines.push_back(Text.substr(i));
      break;
    }
    lines.push_back(Text.substr(i, end - i));
    i = end + 1;
    if (Text[end] == '\r' && i < Text.size() && Text[i] == '\n') ++i;
  }
  return lines;
}

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void CannotOpen(const std::string& FileName) {
  throw std::runtime_error("Datei " + FileName + " kann nicht geöffnet werden");
}

}  // namespace

std::string LogFileNameOf(const Log_TLogObject* Log) {
  const auto* fileLog = dynamic_cast<const LogF_TFileLog*>(Log);
  return fileLog ? fileLog->FileName : std::string();
}

std::string ReadLogTail(const std::string& FileName, size_t MaxBytes) {
  if (FileName.empty()) CannotOpen(FileName);
  // Non-blocking, so that a pipe standing where a log should be cannot hold
  // the open; it is refused just below.
  TFd fd(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) CannotOpen(FileName);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) CannotOpen(FileName);
  const size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  const bool cut = size > MaxBytes;
  // A cut file is read from one byte before the kept part: that byte tells
  // whether the kept part begins with a whole line.
  off_t offset = cut ? static_cast<off_t>(size - MaxBytes - 1) : 0;
  // The file may grow while it is read (the log is shared): never more than
  // the bound.
  std::string data(cut ? MaxBytes + 1 : size, '\0');
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::pread(fd.get(), data.data() + got, data.size() - got, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("Datei " + FileName + " kann nicht gelesen werden");
    if (n == 0) break;
    got += static_cast<size_t>(n);
    offset += n;
  }
  data.resize(got);
  if (cut && !data.empty()) {
    const char before = data[0];
    data.erase(0, 1);
    size_t from = 0;
    if (before == '\r') {
      // The break between a CR and its LF: the LF still belongs to the line before.
      if (!data.empty() && data[0] == '\n') from = 1;
    } else if (before != '\n') {
      // The kept part starts with the rest of a line whose beginning was dropped.
      const size_t end = data.find_first_of("\r\n");
      if (end != std::string::npos) {
        from = end + 1;
        if (data[end] == '\r' && from < data.size() && data[from] == '\n') ++from;
      }
    }
    data.erase(0, from);
  }
  return data;
}

std::string RejoinLines(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() + Text.size() / 16);
  for (const std::string& line : SplitLines(Text)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string HotlineSubject(const std::string& UserID, const std::string& ReferenceNumber) {
  std::string subject = GetText(5) + " " + UserID + " ReferenzNr: " + ReferenceNumber;
  // The script makes a mail header of it: a line end would start another header.
  std::replace_if(
      subject.begin(), subject.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return subject;
}

std::string HotlineMailText(const std::string& UserID, const std::string& UserText,
                            const std::string& ConnectionLogFile,
                            const std::string& ConnectionLogText, const std::string& SetupLogFile,
                            const std::string& SetupLogText) {
  const std::string br = kHotlineLineBreak;
  const std::string rule(48, '#');
  auto heading = [&](const std::string& file) {
    return rule + br + GetText(6) + " " + FileNamePart(file) + br + rule + br + br;
  };
  std::string t = GetText(5) + " " + UserID + br + br;
  t += RejoinLines(UserText) + br;
  t += br + br + heading(ConnectionLogFile);
  t += RejoinLines(ConnectionLogText) + br + br + br;
  t += heading(SetupLogFile);
  t += RejoinLines(SetupLogText) + br + br + br;
  return t;
}

std::string HotlineFormBody(const std::string& Subject, const std::string& MailText) {
  return "recipient=" + GetText(7) + "&subject=" + HTTPEncode(Subject) +
         "&mailtext=" + HTTPEncode(MailText);
}

TProtocolFiles::TProtocolFiles(Log_TLogObject* ConnectionLog, Log_TLogObject* SetupLog,
                               const TDefaultIni* DefaultIni, std::string UserID)
    : ConnectionLog(ConnectionLog),
      SetupLog(SetupLog),
      DefaultIni(DefaultIni),
      UserID(std::move(UserID)) {}

bool TProtocolFiles::GetTemplateValue(const std::string& Name, std::string& Value) const {
  return DefaultIni && DefaultIni->FelderValue(Name, Value);
}

std::string TProtocolFiles::ExplanationText() const {
  return ExpandFelder(GetText(10), DefaultIni);
}

std::string TProtocolFiles::ViewableLogFile(const Log_TLogObject* Log) {
  const std::string file = LogFileNameOf(Log);
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return "";
  return file;
}

std::string TProtocolFiles::LogTextForView(const std::string& FileName) {
  std::string text;
  for (const std::string& line : SplitLines(FileTextToUtf8(ReadLogTail(FileName)))) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

bool TProtocolFiles::CanSend() const {
  return ConnectionLog && SetupLog && DefaultIni && !DefaultIni->SupportMail.empty();
}

void TProtocolFiles::ReportCannotSend() const {
  UI().MessageBox(0, GetText(0), Caption(), MB_OK | MB_ICONINFORMATION);
}

bool TProtocolFiles::SendLogs(const std::string& ConnectionLogFile, const std::string& SetupLogFile,
                              const std::string& UserText, const std::string& ReferenceNumber) {
  const std::string connectionText = ReadLogTail(ConnectionLogFile);
  const std::string setupText = ReadLogTail(SetupLogFile);

  auto client = std::make_unique<tWinInetHttp>();
  client->Method = "POST";
  client->RequestHeaders.push_back("Content-Type: application/x-www-form-urlencoded");
  // The reply is not read: a body beyond a reply page's size ends the request.
  client->OnProgress = [](tWinInetHttp* Sender) {
    return static_cast<size_t>(std::max(Sender->GetReceivePos(), 0)) <= kMaxHotlineReplyBytes;
  };
  client->SetRequestData(HotlineFormBody(HotlineSubject(UserID, ReferenceNumber),
                                         HotlineMailText(UserID, UserText, ConnectionLogFile,
                                                         connectionText, SetupLogFile, setupText)));
  client->Request(DefaultIni ? DefaultIni->SupportMail : std::string(), false);

  // Only the script's plain acceptance counts; any other status, and every
  // code of the client itself, is a failure.
  const bool sent = client->ResultCode == 200;
  if (sent) {
    WriteLog(ConnectionLog, GetText(4));
    UI().MessageBox(0, GetText(4), Caption(), MB_OK | MB_ICONINFORMATION);
  } else {
    WriteLog(ConnectionLog, GetText(3) + " - " + std::to_string(client->ResultCode) + " - " +
                                client->GetErrorText());
    UI().MessageBox(0, GetText(3), Caption(), MB_OK | MB_ICONEXCLAMATION);
  }
  return sent;
}

bool TProtocolFiles::SendFromDialog(const std::string& UserText,
                                    const std::string& ReferenceNumber) {
  try {
    return SendLogs(LogFileNameOf(ConnectionLog), LogFileNameOf(SetupLog), UserText,
                    ReferenceNumber);
  } catch (const std::exception& E) {
    UI().MessageBox(0, E.what(), Caption(), MB_OK | MB_ICONERROR);
    return false;
  }
}
