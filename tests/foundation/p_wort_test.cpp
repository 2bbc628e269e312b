/*
 * Checks that scrambling adds a repeating key to a password byte by byte and that unscrambling
 * takes it off again. PlainForm computes the same sum independently, so the stored bytes are
 * pinned as well as the round trip. Texts over 255 bytes, or whose sum would hold a zero byte,
 * must come out in a longer form instead.
 */
#include "foundation/p_wort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The stored form as it always was: byte + key byte + half the key length.
std::string PlainForm(const std::string& key, const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(static_cast<uint8_t>(text[i]) +
                               static_cast<uint8_t>(key[i % key.size()]) + key.size() / 2);
  return out;
}

}  // namespace

TEST(PWort, AddsTheRepeatingKeyAndWrapsAround) {
  // The literal is split because b to f would otherwise be read as further hex digits of the
  // escape. Half of the six key bytes gives the 3 in the sums below.
  const std::string key =
      "\x0a"
      "bcdef";
  std::string text =
      "\xfa"
      "23456"
      "A";
  std::string stored = ScramblePassword(key, text);
  ASSERT_EQ(stored.size(), text.size());
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 7);             // 250 + 10 + 3 wraps
  EXPECT_EQ(static_cast<uint8_t>(stored[6]), 'A' + 10 + 3);  // the key starts again
  EXPECT_EQ(UnscramblePassword(key, stored), text);

  EXPECT_EQ(ScramblePassword(key, ""), "");
  EXPECT_EQ(UnscramblePassword(key, ""), "");
  EXPECT_EQ(ScramblePassword("", "geheim"), "");
}

TEST(PWort, StoredPasswordsKeepTheirFormAndReadBack) {
  // Whatever the old form held without a byte 0 must read back as before.
  const std::string key = "Kx9#q!";
  for (const std::string& pw : {std::string("geheim"), std::string("P@ssw0rd-2004"),
                                std::string("\xe4\xf6\xfc\xdf"), std::string(255, 'z')}) {
    std::string plain = PlainForm(key, pw);
    ASSERT_EQ(plain.find('\0'), std::string::npos);
    EXPECT_EQ(ScramblePassword(key, pw), plain);
    EXPECT_EQ(UnscramblePassword(key, plain), pw);
  }
}

TEST(PWort, EveryByteAndLengthSurvivesAsARegistryText) {
  // Keys whose bytes turn some text byte into 0, and one that does not.
  const std::vector<std::string> keys = {"Kx9#q!", std::string("\xfd\x00\x01\xff\x80", 5), "k"};
  std::mt19937 rng(4711);
  for (const std::string& key : keys) {
    std::vector<std::string> texts;
    // Seven copies outlast the longest key here, six bytes, so every byte value meets every key
    // position.
    for (int b = 0; b < 256; ++b) texts.push_back(std::string(7, static_cast<char>(b)));
    for (size_t len : {1, 2, 253, 254, 255, 256, 257, 600, 5000}) {
      std::string t(len, '\0');
      for (char& c : t) c = static_cast<char>(rng());
      texts.push_back(t);
      // Makes the first stored byte 1, and again after each full key length: for Kx9#q! the text
      // byte is 179, and 179 + 75 + 3 = 257 wraps to 1.
      texts.push_back(std::string(len, static_cast<char>(0x01 - key[0] - key.size() / 2)));
    }
    for (const std::string& t : texts) {
      std::string stored = ScramblePassword(key, t);
      ASSERT_EQ(stored.find('\0'), std::string::npos) << "text length " << t.size();
      ASSERT_EQ(UnscramblePassword(key, stored), t) << "text length " << t.size();
      // Length helps to tell the forms apart: even a one-byte text whose sum is 0 must be stored
      // in more than 255 bytes.
      if (t.size() <= 255 && PlainForm(key, t).find('\0') == std::string::npos) {
        EXPECT_EQ(stored, PlainForm(key, t));
      } else {
        EXPECT_GT(stored.size(), 255u);
      }
    }
  }
}

TEST(PWort, LongStoredTextsWithoutTheEscapedShapeReadAsBefore) {
  const std::string key = "Kx9#q!";
  for (const std::string& stored : {std::string(300, 'm'), std::string(300, '\x01') + "\x03",
                                    std::string(300, '\x01') + "\x02\x01"}) {
    std::string expected = stored;
    // Plain decoding although the text is longer than 255 bytes: m is 109, less 75 for K and 3 for
    // half the key length, gives 31.
    for (size_t i = 0; i < expected.size(); ++i)
      expected[i] =
          static_cast<char>(static_cast<uint8_t>(stored[i]) - static_cast<uint8_t>(key[i % 6]) - 3);
    EXPECT_EQ(UnscramblePassword(key, stored), expected);
  }
}
