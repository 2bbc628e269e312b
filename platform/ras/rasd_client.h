// The client side of the wire to kalvar-rasd (see rasd_protocol.h): connects,
// starts the service when none answers (one starter at a time, under a lock in
// the runtime folder), and never waits without a time-out (connect, send and
// reply alike), so a caller never hangs on a service that is gone, stuck or
// stopped.
#pragma once
#include <string>
#include <vector>

#include "platform/ras/rasd_protocol.h"
#include "platform/win_types.h"

class RasdConnection {
 public:
  RasdConnection() = default;
  ~RasdConnection();
  RasdConnection(const RasdConnection&) = delete;
  RasdConnection& operator=(const RasdConnection&) = delete;

  // Connects, starting the service on demand; ERROR_RASMAN_CANNOT_INITIALIZE
  // (711) when it cannot be reached.
  DWORD Open();
  // Sends a request and reads its reply: the "item" lines into *items, the
  // final line into *final. Returns 0, the code of an "err" reply, or 711.
  // A question that a service on its way out left unanswered is asked again,
  // of the service that serves then.
  DWORD Call(const RasdMessage& request, std::vector<RasdMessage>* items = nullptr,
             RasdMessage* final = nullptr);
  // The next line of a stream; false at its end, on an error or after
  // timeoutMs (-1: no limit, for a stream that another thread can Interrupt).
  bool Read(RasdMessage* msg, int timeoutMs);
  // The next line of a stream that may rightly stay quiet for long (a dial
  // waiting for the remote side): while nothing arrives, the service is
  // asked on a connection of its own whether it still answers. False at the
  // stream's end, or with *error set to ERROR_RASMAN_CANNOT_INITIALIZE when
  // the service no longer answers (hung or stopped, not gone).
  bool ReadWhileAlive(RasdMessage* msg, DWORD* error);
  // Ends a blocking Read from another thread.
  void Interrupt();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Open, to the service of the current runtime folder, and in step: nothing
  // waits to be read between two requests. A connection the service closed
  // (it ended, or was restarted) or one that went out of step is not.
  bool Usable() const;

 private:
  enum class ReadResult { Line, Timeout, Closed };
  ReadResult ReadLine(RasdMessage* msg, int timeoutMs);
  // Gone: the service closed the connection; Stuck: it took nothing for
  // the reply time.
  enum class SendResult { Sent, Gone, Stuck };
  SendResult Send(const std::string& line);
  // One request and its reply; *unanswered when the service closed the
  // connection without a word of reply.
  DWORD CallOnce(const std::string& line, std::vector<RasdMessage>* items, RasdMessage* final,
                 bool* unanswered);
  int fd_ = -1;
  std::string path_;       // the socket it is connected to
  bool received_ = false;  // any byte since the last request went out
  RasdLineReader reader_;
};

// How long a request waits for its reply (and a send for room) before the
// service counts as not answering; 10000 ms unless a test shortens it. A
// quiet dial stream is probed every half of it.
int RasdReplyTimeoutMs();
void RasdSetReplyTimeout(int ms);

// One request and its reply. A question (a request that only reads, as the
// per-second list and stats) goes over a connection that this process keeps
// open between questions, one caller at a time on each; an order (a dial, a
// hang-up, a control) goes over a connection of its own.
DWORD RasdCall(const RasdMessage& request, std::vector<RasdMessage>* items = nullptr,
               RasdMessage* final = nullptr);

// A control request ("ctl" with do=<what>) for tests and tools: inject a
// connection, drop a line, set counters or delays, add a device, shut down.
DWORD RasdControl(const std::string& what,
                  const std::vector<std::pair<std::string, std::string>>& fields,
                  RasdMessage* final = nullptr);

// The program that is started on demand: $KALVAR_RASD, else "kalvar-rasd"
// beside the platform library.
std::string RasdProgramPath();
