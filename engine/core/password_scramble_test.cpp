/*
 * Checks that passwords survive scrambling and restoring, first through the byte functions and
 * then through a whole configuration written and loaded again. The awkward bytes are derived from
 * BuildScrambleKey, not written out, so the tests hold for whichever key the build accepts.
 */
#include "engine/core/password_scramble.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/config_test_support.h"

namespace {

std::string RoundTrip(const std::string& password, bool withLineSubs, size_t fieldSize = 64) {
  // The filler holds no NUL, so the result ends in the right place only if the terminator was
  // written. The default field of 64 takes passwords of up to 63 bytes.
  std::string field(fieldSize, 'X');
  UnscramblePassword(ScramblePassword(password, withLineSubs), withLineSubs, field.data(), field.size());
  return std::string(field.c_str());
}

TEST(PasswordScramble, UnicodePasswordsNeverMeetLineBytes) {
  const std::string passwords[] = {"plain",
                                   "s\xC3\xA9"
                                   "curit\xC3\xA9",
                                   "\xE6\x97\xA5\xE6\x9C\xAC",
                                   "\xF0\x9F\x94\x91key",
                                   "\xF4\x8F\xBF\xBF",
                                   "\x7F\x01 ~"};
  for (const auto& p : passwords) {
    SCOPED_TRACE(p);
    for (bool subs : {false, true}) {
      std::string s = ScramblePassword(p, subs);
      // Scrambling maps byte to byte, so a shorter result would mean that it stopped early.
      ASSERT_EQ(s.size(), p.size());
      for (char ch : s) {
        EXPECT_NE(ch, '\0');
        EXPECT_NE(ch, '\n');
        EXPECT_NE(ch, '\r');
      }
      EXPECT_EQ(RoundTrip(p, subs), p);
    }
  }
}

TEST(PasswordScramble, EveryByteOfUtf8Text) {
  // Each byte a UTF-8 text can hold survives every password line.
  std::string all;
  // Starts at 1 because NUL ends a password. The bytes left after the exclusions number 242.
  for (int b = 1; b < 256; ++b)
    if (b != 0xC0 && b != 0xC1 && b < 0xF5) all.push_back(static_cast<char>(b));
  // Pieces of 40 bytes fit the 64-byte field uncut; the seventh piece holds the last two bytes.
  for (size_t at = 0; at < all.size(); at += 40) {
    std::string chunk = all.substr(at, 40);
    EXPECT_EQ(RoundTrip(chunk, false), chunk);
    EXPECT_EQ(RoundTrip(chunk, true), chunk);
  }
}

TEST(PasswordScramble, UnscrambleStaysInsideTheLineAndTheField) {
  ScrambleKey k = BuildScrambleKey();
  std::string line = ScramblePassword("abcdef", false);
  char field[4];
  UnscramblePassword(line, false, field, sizeof field);
  EXPECT_STREQ(field, "abc");
  // The key byte itself restores to NUL: the password ends there.
  std::string withEnd = ScramblePassword("ab", false) + std::string(1, static_cast<char>(k.key)) + "zz";
  char big[16];
  // The bytes after the key byte must not reach the field, although there is room for them.
  UnscramblePassword(withEnd, false, big, sizeof big);
  EXPECT_STREQ(big, "ab");
  // Only the bytes given are read.
  UnscramblePassword(std::string_view(line.data(), 2), false, big, sizeof big);
  EXPECT_STREQ(big, "ab");
}

TEST(PasswordScramble, FtpLineSubstitutesLineBreaks) {
  ScrambleKey k = BuildScrambleKey();
  // These two bytes scramble to exactly LF and CR, which is what forces both substitutions.
  // Neither can occur in UTF-8 text, so the tests with Unicode passwords don't reach that branch.
  std::string p = {static_cast<char>(k.key ^ '\n'), 'a', static_cast<char>(k.key ^ '\r')};
  std::string s = ScramblePassword(p, true);
  EXPECT_EQ(s, std::string({static_cast<char>(k.lfSubstitute), static_cast<char>('a' ^ k.key),
                            static_cast<char>(k.crSubstitute)}));
  EXPECT_EQ(RoundTrip(p, true), p);
}

TEST(PasswordScramble, AccountPasswordsRoundTripThroughTheFile) {
  const std::string user = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";  // 12 bytes of Cyrillic
  ResetConfigForTest();
  SetConfigText(g_config.AUTHINFO, "web");
  SetConfigText(g_config.AUTHINFO_PASSWORD, user);
  g_config.USE_COOKIELOGIN = 1;
  SetConfigText(g_config.COOKIEPASSNAME, "pwfield");
  SetConfigText(g_config.COOKIEPASSNAME_PASSWORD, std::string(50, 'p'));
  SetConfigText(g_config.FTPINFO_SERVER, "ftp.h");
  SetConfigText(g_config.FTPINFO_PASSWORD, "\xE2\x82\xAC uro");
  std::string bytes = BuildConfigFileBytes();
  // The password must not appear in the file in its plain form.
  EXPECT_EQ(bytes.find(user), std::string::npos);
  StringLineSource in(bytes);
  std::string first;
  // Takes the first line off the source, so that LoadConfigLines starts at the second.
  in.ReadLine(first);
  // Clears the values set above; what is compared below can then only have come from the file's
  // bytes.
  ResetConfigForTest();
  ASSERT_TRUE(LoadConfigLines(in, 7, "t.vcfg"));
  EXPECT_EQ(std::string(g_config.AUTHINFO_PASSWORD), user);
  EXPECT_EQ(std::string(g_config.COOKIEPASSNAME_PASSWORD), std::string(50, 'p'));
  EXPECT_STREQ(g_config.FTPINFO_PASSWORD, "\xE2\x82\xAC uro");
}

}  // namespace
