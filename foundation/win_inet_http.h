// tWinInetHttp: the one HTTP and HTTPS client. Each object is a worker thread
// that runs one request at a time over a libcurl easy handle; the caller starts
// a request with Request and waits there (10 ms steps, cut short when the
// worker finishes) while the worker sends
// and receives, keeping the user interface alive, reporting progress, letting
// the user cancel and ending a request that shows no activity for TimeOut ms.
// The class-level routines give the library level, the global online state,
// HTTP dates, URL canonicalisation, and the server time and request signature
// of signed provider requests.
//
// Certificates are always verified: against CAFile of the object when set,
// else against the installation's CA bundle (cDialDef_CAFile), else against
// the system's store.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/threads/threads.h"
#include "platform/win_types.h"

// Result codes of the client besides the HTTP status codes.
constexpr int32_t HTTP_CLIENT_TERMINATED = 600;
constexpr int32_t ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr int32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr int32_t ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr int32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr int32_t ERROR_INTERNET_INVALID_URL = 12005;
constexpr int32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr int32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr int32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr int32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr int32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr int32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr int32_t ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr int32_t ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr int32_t ERROR_INTERNET_INVALID_CA = 12045;
constexpr int32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr int32_t ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr int32_t ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

// The body a request keeps at most unless its caller expects more
// (MaxResponseSize): the provider's scripts answer in a few KiB, and a
// download that needs more says so.
constexpr size_t kHttpDefaultResponseLimit = 8u << 20;
// What the header block of one reply may weigh.
constexpr size_t kHttpMaxHeaderBytes = 256u << 10;

// Request flags (callers add RELOAD or NO_AUTO_REDIRECT to the defaults).
constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
constexpr uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;
constexpr uint32_t INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
constexpr uint32_t INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;

// The global connected state (SetInternetOnline / SetInternetOffline).
constexpr DWORD INTERNET_STATE_CONNECTED = 1;
constexpr DWORD INTERNET_STATE_DISCONNECTED_BY_USER = 16;

enum TWinInetHttpState : uint8_t {
  hsCreated = 0,
  hsIdle = 1,     // the last request has finished
  hsOpening = 2,  // session or connection
  hsSending = 3,
  hsReceiving = 4,
  hsTerminated = 5  // the worker has ended; no further requests
};

class tWinInetHttp;
// Runs on the caller's thread while a request runs; false asks to cancel.
using THttpProgressEvent = std::function<bool(tWinInetHttp* Sender)>;

class tWinInetHttp : public TThread {
 public:
  tWinInetHttp();
  ~tWinInetHttp() override;

  // ---- class-level routines
  // Initialises the HTTP library and stores the user agent. Level: 0 not
  // usable, 3 full (this library has every feature the levels stand for).
  static BYTE LoadWinInet(const std::string& UserAgent);
  static BYTE WinInetLevel();
  // The global connected state (INTERNET_STATE_*); both return TRUE.
  static BOOL SetInternetOffline();
  static BOOL SetInternetOnline();
  static DWORD InternetConnectedState();
  // "Sun, 06 Nov 1994 08:49:37 GMT"; the value is written as given (no UTC conversion).
  static std::string FormatHttpDate(TDateTime Value);
  // Escapes the characters that may not stand in a URL as %XX.
  static std::string CanonicalizeUrl(const std::string& Text);
  // Reference (absolute, or relative to Base as in a Location header) as an
  // absolute URL; true only when that is an http or https URL with a host.
  static bool ResolveHttpUrl(const std::string& Base, const std::string& Reference,
                             std::string& Resolved);
  // The time value of signed requests: "5" yyyymmdd hhnnss of the server date
  // captured last, moved on by the tick count since; empty when none is captured.
  static std::string GetServerTimeStamp(bool LocalTime);
  // Url with Separator + TimeName "=" time value (when a server time is known)
  // and "&" AuthName "=" the first AuthLength characters of the digest over the
  // query (without '&' and '=') and Key: Base64 for HashFormat 64, else
  // upper-case hexadecimal. The defaults are those of the provider requests.
  static std::string SignUrl(const std::string& Url, const std::string& Key,
                             const std::string& Separator = "",
                             const std::string& TimeName = "time",
                             const std::string& AuthName = "auth", int HashFormat = 64,
                             int AuthLength = 8, bool LocalTime = false);
  // The same with the installation's signing key (cDialDef_AuthKey).
  static std::string SignUrl(const std::string& Url);

  // ---- object operations (caller's thread)
  // One request; returns when it has finished, was cancelled, timed out or
  // was abandoned. The outcome is in ResultCode, StatusText, ResponseHeaders,
  // ResponseData and ServerDate.
  void Request(const std::string& RequestUrl, bool AWantServerDate);
  // The text for a result code (-1: ResultCode).
  std::string GetErrorText(int32_t Code = -1) const;
  // ResponseData up to its first zero byte.
  std::string GetResponseText() const;
  void SetRequestData(const std::string& Text);
  // Adds "If-Modified-Since: " + FormatHttpDate(Value).
  void SetIfModifiedSince(TDateTime Value);
  virtual double GetProgress();

  // Locked fields, read while a request runs.
  int32_t GetReceivePos();
  int32_t GetReceiveMax();
  int32_t GetSendPos();
  int32_t GetSendMax();
  std::string GetRedirectUrl();
  double GetTransferRate();
  TWinInetHttpState GetState();
  bool GetRunning();

  // ---- request settings (set before Request) and reply fields (read after it)
  bool Secure = false;
  std::string ProxyHost;  // empty or "NotTried": the system's configuration
  std::string ProxyUserName, ProxyPassword;
  int32_t ProxyPort = -1;
  std::string Url;
  std::vector<std::string> ResponseHeaders;  // status line first, then "Name: value"
  std::vector<std::string> RequestHeaders;   // "Name: value"
  std::vector<std::string> AcceptTypes;      // the first 100 are used
  std::string ResponseData;
  std::string RequestData;
  std::string Password, UserName;  // from the URL of the request
  std::string Method = "GET";
  std::string Host = "localhost";
  uint16_t Port = 0;
  std::string UrlPath, ExtraInfo;
  uint32_t RequestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
  int32_t TimeOut = 30000;
  // The whole request may take this long (ms), however steadily it moves;
  // 0: no limit. Passing it ends the request as a time-out (12002).
  int32_t TotalTimeOut = 60 * 60 * 1000;
  // A body (or a header block beyond kHttpMaxHeaderBytes) that grows past
  // this ends the request with ERROR_HTTP_INVALID_SERVER_RESPONSE and an
  // empty ResponseData; what arrived so far is dropped. The body never takes
  // more room than this. A reply whose Content-Length values disagree (or are
  // no numbers) ends the same way.
  size_t MaxResponseSize = kHttpDefaultResponseLimit;
  bool WantServerDate = false;
  TDateTime ServerDate = 0;  // UTC
  THttpProgressEvent OnProgress;
  int32_t ResultCode = 0;
  std::string StatusText;
  std::string CAFile;  // CA bundle for this object; empty: the installation's

 protected:
  void Execute() override;

 private:
  struct Curl;
  bool CrackUrl(const std::string& RequestUrl);
  void DoRequest();
  void SetState(TWinInetHttpState s);
  void AbortTransfer();
  // libcurl callbacks
  static size_t OnHeader(char* data, size_t size, size_t n, void* self);
  static size_t OnWrite(char* data, size_t size, size_t n, void* self);
  static size_t OnRead(char* data, size_t size, size_t n, void* self);
  static int OnSeek(void* self, int64_t offset, int origin);
  static int OnXferInfo(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);
  static int OnPrereq(void* self, char*, char*, int, int);

  TCriticalSection FLock;
  TEvent FWake{false, false};
  // Set by the worker when a request has finished, so the waiting caller
  // returns at once instead of at its next 10 ms step.
  TEvent FDone{false, false};
  Curl* FCurl = nullptr;
  // locked
  int32_t FReceivePos = 0, FReceiveMax = 0, FSendMax = 0, FSendPos = 0;
  std::string FRedirectUrl;
  double FTransferRate = 0, FProgress = 0;
  TWinInetHttpState FState = hsCreated;
  bool FRunning = false;
  bool FPending = false;    // a request waits for the worker
  bool FAbandoned = false;  // the caller gave up on a stuck worker
  // caller and worker
  std::atomic<bool> FAbort{false};  // the running transfer is to stop
  std::atomic<bool> FInSend{false};
  bool FCancelled = false;
  bool FStarted = false;
  // worker
  uint64_t FTransferred = 0;
  DWORD FTransferStart = 0;
  std::string FSessionProxy;
  std::string FLastErrorText;
  size_t FUploadPos = 0;
  bool FStreamedSend = false;
  bool FSmallBodyCounted = false;
  std::string FDateHeader;
  size_t FHeaderBytes = 0;
  bool FTooLarge = false;      // the reply went beyond its bounds
  bool FHeaderDone = false;    // the header block of the current reply has ended
  std::string FContentLength;  // its Content-Length, '' while none came
  bool FBadFraming = false;    // the reply's lengths disagree
};
