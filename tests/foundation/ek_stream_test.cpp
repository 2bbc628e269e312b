/*
 * Checks the stream classes byte for byte: what the writing methods leave in a file or in memory,
 * and what the reading methods make of intact, cut-off or hostile bytes. Most tests hand the same
 * bytes to a file stream, a buffered file stream and a memory stream, because all of them must
 * return the same values, fail in the same places and stop at the same position. A string is
 * stored as a marker byte, a length and the text, so values only come back when they are read in
 * the order in which they were written. Scrambled streams also need the same starting key, set
 * before the first read or write.
 */
#include "foundation/ek_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

namespace {

// Each number becomes one byte, appended singly, so zero bytes stay in the string instead of
// ending it as they would in a C literal.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// The result of WriteFile is passed on because callers open the stream with it as the path.
std::string FileWith(const std::string& content) {
  return WriteFile(MakeTempDir("s") + "/data.dat", content);
}

// A stream of each kind the readers use, over the same bytes: the file, the
// file read whole, and memory.
using OpenStream = std::function<std::unique_ptr<EKS_TEKStream>(const std::string& bytes)>;
// These are factories and not open streams, so every case starts at position 0 over its own bytes.
// The name beside each factory goes into the failure trace.
std::vector<std::pair<const char*, OpenStream>> PlainStreams() {
  return {
      {"file",
       [](const std::string& b) {
         return std::make_unique<EKS_TEKFileStream>(FileWith(b), fmOpenRead);
       }},
      {"buffered file",
       [](const std::string& b) {
         return std::make_unique<EKS_TEKBufferedFileStream>(FileWith(b));
       }},
      {"memory", [](const std::string& b) { return std::make_unique<EKS_TEKMemoryStream>(b); }},
  };
}

}  // namespace

// Up to 255 bytes the head is 0xFA and a one-byte length; from 256 on it is 0x8B and four length
// bytes, lowest first. For example, 70000 is 0x00011170 and is stored as 70 11 01 00.
TEST(EKStream, StringsUseTheShortOrTheLongMarkerAndReadBack) {
  struct Case {
    size_t length;
    std::string head;  // marker and length bytes
  };
  // 255 and 256 lie on the two sides of the switch between the markers, and 0 shows that an empty
  // string still writes its head.
  const std::vector<Case> cases = {
      {0, Bytes({0xFA, 0x00})},
      {1, Bytes({0xFA, 0x01})},
      {255, Bytes({0xFA, 0xFF})},
      {256, Bytes({0x8B, 0x00, 0x01, 0x00, 0x00})},
      {70000, Bytes({0x8B, 0x70, 0x11, 0x01, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, '\0');
    // The pattern runs through all 256 byte values before it repeats, so long texts contain zero
    // bytes and both marker values; at i = 73 the sum is 512, which narrows to 0. None of them may
    // end the text early.
    for (size_t i = 0; i < c.length; ++i) text[i] = static_cast<char>(i * 7 + 1);
    std::string path = MakeTempDir("w") + "/s.dat";
    {
      // The inner block destroys the writer, and so closes the file, before its bytes are
      // examined.
      EKS_TEKFileStream out(path, fmCreate);
      out.WriteString(text);
      // A second string shows that reading the first consumes exactly its own bytes: one too many
      // or too few and this one would not come back.
      out.WriteString("after");
    }
    std::string raw = ReadFile(path);
    EXPECT_EQ(raw.substr(0, c.head.size()), c.head);
    EXPECT_EQ(raw.substr(c.head.size(), c.length), text);
    EKS_TEKFileStream in(path, fmOpenRead);
    EXPECT_EQ(in.ReadString(), text);
    EXPECT_EQ(in.ReadString(), "after");
  }
}

TEST(EKStream, TypedReadsOfRawBytes) {
  // Each case: the bytes of a file and the reads from it in order: 'i' an
  // integer, 'b' a byte, 's' a string; a read without a value must fail with
  // the read error.
  using Value = std::variant<std::monostate, int32_t, uint8_t, std::string>;
  struct Read {
    char op;
    Value expected;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Read> reads;
  };
  // Default construction picks the first alternative, monostate, which marks the expected failure.
  const Value fails;
  // An unknown marker uses up one byte and gives an empty text, so the next read starts right
  // behind it. A length is refused when it exceeds what is left, even by one: 4 announced with 3
  // bytes present. Four 0xFF bytes would be -1 as a signed number and must fail as well, not pass
  // as a small length.
  const std::vector<Case> cases = {
      {"integer one", Bytes({1, 0, 0, 0}), {{'i', int32_t{1}}}},
      {"integer minus one", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), {{'i', int32_t{-1}}}},
      {"marker 0 is an empty text of one byte",
       Bytes({0x00, 0x2A}),
       {{'s', std::string()}, {'b', uint8_t{42}}}},
      {"unknown marker, then the next value",
       Bytes({0x41, 0xFA, 0x01, 'x'}),
       {{'s', std::string()}, {'s', std::string("x")}}},
      {"short string cut off", Bytes({0xFA, 0x05, 'a', 'b'}), {{'s', fails}}},
      {"short length missing", Bytes({0xFA}), {{'s', fails}}},
      {"long length cut off", Bytes({0x8B, 0x10, 0x00}), {{'s', fails}}},
      {"long length beyond the data",
       Bytes({0x8B, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'}),
       {{'s', fails}}},
      {"long length with the top bit set",
       Bytes({0x8B, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}),
       {{'s', fails}}},
      {"long length one beyond the data",
       Bytes({0x8B, 0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c'}),
       {{'s', fails}}},
      {"integer cut off", Bytes({1, 2, 3}), {{'i', fails}}},
      {"nothing left", Bytes({7}), {{'b', uint8_t{7}}, {'b', fails}}},
  };
  // The same reads from the file, from the file read whole, and from memory.
  const std::vector<std::pair<const char*, OpenStream>> streams = PlainStreams();
  for (const auto& [kind, open] : streams) {
    SCOPED_TRACE(kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::unique_ptr<EKS_TEKStream> in = open(c.bytes);
      for (const Read& r : c.reads) {
        // Wrapping the three calls in one lambda lets the same expression serve both the throwing
        // and the comparing check.
        auto read = [&]() -> Value {
          if (r.op == 'i') return in->ReadInteger();
          if (r.op == 'b') return in->ReadByte();
          return in->ReadString();
        };
        // In each case list a failing read comes last, so nothing here depends on where a stream
        // stands after a failure.
        if (std::holds_alternative<std::monostate>(r.expected)) {
          EXPECT_THROW(read(), EReadError);
        } else {
          EXPECT_EQ(read(), r.expected);
        }
      }
    }
    // Marker 0 has no length byte behind it, so just one of the two bytes may be consumed.
    std::unique_ptr<EKS_TEKStream> marker0 = open(Bytes({0x00, 0x2A}));
    marker0->ReadString();
    EXPECT_EQ(marker0->Position(), 1);
  }
}

// A string seen where it lies reads as the string read out: the same text,
// the same failures and the same position behind it, from every stream.
TEST(EKStream, StringsSeenInPlaceReadAsStringsReadOut) {
  // The first entry gives "abc", an empty text, another empty text for the unknown marker 0x41,
  // "xy" and 255 times z; its sixth read fails because one byte is announced and none follows. The
  // other entries fail on their first read.
  const std::vector<std::string> files = {
      Bytes({0xFA, 0x03}) + "abc" + Bytes({0xFA, 0x00, 0x41, 0x8B, 0x02, 0x00, 0x00, 0x00}) + "xy" +
          Bytes({0xFA, 0xFF}) + std::string(255, 'z') + Bytes({0xFA, 0x01}),
      Bytes({0xFA, 0x05, 'a', 'b'}),
      Bytes({0xFA}),
      Bytes({0x8B, 0x04, 0x00, 0x00, 0x00, 'a'}),
  };
  std::vector<std::pair<const char*, OpenStream>> streams = PlainStreams();
  // The bytes go in unscrambled, so what comes out under the key is not the text listed above.
  // That is fine here, as the test compares the two ways of reading with each other and not with a
  // fixed text.
  streams.emplace_back("scrambled memory", [](const std::string& b) {
    auto s = std::make_unique<EKS_TEKMemoryStream>(b);
    s->Scramble = true;
    s->ScrambleKey = 0x5A;
    return s;
  });
  for (const auto& [kind, open] : streams) {
    SCOPED_TRACE(kind);
    for (const std::string& bytes : files) {
      // Two streams over equal bytes keep the positions independent, so each way of reading
      // advances only its own.
      std::unique_ptr<EKS_TEKStream> out = open(bytes), seen = open(bytes);
      std::string scratch;
      // Eight rounds are more than the longest entry needs, so the plain streams leave through the
      // failure below.
      for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        std::string a, b;
        bool outFails = false, seenFails = false;
        try {
          a = out->ReadString();
        } catch (const EReadError&) {
          outFails = true;
        }
        try {
          // The view is copied at once, because the next call gets the same scratch buffer and may
          // overwrite what the view refers to.
          b = std::string(seen->ReadStringView(scratch));
        } catch (const EReadError&) {
          seenFails = true;
        }
        // This has to stop the test: if only one side failed, the later rounds would compare
        // different values.
        ASSERT_EQ(outFails, seenFails);
        if (outFails) break;
        EXPECT_EQ(a, b);
        EXPECT_EQ(out->Position(), seen->Position());
      }
    }
  }
}

TEST(EKStream, AHugeLengthOnAnUnseekableStreamFailsWithoutTakingTheMemory) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 1 GiB announced, three bytes delivered.
  std::string data = Bytes({0x8B, 0x00, 0x00, 0x00, 0x40, 'a', 'b', 'c'});
  // Eight bytes fit into the pipe's buffer, so the write returns although nobody is reading yet.
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  // With the writing end closed, the reader meets the end of the data after the three bytes; left
  // open, the read would wait forever.
  close(fds[1]);
  EKS_TEKHandleStream in(fds[0]);
  // A pipe has no size, so the announced length can't be compared with the remaining bytes
  // beforehand; the failure has to come from the data running out.
  EXPECT_EQ(in.Size(), -1);
  EXPECT_THROW(in.ReadString(), EReadError);
  close(fds[0]);
}

TEST(EKStream, ScrambledValuesReadBackWithTheSameStartingKey) {
  std::string path = MakeTempDir("x") + "/s.dat";
  // 300 bytes need the long marker, so a four-byte length passes through the scrambling too.
  const std::string longText(300, 'q');
  {
    EKS_TEKFileStream out(path, fmCreate);
    out.Scramble = true;
    out.ScrambleKey = 0x5C;
    out.WriteString("Einwahl");
    out.WriteByte(0);
    out.WriteString(longText);
    int32_t n = -123456;
    // Four raw bytes without a marker, which is the form ReadInteger takes back.
    out.WriteBuf(&n, 4);
  }
  std::string raw = ReadFile(path);
  EXPECT_EQ(raw.find("Einwahl"), std::string::npos);
  // The marker is scrambled along with the text, so the first byte of the file must not be the
  // plain 0xFA.
  EXPECT_NE(static_cast<uint8_t>(raw[0]), 0xFA);
  {
    EKS_TEKFileStream in(path, fmOpenRead);
    in.Scramble = true;
    in.ScrambleKey = 0x5C;
    EXPECT_EQ(in.ReadString(), "Einwahl");
    EXPECT_EQ(in.ReadByte(), 0);
    EXPECT_EQ(in.ReadString(), longText);
    EXPECT_EQ(in.ReadInteger(), -123456);
  }
  EKS_TEKFileStream other(path, fmOpenRead);
  other.Scramble = true;
  other.ScrambleKey = 0x5D;
  // The XOR is zero only if the byte is 0xFA, so a key that differs in a single bit must already
  // spoil the first marker.
  EXPECT_NE(other.ReadByte() ^ 0xFA, 0);
  // Read whole, the values come back the same way.
  EKS_TEKBufferedFileStream whole(path);
  whole.Scramble = true;
  whole.ScrambleKey = 0x5C;
  EXPECT_EQ(whole.ReadString(), "Einwahl");
  EXPECT_EQ(whole.ReadByte(), 0);
  EXPECT_EQ(whole.ReadString(), longText);
  EXPECT_EQ(whole.ReadInteger(), -123456);
}

TEST(EKStream, FileOpenAndCreate) {
  std::string dir = MakeTempDir("f");
  // The message is compared as well as the type, hence the catch block in place of EXPECT_THROW.
  try {
    EKS_TEKFileStream in(dir + "/missing.dat", fmOpenRead | fmShareDenyNone);
    FAIL() << "opened a missing file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + dir + "/missing.dat kann nicht geöffnet werden");
  }

  std::string path = WriteFile(dir + "/old.dat", "old contents");
  {
    EKS_TEKFileStream out(path, fmCreate);
    EXPECT_TRUE(out.Writable());
    out.WriteByte(9);
  }
  // Creating over an existing file empties it first: of the twelve old bytes nothing remains
  // behind the single new one.
  EXPECT_EQ(ReadFile(path), Bytes({9}));
  EKS_TEKFileStream in(path, fmOpenRead);
  EXPECT_FALSE(in.Writable());
  // Write reports the number of bytes written, so on a stream opened for reading it returns 0 and
  // does not throw.
  EXPECT_EQ(in.Write("x", 1), 0);

  // A create that fails has no handle: nothing reads, and a write is a write
  // error rather than data silently lost.
  EKS_TEKFileStream none(dir + "/no/such/folder/t.dat", fmCreate);
  EXPECT_LE(none.Handle, 0);
  char b;
  EXPECT_EQ(none.Read(&b, 1), 0);
  EXPECT_THROW(none.WriteString("lost"), EWriteError);
}

TEST(EKStream, BufferedFileTakesOnlyARegularFileWithinItsBound) {
  std::string dir = MakeTempDir("b");
  try {
    EKS_TEKBufferedFileStream in(dir + "/missing.dat");
    FAIL() << "opened a missing file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + dir + "/missing.dat kann nicht geöffnet werden");
  }
  // A folder and a FIFO without a writer are refused at once, not waited on.
  EXPECT_THROW(EKS_TEKBufferedFileStream{dir}, EFCreateError);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  EXPECT_THROW(EKS_TEKBufferedFileStream{dir + "/fifo"}, EFCreateError);

  std::string path = WriteFile(dir + "/t.dat", std::string(1000, 'x'));
  // The bound is inclusive: 1000 bytes are refused at 999 and accepted at 1000. Exceeding it is a
  // read error, unlike a file that can't be opened.
  EXPECT_THROW(EKS_TEKBufferedFileStream(path, 999), EReadError);
  EKS_TEKBufferedFileStream in(path, 1000);
  EXPECT_EQ(in.Size(), 1000);
  EXPECT_EQ(in.FileName, path);
  // It reads only: nothing reaches the file.
  EXPECT_EQ(in.Write("y", 1), 0);
  EXPECT_THROW(in.WriteString("y"), EWriteError);
  EXPECT_EQ(ReadFile(path), std::string(1000, 'x'));
}

TEST(EKStream, MemoryStreamWritesSeeksAndReadsBack) {
  EKS_TEKMemoryStream s;
  s.WriteString("Einwahl");
  s.WriteByte(7);
  EXPECT_EQ(s.Bytes(), Bytes({0xFA, 7}) + "Einwahl" + Bytes({7}));
  // Overwritten in place; a write behind the end leaves zero bytes between.
  EXPECT_EQ(s.Seek(2, soFromBeginning), 2);
  s.WriteBuf("e", 1);
  EXPECT_EQ(s.Seek(3, soFromEnd), 13);
  s.WriteByte(9);
  EXPECT_EQ(s.Bytes(), Bytes({0xFA, 7}) + "einwahl" + Bytes({7, 0, 0, 0, 9}));
  // A seek to before the start returns -1 and leaves the position at 14, where the last write
  // ended.
  EXPECT_EQ(s.Seek(-1, soFromBeginning), -1);
  EXPECT_EQ(s.Position(), 14);

  s.SetPosition(0);
  EXPECT_EQ(s.ReadString(), "einwahl");
  EXPECT_EQ(s.ReadByte(), 7);
  // The three filler zeros and the 9 read as one integer, lowest byte first.
  EXPECT_EQ(s.ReadInteger(), 0x09000000);
  // Behind the end nothing is read, and the position stays where it was set.
  s.SetPosition(100);
  EXPECT_THROW(s.ReadByte(), EReadError);
  EXPECT_THROW(s.ReadInteger(), EReadError);
  EXPECT_THROW(s.ReadString(), EReadError);
  EXPECT_EQ(s.Position(), 100);
}
