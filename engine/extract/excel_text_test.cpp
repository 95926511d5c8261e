/*
 * Checks the text rendering of workbooks from single numbers up to a whole document. Small helpers
 * collect the UTF-32 output of the formatter and the fraction writer as narrow strings, so tables
 * of inputs can be compared with plain literals. The fraction search is also held against a
 * brute-force search over the same range. The last test assembles a workbook record by record in
 * memory and opens it through ExcelDoc, once with a grid limit and once without.
 */
#include "engine/extract/excel_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "engine/extract/excel_doc.h"
#include "engine/extract/excel_sheet.h"

namespace {

// A character outside ASCII turns into '?', so it shows up as a mismatch instead of being cut down
// to some plausible ASCII letter.
std::string Narrow(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string Formatted(double value, uint16_t format) {
  std::u32string out;
  AppendFormattedNumber(out, value, format);
  return Narrow(out);
}

std::string Fraction(int digits, double value) {
  std::u32string out;
  WriteFraction(digits, out, value);
  return Narrow(out);
}

// The search as the format defines it: every numerator for every
// denominator, the last pair with the smallest error winning.
std::pair<int, int> ExhaustiveFraction(int digits, double x) {
  // The numerator shares the denominator's bound, so this search only fits values from 0 up to 1;
  // the caller filters out the rest.
  const int largest = digits == 1 ? 9 : 99;
  int num = 1;
  int den = 1;
  double best = 1.0;
  // Counting down while accepting equal errors leaves the smallest denominator, then the smallest
  // numerator. For 0.5 with one digit, 4/8, 3/6 and 2/4 are each replaced until 1/2 remains.
  for (int d = largest; d >= 1; --d) {
    for (int n = largest; n >= 0; --n) {
      const double e = std::fabs(static_cast<double>(n) / d - x);
      if (e <= best) {
        best = e;
        num = n;
        den = d;
      }
    }
  }
  return {num, den};
}

}  // namespace

TEST(ExcelTextTest, NumberFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    uint16_t format;
    const char* text;
  } rows[] = {
      {1234.5, 0, "1234.5"},
      {1234.5, 2, "1234.50"},
      {0.256, 9, "26%"},
      {1e20, 0, "1e+20"},
      {0.1 + 0.2, 0, "0.3"},
      {123456789012.0, 0, "123456789012"},
      {1234567.890123456, 0, "1234567.89012346"},
      {1e-7, 0, "1e-07"},
      {-0.5, 23, "-0.5"},
      {1234.5, 49, "1234.5"},
      {1234.5, 164, "1234.5"},
      {2.5, 1, "2"},
      {3.5, 1, "4"},
      {-1234.567, 2, "-1234.57"},
      {1234.567, 3, "1235"},
      {1234.567, 4, "1234.57"},
      {1234.5, 5, "$1234"},
      {-1234.5, 6, "$-1234"},
      {1234.5, 7, "$1234.50"},
      {1234.5, 8, "$1234.50"},
      {0.256, 10, "25.60%"},
      {12345, 11, "1.23e+04"},
      {1.5, 12, "11/2"},
      {0.3, 13, "3/10"},
      {38000, 14, "1-14-04"},
      {38000, 15, "14-Jan-04"},
      {38000.9, 16, "14-Jan"},
      {38000, 17, "Jan-04"},
      {0.75, 18, "6:00 PM"},
      {0.5, 19, "12:00:00 PM"},
      {0.0, 18, "12:00 AM"},
      {0.25, 19, "6:00:00 AM"},
      {0.3, 20, "7:12"},
      {1.5, 20, "12:00"},
      {0.0, 21, " "},
      {0.5000115740740741, 21, "12:00:01"},
      {1234.5, 37, "1234"},
      {-1234.5, 38, "-1234"},
      {1234.5, 39, "1234.50"},
      {1234.5, 40, "1234.50"},
      {1234.6, 41, "1235"},
      {1234.5, 42, "$1234.50"},
      {1234.5, 43, "1234.50"},
      {-12.5, 44, "($-12.50)"},
      {12.5, 44, "(12.50"},
      {0.0208449074, 45, "30:01"},
      {0.0208449074, 46, "30:01"},
      {1.0416782407, 46, "1:00:01"},
      {0.0208449074, 47, "30:01.0"},
      {1.57 / 86400, 47, "00:01.6"},
      // Values no integer conversion can take: General in every format.
      {nan, 14, "nan"},
      {inf, 18, "inf"},
      {-inf, 13, "-inf"},
      {1e300, 14, "1e+300"},
      {1e300, 18, "1e+300"},
      {1e300, 13, "1e+300"},
      {-9.3e18, 15, "-9.3e+18"},
      {nan, 0, "nan"},
  };
  for (const Row& r : rows) EXPECT_EQ(Formatted(r.value, r.format), r.text) << r.value << " in format " << r.format;
  // Fixed-point forms write every digit of a large value.
  EXPECT_EQ(Formatted(1e300, 2).size(), 304u);
}

// Year 0 counts as a leap year, so serial 60 is February 29 and 366 is December 31. For 38000,
// taking off 36525 leaves 1475, which is one four-year block of 1461 days plus 14: January 14 of
// year 4. Serial 36525 wraps to 0, which shares January 1 with serial 1.
TEST(ExcelTextTest, SerialToDateUsesOneDayCount) {
  struct Row {
    int64_t serial;
    int64_t year, month, day;
  } rows[] = {
      {1, 0, 1, 1},     {60, 0, 2, 29},   {61, 0, 3, 1}, {366, 0, 12, 31}, {367, 1, 1, 1},      {38000, 4, 1, 14},
      {36525, 0, 1, 1}, {36526, 0, 1, 1}, {0, 0, 1, 1},  {-5, 0, 1, -5},   {36524, 99, 12, 30},
  };
  for (const Row& r : rows) {
    const ExcelDate d = SerialToDate(r.serial);
    EXPECT_EQ(d.year, r.year) << r.serial;
    EXPECT_EQ(d.month, r.month) << r.serial;
    EXPECT_EQ(d.day, r.day) << r.serial;
  }
  EXPECT_EQ(Formatted(36525, 14), "1-1-00");
  EXPECT_EQ(Formatted(36526, 14), "1-1-00");
  EXPECT_EQ(Formatted(60, 14), "2-29-00");
  // The day part is cut toward zero, so -5.5 becomes serial -5 and not -6, and the sign stays on
  // the day.
  EXPECT_EQ(Formatted(-5.5, 14), "1--5-00");
}

TEST(ExcelTextTest, DayFractionRoundsToTheSmallestUnit) {
  // 11:59:59.6 is noon to the minute and to the second, not to the tenth.
  const double value = (11 * 3600 + 59 * 60 + 59.6) / 86400;
  // The value lies 0.4 seconds before noon. Adding half a minute or half a second carries it past
  // noon, while half a tenth only reaches 59.65 seconds.
  const ExcelTime minutes = DayFractionToTime(value, ExcelTimeUnit::Minutes);
  EXPECT_EQ(minutes.hours, 12);
  EXPECT_EQ(minutes.minutes, 0);
  const ExcelTime seconds = DayFractionToTime(value, ExcelTimeUnit::Seconds);
  EXPECT_EQ(seconds.hours, 12);
  EXPECT_EQ(seconds.seconds, 0);
  const ExcelTime tenths = DayFractionToTime(value, ExcelTimeUnit::Tenths);
  EXPECT_EQ(tenths.hours, 11);
  EXPECT_EQ(tenths.seconds, 59);
  EXPECT_EQ(tenths.tenths, 6);
  // Whole days vanish; negative parts keep their sign.
  EXPECT_EQ(DayFractionToTime(3.25, ExcelTimeUnit::Minutes).hours, 6);
  EXPECT_EQ(DayFractionToTime(-0.25, ExcelTimeUnit::Minutes).hours, -5);
  // Half a minute is added to negative values too: -6 hours becomes -5 hours 59.5 minutes, and
  // cutting toward zero leaves -5 and -59.
  EXPECT_EQ(Formatted(-0.25, 20), "-5:-59");
}

// The table covers whole parts, signs and fractions that round away. 0.04 is nearer to 0 than to
// 1/9, so nothing is written, and 0.995 is nearer to 1/1 than to 98/99.
TEST(ExcelTextTest, FractionsMatchTheFullSearch) {
  const struct {
    int digits;
    double value;
    const char* text;
  } rows[] = {
      {1, 0.0, ""},        {1, 2.0, "2"},    {1, 0.25, "1/4"},  {1, 0.3, "2/7"},
      {2, 0.3, "3/10"},    {1, 0.97, "1/1"}, {1, 1.5, "11/2"},  {1, -0.5, "-1/2"},
      {2, -2.75, "-23/4"}, {1, 0.04, ""},    {2, 0.995, "1/1"}, {2, 1e15 + 0.5, "10000000000000001/2"},
  };
  for (const auto& r : rows) EXPECT_EQ(Fraction(r.digits, r.value), r.text) << r.value;

  // Every value the search can meet in a tie (k / d and midpoints between
  // neighbours), and random ones: the same pair as the full search.
  std::mt19937_64 random(20261226);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (const int digits : {1, 2}) {
    const int largest = digits == 1 ? 9 : 99;
    std::vector<double> values;
    for (int d = 1; d <= largest; ++d) {
      for (int n = 0; n <= d; ++n) {
        values.push_back(static_cast<double>(n) / d);
        values.push_back((static_cast<double>(n) / d + static_cast<double>(n + 1) / d) / 2);
        // The next double above an exact fraction checks that a tiny error does not tip the choice
        // to another pair.
        values.push_back(std::nextafter(static_cast<double>(n) / d, 2.0));
      }
    }
    // Fewer random values are used for two digits because the full search tries 9,900 pairs for
    // each value, against 90 for one digit.
    for (int i = 0; i < (digits == 1 ? 20000 : 2000); ++i) values.push_back(uniform(random));
    for (const double x : values) {
      // Numerators equal to the denominator give 1 or a little more, where WriteFraction splits
      // off a whole part that the full search knows nothing of.
      if (x >= 1) continue;
      const auto [num, den] = ExhaustiveFraction(digits, x);
      const std::string want = num == 0 ? "" : std::to_string(num) + "/" + std::to_string(den);
      ASSERT_EQ(Fraction(digits, x), want) << digits << " digits, " << x;
    }
  }
}

// Bit 1 marks an integer in the upper 30 bits and bit 0 a division by 100. 1203 has both set: 1203
// >> 2 is 300, giving 3.0. With bit 1 clear, the upper bits are the top of a double.
TEST(ExcelTextTest, DecodeRK) {
  const struct {
    uint32_t rk;
    double value;
  } rows[] = {
      {2, 0.0},    {0xFFFFFFFE, -1.0},         {0x3FF00000, 1.0},         {0x3FF00001, 0.01},
      {1203, 3.0}, {0x80000002, -536870912.0}, {0x7FFFFFFE, 536870911.0}, {0xC0590000, -100.0},
  };
  for (const auto& r : rows) EXPECT_EQ(DecodeRK(r.rk), r.value) << std::hex << r.rk;
}

// Conversion stops at a zero, so lengths 4 and 5 give the same text. A UTF-8 sequence cut off at
// the end is dropped, an unknown code page gives an empty string, and Utf16ToWide keeps a
// surrogate pair as two separate elements.
TEST(ExcelTextTest, CodePageStrings) {
  const unsigned char cp1252[] = {'a', 0x80, 0x81, 0x9F, 0};
  EXPECT_EQ(excel::CodePageToWide(cp1252, 4, 1200), (std::u32string{U'a', 0x20AC, 0x81, 0x178}));
  EXPECT_EQ(excel::CodePageToWide(cp1252, 5, 0), (std::u32string{U'a', 0x20AC, 0x81, 0x178}));
  const unsigned char cyrillic[] = {0xC0, 0xFF};
  EXPECT_EQ(excel::CodePageToWide(cyrillic, 2, 1251), (std::u32string{0x410, 0x44F}));
  const unsigned char utf8[] = {0xC3, 0xA9, 'x', 0xC3};
  EXPECT_EQ(excel::CodePageToWide(utf8, 4, 65001), U"\u00e9x");
  EXPECT_EQ(excel::CodePageToWide(utf8, 3, 4242), U"");
  EXPECT_EQ(excel::CodePageToWide(utf8, 0, 1251), U"");
  const unsigned char shiftJis[] = {0x8A, 0xBF, 0x8E, 0x9A};
  EXPECT_EQ(excel::CodePageToWide(shiftJis, 4, 932), U"\u6f22\u5b57");
  const unsigned char units[] = {0x3D, 0xD8, 0x00, 0xDE, 'z', 0, 0, 0, 'q', 0};
  EXPECT_EQ(excel::Utf16ToWide(units, 5), (std::u32string{0xD83D, 0xDE00, U'z'}));
}

TEST(ExcelTextTest, TextStopsPastTheGridLimit) {
  // One 1,000-character shared string named by 1,000 cells: without the stop
  // a million characters; with a limit of 5,000 a little more than that.
  std::vector<unsigned char> s;
  // Frames a record as a two-byte id and a two-byte length, low byte first, followed by the data.
  const auto record = [&s](uint16_t id, const std::vector<unsigned char>& data) {
    s.push_back(static_cast<unsigned char>(id));
    s.push_back(static_cast<unsigned char>(id >> 8));
    s.push_back(static_cast<unsigned char>(data.size()));
    s.push_back(static_cast<unsigned char>(data.size() >> 8));
    s.insert(s.end(), data.begin(), data.end());
  };
  record(kRecordBof, {0, 6, 5, 0});
  // One string in total and one unique, then its length 0x03E8 (1,000) and a flag byte of 0 for
  // one byte per character.
  std::vector<unsigned char> sst = {1, 0, 0, 0, 1, 0, 0, 0, 0xE8, 0x03, 0};
  sst.insert(sst.end(), 1000, 'w');
  const size_t boundSheet = s.size();
  record(kRecordBoundSheet, {0, 0, 0, 0, 0, 0, 1, 0, 'S'});
  record(kRecordSst, sst);
  record(kRecordEof, {});
  // The sheet's offset is known only now, so it is patched into the BoundSheet data, which starts
  // after the 4-byte record header. The offset is 1,040, so the two low bytes are enough.
  const size_t bof = s.size();
  s[boundSheet + 4] = static_cast<unsigned char>(bof);
  s[boundSheet + 5] = static_cast<unsigned char>(bof >> 8);
  record(kRecordBof, {0, 6, 16, 0});
  for (uint16_t row = 0; row < 1000; ++row) {
    record(kRecordLabelSst,
           {static_cast<unsigned char>(row), static_cast<unsigned char>(row >> 8), 0, 0, 0, 0, 0, 0, 0, 0});
  }
  record(kRecordEof, {});

  ExcelDoc doc;
  doc.SetGridLimit(5000);
  ASSERT_EQ(doc.OpenWorkbookBytes(s), 0);
  ASSERT_EQ(doc.SharedStrings().size(), 1u);
  std::u32string text = U"kept";
  doc.GetText(text);
  EXPECT_GT(text.size(), 5004u);
  // Each full row takes 1,003 characters. With "kept" and the 7-character heading, six rows come
  // to 6,029, while a seventh would reach 7,032 and fail.
  EXPECT_LT(text.size(), 7010u);
  EXPECT_EQ(text.substr(0, 4), U"kept");

  ExcelDoc whole;
  ASSERT_EQ(whole.OpenWorkbookBytes(s), 0);
  std::u32string all;
  whole.GetText(all);
  // The heading is CR LF, the one-letter name and two more CR LF pairs; each row is 1,000
  // characters, a tab and CR LF.
  EXPECT_EQ(all.size(), 2u + 1 + 4 + 1000u * (1000 + 1 + 2));
}
