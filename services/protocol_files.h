// The protocol files page's logic: viewing the two logs and sending both to
// the provider's hotline as a form post to the mail script named by the value
// "SupportMail" of "Default.ini" [Support], together with the hotline's
// reference number and a text of the user's own.
//
// The logs grow without bound while the program runs, so every read of them
// (for the viewer and for the mail) takes at most the last kMaxLogReadBytes
// bytes, beginning at a whole line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Log_TLogObject;
class TDefaultIni;

// The most of one log that is read: 1 MiB, the newest part.
inline constexpr size_t kMaxLogReadBytes = size_t{1} << 20;
// The most of the mail script's reply that is received; it is never read, and
// a reply page is a few hundred bytes.
inline constexpr size_t kMaxHotlineReplyBytes = 64 * 1024;
// The line break of the mail text: LF CR, in this order.
inline constexpr const char* kHotlineLineBreak = "\n\r";

// The file of a log object; "" for none or for a log that is not a file log.
std::string LogFileNameOf(const Log_TLogObject* Log);

// The newest MaxBytes of a file's content. When the file is longer, the part
// begins after the first line end within the kept bytes, so no line is cut.
// Throws std::runtime_error when the file cannot be opened or is no regular
// file.
std::string ReadLogTail(const std::string& FileName, size_t MaxBytes = kMaxLogReadBytes);

// A text as a list of lines, each ended by CR LF (a line ends at CR, LF or CR
// LF; a last line without an end counts as a line; an empty text has none).
std::string RejoinLines(const std::string& Text);

// The subject of the hotline mail: text 5, the user, the reference number; a
// line end in it becomes a blank.
std::string HotlineSubject(const std::string& UserID, const std::string& ReferenceNumber);
// The hotline mail's text, the logs given as their (bounded) contents.
std::string HotlineMailText(const std::string& UserID, const std::string& UserText,
                            const std::string& ConnectionLogFile,
                            const std::string& ConnectionLogText, const std::string& SetupLogFile,
                            const std::string& SetupLogText);
// The form body: "recipient", "subject" and "mailtext", the last two encoded.
std::string HotlineFormBody(const std::string& Subject, const std::string& MailText);

class TProtocolFiles {
 public:
  // None of the objects is owned; each may be null.
  TProtocolFiles(Log_TLogObject* ConnectionLog, Log_TLogObject* SetupLog,
                 const TDefaultIni* DefaultIni, std::string UserID);

  // Text 10 with its tags filled from the section [Felder] of "Default.ini".
  std::string ExplanationText() const;
  // The value of a tag: the [Felder] line of that name (without regard to case).
  bool GetTemplateValue(const std::string& Name, std::string& Value) const;

  // The file to show for a log: "" when there is no log or its file is missing.
  static std::string ViewableLogFile(const Log_TLogObject* Log);
  // The content the viewer shows: the bounded tail of the file, as UTF-8.
  static std::string LogTextForView(const std::string& FileName);

  // Both logs, the ini and a "SupportMail" URL are there.
  bool CanSend() const;
  // The information box saying that nothing can be sent (text 0).
  void ReportCannotSend() const;

  // Reads both logs, posts the mail, writes the outcome to the connection log
  // and shows it. True when the script accepted it (status 200). An unreadable
  // log throws, and nothing is sent.
  bool SendLogs(const std::string& ConnectionLogFile, const std::string& SetupLogFile,
                const std::string& UserText, const std::string& ReferenceNumber);
  // SendLogs with the page's two log files; an exception ends the send with its
  // message in a box, as the program's handler of uncaught exceptions shows it.
  bool SendFromDialog(const std::string& UserText, const std::string& ReferenceNumber);

  Log_TLogObject* ConnectionLog;
  Log_TLogObject* SetupLog;
  const TDefaultIni* DefaultIni;
  std::string UserID;
};
