// The check reads From, Subject, Date and Message-ID out of each mail's header
// block without building a GMime message. What it reads must be what the
// message object gives: the reference below is that path, kept as it was, and
// every header here, hand-made or mutated at random, must read the same both
// ways.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "mail/mail_protocol.h"

namespace {

// The header fields as a whole GMime message gives them.
TMailHeader ReferenceParse(const std::string& Raw) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  TMailHeader h;
  std::string block = Raw;
  // Raw may end without the blank line that closes a header block. Adding one gives the parser a
  // complete message with an empty body. When a blank line is present anywhere, the text stays as
  // it is.
  if (block.find("\r\n\r\n") == std::string::npos && block.find("\n\n") == std::string::npos)
    block += "\r\n\r\n";
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(block.data(), block.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  // The parser and stream can go once the message is built. The strings and address lists read
  // below belong to msg, so msg is released last, after they have been copied into h.
  g_object_unref(parser);
  g_object_unref(stream);
  if (!msg) return h;
  if (const char* s = g_mime_message_get_subject(msg)) h.Subject = s;
  if (const char* id = g_mime_message_get_message_id(msg)) h.MessageID = id;
  if (InternetAddressList* from = g_mime_message_get_from(msg)) {
    // FALSE asks for readable text instead of encoded words. Unlike the name and address below,
    // this string belongs to the caller and has to be freed.
    if (char* text = internet_address_list_to_string(from, nullptr, FALSE)) {
      h.From = text;
      g_free(text);
    }
    if (internet_address_list_length(from) > 0) {
      InternetAddress* a = internet_address_list_get_address(from, 0);
      if (const char* n = internet_address_get_name(a)) h.FromName = n;
      if (INTERNET_ADDRESS_IS_MAILBOX(a))
        if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
          h.FromAddress = addr;
    }
  }
  if (GDateTime* d = g_mime_message_get_date(msg)) {
    static GTimeZone* const zone = g_time_zone_new_local();
    GDateTime* local = g_date_time_to_timezone(d, zone);
    // A date at the end of the calendar may have no local time.
    if (!local) {
      // The fields read so far are kept and Date stays at its default. In the corpus, 23:59:59
      // -1200 on 31 Dec 9999 is already the year 10000 in UTC.
      g_object_unref(msg);
      return h;
    }
    int y, mo, da;
    g_date_time_get_ymd(local, &y, &mo, &da);
    // The time of day as a fraction of a day, added to the day number: 10:20:30 is 37230 seconds,
    // about 0.4309. Difference compares dates bit by bit, so reordering this sum can change the
    // last digit and make equal dates differ.
    double frac = (g_date_time_get_hour(local) * 3600.0 + g_date_time_get_minute(local) * 60.0 +
                   g_date_time_get_second(local)) /
                  86400.0;
    h.Date = EncodeDate(y, mo, da) + frac;
    g_date_time_unref(local);
  }
  g_object_unref(msg);
  return h;
}

// Makes control and non-ASCII bytes visible in a failure text. The backslash is escaped too, so a
// real byte FC and the four characters \xfc look different. An ü in UTF-8 shows as \xc3\xbc.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// Empty when both read the same; else what differs.
std::string Difference(const std::string& Raw) {
  TMailHeader want = ReferenceParse(Raw);
  TMailHeader got;
  got.ParseHeaders(Raw);
  std::string d;
  auto field = [&](const char* name, const std::string& a, const std::string& b) {
    if (a != b) d += std::string(name) + ": \"" + Shown(b) + "\" instead of \"" + Shown(a) + "\"\n";
  };
  field("MessageID", want.MessageID, got.MessageID);
  field("From", want.From, got.From);
  field("FromName", want.FromName, got.FromName);
  field("FromAddress", want.FromAddress, got.FromAddress);
  field("Subject", want.Subject, got.Subject);
  // The bytes are compared, so even the last bit counts, and two NaNs of the same pattern pass as
  // equal. The text prints six decimals, so two dates that differ by less look alike in it.
  if (std::memcmp(&want.Date, &got.Date, sizeof want.Date) != 0)
    d += "Date: " + std::to_string(got.Date) + " instead of " + std::to_string(want.Date) + "\n";
  return d.empty() ? d : "header \"" + Shown(Raw) + "\"\n" + d;
}

// Built once and shared by both tests. The order carries meaning: entry 0 is the mail whose
// decoded fields are checked word for word, and the last three are the very long ones, which the
// mutation test leaves out by position. New entries belong between them.
const std::vector<std::string>& Corpus() {
  // Entries with NUL bytes are built with an explicit length, since a plain literal would end at
  // the first NUL. A literal is split after a hex escape when the next letter is a hex digit, as
  // with the e after \xDF, which would otherwise be read as part of the escape.
  static const std::vector<std::string> corpus = {
      // As most mail comes.
      "Return-Path: <a@example.org>\r\nReceived: from relay (relay [192.0.2.7])\r\n\tby mx; "
      "Tue, 02 Mar 2004 10:20:30 +0100\r\nFrom: =?ISO-8859-1?Q?J=FCrgen_M=FCller?= "
      "<j@example.org>\r\nTo: Anna <anna@example.net>\r\nSubject: "
      "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?= "
      "Nummer 1\r\nDate: Tue, 02 Mar 2004 10:20:30 +0100\r\nMessage-ID: <1.x@example.org>\r\n"
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n",
      // Encoded words in several charsets, split, adjacent, in quotes, broken.
      "Subject: =?iso-8859-2?q?=BFó=B3w?= =?koi8-r?b?8NLJ18XU?= =?windows-1252?Q?=80_Euro?=\r\n",
      "Subject: =?utf-8?q?a?=   =?utf-8?q?b?= c =?utf-8?q?d?=\r\n",
      "Subject: =?utf-8?b?w6Q?==?utf-8?b?w7Y=?= and =?utf-8*de?q?Gr=C3=BC=C3=9Fe?=\r\n",
      "Subject: =?shift_jis?B?g2WDWINn?= =?euc-jp?B?pcal+aXI?= =?gb2312?B?1tDOxA==?=\r\n",
      "Subject: =?utf-8?q?broken=ZZ?= =?utf-8?b?!!!?= =?nosuchcharset?q?x=E4y?= =?utf-8?x?y?=\r\n",
      "Subject: =?utf-8?q?unterminated\r\n",
      "Subject: =?"
      "?q?empty_charset?= =?utf-8?"
      "?no_encoding?= =?utf-8?q?"
      "?=\r\n",
      "Subject: =?UTF-8?Q?=E2=82?= =?UTF-8?Q?=AC?= split across words\r\n",
      "From: \"=?utf-8?q?J=C3=BCrgen?=\" <j@example.org>\r\n",
      // Folded lines, with tabs and blanks, and a fold in an encoded word.
      "Subject: eins\r\n zwei\r\n\tdrei\r\n    vier\r\nFrom: a@b.c\r\n",
      "Subject: =?utf-8?q?Gr=C3=BC?=\r\n =?utf-8?q?=C3=9Fe?=\r\n",
      "From: Anna\r\n <anna@example.org>\r\n",
      "Subject: \r\n \r\n\r\n",
      // 8-bit headers: UTF-8, Latin-1, mixed, invalid sequences.
      "Subject: Grüße aus Köln\r\nFrom: Jürgen Müller <j@example.org>\r\n",
      "Subject: Gr\xFC\xDF"
      "e\r\nFrom: J\xFCrgen <j@example.org>\r\n",
      "Subject: \xC3\xA4 und \xE4 und \xF0\x9F\x98\x80 und \xC3\r\n",
      "Subject: \xFF\xFE\xFD\r\nFrom: \xE4\xF6 <x@\xE4.example>\r\n",
      // Missing, empty and duplicate fields.
      "To: anna@example.net\r\n",
      "Subject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n",
      "Subject: eins\r\nSubject: zwei\r\nFrom: a@b.c\r\nFrom: d@e.f\r\nMessage-ID: <1@x>\r\n"
      "Message-Id: <2@x>\r\nDate: Tue, 02 Mar 2004 10:20:30 +0100\r\nDate: Wed, 03 Mar 2004 "
      "10:20:30 +0100\r\n",
      "Date: Tue, 02 Mar 2004 10:20:30 +0100\r\nDate: nonsense\r\n",
      "SUBJECT: laut\r\nfrom: leise@example.org\r\nmessage-id: <l@x>\r\nDATE: 2 Mar 2004 10:20 "
      "GMT\r\n",
      // Dates in odd forms.
      "Date: Tue, 2 Mar 2004 10:20:30 GMT\r\n",
      "Date: 2 Mar 04 10:20 EST\r\n",
      "Date: Tuesday, 02-Mar-04 10:20:30 PST\r\n",
      "Date: Tue Mar  2 10:20:30 2004\r\n",
      "Date: 2004-03-02T10:20:30Z\r\n",
      "Date: Tue, 02 Mar 2004 10:20:30 +1400 (foo)\r\n",
      "Date: Tue, 02 Mar 2004 25:61:61 -9999\r\n",
      "Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n",
      "Date: Fri, 31 Dec 9999 23:59:59 -1200\r\n",
      "Date: Mon, 31 Feb 2004 10:20:30 +0100\r\n",
      "Date: 02 Mär 2004 10:20:30 +0100\r\n",
      "Date: \r\n Tue, 02 Mar\r\n 2004 10:20:30 +0100\r\n",
      "Date: =?utf-8?q?Tue,_02_Mar_2004_10:20:30_+0100?=\r\n",
      // Groups, several addresses, comments, quoted names, odd addresses.
      "From: Freunde: a@b.c, \"D E\" <d@e.f>;, g@h.i\r\n",
      "From: undisclosed-recipients:;\r\n",
      "From: a@b.c (Anna A.), \"Bert, B.\" <b@c.d>\r\n",
      "From: (nur ein Kommentar) a@b.c (noch (geschachtelt) einer)\r\n",
      "From: \"Quoted \\\"Name\\\"\" <q@x.y>\r\n",
      "From: <@route.x,@route.y:r@x.y>\r\n",
      "From: Name Only\r\n",
      "From: <>\r\n",
      "From: a@[192.0.2.1]\r\n",
      "From: a@b.c <d@e.f>\r\n",
      "From: \"Unterminated <a@b.c>\r\n",
      "From: a@xn--mller-kva.example\r\n",
      "From: Anna <anna@b.c\r\n",
      "From: ,,, a@b.c,,,\r\n",
      "From: a@b.c, Anna <anna@b.c> (unterminated\r\nFrom: c@d.e\r\n",
      "From: \"Unterminated\r\n",
      "From: =?utf-8?q?Gruppe?=: =?utf-8?q?M=C3=BCller?= <m@x.y>;\r\n",
      // Message-IDs in odd forms.
      "Message-ID: no-brackets@x\r\n",
      "Message-ID: <a@b> <c@d>\r\n",
      "Message-ID: (comment) <a@b>\r\n",
      "Message-ID: <a b@c>\r\n",
      "Message-ID: <>\r\n",
      "Message-ID: <unterminated@x\r\n",
      // Lines that are no fields, an mbox line, line ends of all kinds.
      "From anna@example.org Tue Mar  2 10:20:30 2004\r\nSubject: mbox\r\n",
      ">From anna\r\nSubject: quoted mbox\r\n",
      "From anna\r\n folded\r\nSubject: unseen\r\n",
      "From anna\r\nFrom bert\r\n\r\n",
      " : no name on the first line\r\nSubject: seen\r\n",
      ":no name on the first line\r\nSubject: unseen\r\n",
      "no field\r\nSubject: unseen\r\n",
      " leading blank\r\nSubject: unseen\r\n",
      "Subject: eins\r\nno field here\r\n folded into nothing\r\nFrom: a@b.c\r\n",
      "Subject : blank before the colon\r\nFrom\t: a@b.c\r\n",
      "Sub ject: not a field\r\nFrom: a@b.c\r\n",
      "Subject: a\r\n:no name\r\nFrom: a@b.c\r\n",
      "Subject: lf only\nFrom: a@b.c\nDate: Tue, 02 Mar 2004 10:20:30 +0100\n",
      "Subject: cr\ronly\rFrom: a@b.c\r\n",
      "Subject: a\r\n\r\nFrom: after the blank line\r\n",
      "Subject: a\n\nFrom: after the blank line\n",
      "Subject: a\r\n\r\r\nFrom: b@c.d\r\n",
      "Subject: no line end",
      "",
      "\r\n",
      // NUL bytes in names and values.
      std::string("Subject: vor\0nach\r\nFrom: a@b.c\r\n", 31),
      std::string("Subj\0ect: x\r\nSubject: y\r\n", 24),
      std::string("Subject\0: x\r\nFrom: a@b.c\r\n", 26),
      std::string("X: a\r\n\0\r\nSubject: y\r\n", 20),
      std::string("From: a\0@b.c\r\n", 14),
      // Very long lines and many fields.
      "Subject: " + std::string(70000, 'x') + "\r\n",
      "Subject:" + std::string(5000, ' ') + "=?utf-8?q?" + std::string(3000, 'a') + "?=\r\n",
      "From: " +
          [] {
            std::string s;
            for (int i = 0; i < 500; ++i) s += "user" + std::to_string(i) + "@example.org, ";
            return s;
          }() +
          "\r\n",
  };
  return corpus;
}

TEST(MailHeaderParse, ReadsEveryTrickyHeaderAsTheMessageObjectDoes) {
  for (const std::string& raw : Corpus()) EXPECT_EQ(Difference(raw), "");
  // The fields the check shows, spelled out once.
  TMailHeader h;
  // The comparison above would pass if both ways were wrong alike, so one mail is checked against
  // fixed text: words in Latin-1 and UTF-8 come out as UTF-8, and the Message-ID loses its angle
  // brackets.
  h.ParseHeaders(Corpus()[0]);
  EXPECT_EQ(h.Subject, "Grüße aus Köln Nummer 1");
  EXPECT_EQ(h.FromName, "Jürgen Müller");
  EXPECT_EQ(h.FromAddress, "j@example.org");
  EXPECT_EQ(h.MessageID, "1.x@example.org");
  // The exact value depends on the local time zone, so this asks just for a date.
  EXPECT_GT(h.Date, 0);
}

// Mutations of the corpus: bytes changed, dropped and inserted, pieces of
// syntax spliced in, lines swapped. The seed is fixed, so a failure repeats.
TEST(MailHeaderParse, ReadsRandomlyMutatedHeadersAsTheMessageObjectDoes) {
  // The numbers are taken with % and not through the standard distributions: the mt19937 sequence
  // is fixed by the C++ standard, while the distributions may differ between libraries. Adding a
  // corpus entry, a piece or another rng() call changes the cases that follow.
  std::mt19937 rng(20040302);
  // Separators, encoded-word parts and field names hit the syntax of a header more often than
  // random bytes do. The NUL needs the counted constructor, because the literal "\0" would give an
  // empty string.
  const std::vector<std::string> pieces = {"\r\n",
                                           "\n",
                                           "\r",
                                           "\r\n ",
                                           "\r\n\t",
                                           " ",
                                           "\t",
                                           ":",
                                           "=?",
                                           "?=",
                                           "?q?",
                                           "?b?",
                                           "?Q?",
                                           "=?utf-8?q?",
                                           "=?iso-8859-1?b?",
                                           "=C3=BC",
                                           "=",
                                           "_",
                                           "<",
                                           ">",
                                           "\"",
                                           "(",
                                           ")",
                                           "\\",
                                           ",",
                                           ";",
                                           "@",
                                           ".",
                                           std::string(1, '\0'),
                                           "\xC3",
                                           "\xE4",
                                           "\xFF",
                                           "From: ",
                                           "Subject: ",
                                           "Date: ",
                                           "Message-ID: ",
                                           "From ",
                                           "GMT",
                                           "+0100",
                                           "Mar",
                                           "2004",
                                           "10:20:30"};
  const std::vector<std::string>& corpus = Corpus();
  int failures = 0;
  // Ends after five failures, so that one broken rule does not flood the log with thousands of
  // cases.
  for (int n = 0; n < 4000 && failures < 5; ++n) {
    std::string s = corpus[rng() % (corpus.size() - 3)];  // not the very long ones
    int edits = 1 + rng() % 6;
    for (int e = 0; e < edits; ++e) {
      // The position may equal s.size(). That is a valid place to insert but not to change or
      // erase, hence the checks in cases 0 and 1. An empty string, which the corpus contains,
      // gives 0.
      size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 5) {
        case 0:
          if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng() % 256);
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1 + rng() % 4);
          break;
        case 2: s.insert(at, pieces[rng() % pieces.size()]); break;
        case 3: {
          // A field of another header of the corpus.
          const std::string& other = corpus[rng() % (corpus.size() - 3)];
          // The piece starts anywhere in the other header and has up to 39 bytes; substr shortens
          // it at the end. The test for empty keeps the modulo from dividing by zero.
          size_t b = other.empty() ? 0 : rng() % other.size();
          s.insert(at, other.substr(b, rng() % 40));
          break;
        }
        default: {
          // Two lines swapped.
          size_t nl = s.find('\n', at);
          if (nl != std::string::npos && nl + 1 < s.size()) {
            size_t end = s.find('\n', nl + 1);
            // The line after the found line end moves to the front together with its own:
            // "a\nb\nc\n" with at 0 gives nl 1, end 3 and next "b\n", so the result is
            // "b\na\nc\n". If no further line end follows, the rest of the string is taken and
            // joins the old first line.
            std::string next = s.substr(nl + 1, end == std::string::npos ? end : end - nl);
            s.erase(nl + 1, next.size());
            s.insert(0, next);
          }
        }
      }
    }
    std::string d = Difference(s);
    if (!d.empty()) {
      ++failures;
      // The case number and the escaped bytes in d identify the input, so it can be added to the
      // corpus as an entry.
      ADD_FAILURE() << "case " << n << ": " << d;
    }
  }
}

}  // namespace
