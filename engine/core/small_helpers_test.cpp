// Table tests of the checksum, integer bytes, dates and charset helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "engine/core/charset_table.h"
#include "engine/core/crc64.h"
#include "engine/core/dates.h"
#include "layout/byte_order.h"

namespace {

// The output variable starts at 1, and holds the first checksum before the zero-length call, so
// these values hold only if Crc64 overwrites it rather than continuing from it.
TEST(Crc64, CheckValues) {
  uint64_t crc = 1;
  Crc64("123456789", &crc, 9);
  EXPECT_EQ(crc, 0x995DC9BBDF1939FAull);
  Crc64("123456789", &crc, 0);
  EXPECT_EQ(crc, 0u);
  Crc64("a", &crc, -3);
  EXPECT_EQ(crc, 0u);
  uint64_t a = 0;
  uint64_t b = 0;
  Crc64("http://h/a", &a, 10);
  Crc64("http://h/b", &b, 10);
  EXPECT_NE(a, b);
}

TEST(ByteOrder, RoundTripLowBytes) {
  unsigned char buf[9] = {};
  PutLittleEndian(buf, 0x0102030405ull, 5);
  EXPECT_EQ(buf[0], 0x05);
  EXPECT_EQ(buf[4], 0x01);
  EXPECT_EQ(GetLittleEndianUnchecked(buf, 5), 0x0102030405ull);
  // The buffer holds 05 04 03 02 01 at this point. Writing three bytes turns it into EE DD CC 02
  // 01, so buf[3] shows that the write stopped in time.
  PutLittleEndian(buf, 0xAABBCCDDEEull, 3);  // only the low three bytes
  EXPECT_EQ(GetLittleEndianUnchecked(buf, 3), 0xCCDDEEull);
  EXPECT_EQ(buf[3], 0x02) << "nothing past width bytes is touched";
  // The ninth byte is a guard for the widest write. The FF bytes left behind serve as the guard
  // for PutLe32 further down.
  PutLittleEndian(buf, ~0ull, 8);
  EXPECT_EQ(buf[8], 0);
  EXPECT_EQ(GetLittleEndianUnchecked(buf, 8), ~0ull);

  // Bytes with the top bit set (82, 84, 88) would spoil the higher bytes of the result if a getter
  // sign-extended them.
  const unsigned char fixed[] = {0x01, 0x82, 0x03, 0x84, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(GetLe16Unchecked(fixed), 0x8201u);
  EXPECT_EQ(GetLe32Unchecked(fixed), 0x84038201u);
  EXPECT_EQ(GetLe64Unchecked(fixed), 0x8807060584038201ull);
  PutLe32(buf, 0x84038201u);
  EXPECT_EQ(GetLe32Unchecked(buf), 0x84038201u);
  EXPECT_EQ(buf[4], 0xFF) << "nothing past four bytes is touched";

  uint64_t value = 0;
  EXPECT_TRUE(GetLittleEndian(fixed, fixed + 8, 8, &value));
  EXPECT_EQ(value, 0x8807060584038201ull);
  // Two bytes are left from offset 6, one fewer than the width asked for.
  EXPECT_FALSE(GetLittleEndian(fixed + 6, fixed + 8, 3, &value)) << "past the end";
  EXPECT_FALSE(GetLittleEndian(fixed + 9, fixed + 8, 1, &value)) << "start past the end";
}

TEST(Dates, HttpDateAndClockTexts) {
  struct tm want = {};
  want.tm_year = 2024 - 1900;
  want.tm_mon = 2;
  want.tm_mday = 5;
  want.tm_isdst = 0;
  // The expected value is local midnight of that day: the 10:11:12 in the text does not count.
  EXPECT_EQ(ParseHTTPDate("Tue, 05 Mar 2024 10:11:12 GMT"), mktime(&want));
  struct tm none = {};
  // A zeroed tm means day 0 of January 1900, which mktime normalises to 31 December 1899.
  // Unreadable dates give that same value.
  none.tm_isdst = 0;
  time_t lastDayOf1899 = mktime(&none);
  EXPECT_EQ(ParseHTTPDate("garbage"), lastDayOf1899);
  char d[kDateTextSize];
  char t[kDateTextSize];
  CurrentDateText(d);
  CurrentTimeText(t);
  EXPECT_EQ(strlen(d), 8u);
  EXPECT_EQ(d[2], '/');
  EXPECT_EQ(strlen(t), 8u);
  EXPECT_EQ(t[5], ':');
}

TEST(Charset, CodePagesFromContentTypes) {
  // The lookup also ends the text in place right after the charset name, which cut records. A
  // blank or a line feed ends the name, as in "utf-8 extra".
  struct {
    const char* text;
    int32_t codePage;
    const char* cut;
  } cases[] = {
      {"text/html; charset=ISO-8859-1", 28591, "text/html; charset=ISO-8859-1"},
      {"text/html; CHARSET=utf-8 extra", 65001, "text/html; CHARSET=utf-8"},
      {"text/html; charset=klingon", 0, "text/html; charset=klingon"},
      {"text/html", 0, "text/html"},
      {"charset=", 0, "charset="},
      {"charset=koi8-r\nnext", 20866, "charset=koi8-r"},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(CharsetToCodePage(s.data()), c.codePage) << c.text;
    EXPECT_STREQ(s.c_str(), c.cut);
  }
  std::string quoted = "text/html; charset=\"windows-1251\"";
  EXPECT_EQ(QuotedCharsetToCodePage(quoted.data(), 1), 1251);
  std::string plain = "charset=big5";
  EXPECT_EQ(QuotedCharsetToCodePage(plain.data()), 950);
  // Pins both ends of the table, so an entry added at either end, or a wrong kCharsetTableSize,
  // shows up here.
  EXPECT_EQ(CharsetTable[0].codePage, 850);
  EXPECT_EQ(CharsetTable[kCharsetTableSize - 1].codePage, 20127);
}

}  // namespace
