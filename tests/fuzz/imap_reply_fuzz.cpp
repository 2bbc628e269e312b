// Plays arbitrary bytes as an IMAP server's side of a mail check and a
// delete: the client reads them over a socket pair as it would from the
// network (greeting, LOGIN, LIST, then SELECT, EXAMINE and the four FETCHes
// of the first mails of the first folders, the check's UID SEARCH and UID
// FETCH, the capabilities, SEARCH DELETED) and parses the headers. The client's errors (EMailError)
// are the documented outcome of a server that breaks the protocol; any other exception, a crash or
// a hang is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_mail_peer.h"
#include "mail/mail_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > FuzzMailPeer::kMaxInput) return 0;
  FuzzMailPeer peer(data, size);
  TIMAP4Client c;
  FuzzMailPeer::Prepare(c);
  try {
    c.ConnectOn(peer.ClientEnd());
    std::vector<std::string> boxes = c.ListMailboxes();
    for (size_t b = 0; b < boxes.size() && b < 3; ++b) {
      int t = 0;
      uint32_t validity = 0;
      try {
        if (!c.SelectMailbox(boxes[b], &validity) || !c.ExamineMailbox(boxes[b], t, &validity))
          continue;
        for (int k = 1; k <= t && k <= 3; ++k) {
          std::vector<std::string> flags;
          std::string header, uid;
          int32_t mailSize = 0;
          c.FetchFlags(k, flags);
          c.FetchHeader(k, header);
          TMailHeader h;
          h.ParseHeaders(header);
          c.FetchSize(k, mailSize);
          c.FetchUID(k, uid);
        }
        // The check's own reading: one search, one fetch, the headers parsed
        // as they come.
        c.ReadMails(
            t, [](const std::vector<std::string>&) { return true; },
            [](int, TIMAP4Client::MailAnswers&) {});
      } catch (const EMailProtocolError&) {
        if (!c.Connected()) throw;
      }
    }
    if (c.HasCapability("UIDPLUS")) c.UIDExpunge("7");
    std::vector<std::string> marked;
    c.SearchDeleted(marked);
    c.Disconnect();
  } catch (const EMailError&) {
  }
  return 0;
}
