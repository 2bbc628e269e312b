// Plays arbitrary bytes as a POP3 server's side of a mail check: the client
// reads them over a socket pair as it would from the network (greeting,
// CAPA, log-in, STAT, then TOP, LIST and UIDL of the first mails) and parses
// the headers. The client's errors (EMailError) are the documented outcome
// of a server that breaks the protocol; any other exception, a crash or a
// hang is a finding.
#include <cstdint>
#include <cstdlib>

#include "fuzz_mail_peer.h"
#include "mail/mail_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > FuzzMailPeer::kMaxInput) return 0;
  FuzzMailPeer peer(data, size);
  TPOP3Client c;
  FuzzMailPeer::Prepare(c);
  try {
    c.ConnectOn(peer.ClientEnd());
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
  return 0;
}
