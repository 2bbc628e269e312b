// Plays arbitrary bytes as a POP3 server's side of a mail check: the client
// reads them over a socket pair as it would from the network (greeting,
// CAPA, log-in, STAT, then TOP, LIST and UIDL of the first mails) and parses
// the headers. The client's errors (EMailError) are the documented outcome
// of a server that breaks the protocol; any other exception, a crash or a
// hang is a finding.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "mail/mail_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole reply goes into the socket at once: more than its buffer
  // would block here.
  if (size > 64 * 1024) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
  if (size && write(sv[1], data, size) != static_cast<ssize_t>(size)) abort();
  shutdown(sv[1], SHUT_WR);
  TPOP3Client c;
  c.Settings.UserName = "anna";
  c.Settings.Password = "geheim";
  c.Settings.ReadTimeout = 1000;
  c.Settings.ReplyDeadline = 2000;
  try {
    c.ConnectOn(sv[0]);
    int n = c.Stat();
    for (int k = 1; k <= n && k <= 4; ++k) {
      TMailHeader h;
      h.ParseHeaders(c.RetrieveHeader(k));
      c.ListSize(k);
      ParseUIDL(c.UIDL(k));
      c.Delete(k);
    }
    c.HasCapability("PIPELINING");
    c.Disconnect();
  } catch (const EMailError&) {
  }
  close(sv[1]);
  return 0;
}
