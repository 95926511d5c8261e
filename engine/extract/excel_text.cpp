/*
 * Turns the cell grids into text appended to the caller's string. GetText goes through the sheets,
 * AppendSheetText lays out rows and cells, and AppendCellText picks the text by the record that
 * made the cell. Numbers go on to AppendFormattedNumber, which takes the format index of the
 * cell's XF record and hands dates, times and fractions to their own conversions.
 */
#include "engine/extract/excel_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/extract/excel_doc.h"

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
// Half of the smallest unit shown, as a fraction of a day: 30 / 86400, then 0.5 / 86400 and 0.05 /
// 86400.
constexpr double kHalfMinute = 0.00034722222222222224;
constexpr double kHalfSecond = 5.787037037037037e-6;
constexpr double kHalfTenth = 5.787037037037037e-7;

constexpr std::array<const char*, 12> kMonthNames = {"Jan",  "Feb", "Mar", "Apr", "May", "June",
                                                     "July", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Room for any double in fixed-point with two decimals (309 digits).
using NumberBuffer = std::array<char, 400>;

void AppendAscii(std::u32string& out, const char* ascii) {
  while (*ascii) out.push_back(static_cast<unsigned char>(*ascii++));
}

void AppendRange(std::u32string& out, const char* first, const char* last) {
  for (; first != last; ++first) out.push_back(static_cast<unsigned char>(*first));
}

void AppendGeneral(std::u32string& out, double value) {
  NumberBuffer b;
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as 0.3.
  const auto r = std::to_chars(b.data(), b.data() + b.size(), value, std::chars_format::general, 15);
  AppendRange(out, b.data(), r.ptr);
}

void AppendFixed(std::u32string& out, double value, int decimals) {
  NumberBuffer b;
  const auto r = std::to_chars(b.data(), b.data() + b.size(), value, std::chars_format::fixed, decimals);
  AppendRange(out, b.data(), r.ptr);
}

void AppendExponent(std::u32string& out, double value) {
  NumberBuffer b;
  const auto r = std::to_chars(b.data(), b.data() + b.size(), value, std::chars_format::scientific, 2);
  AppendRange(out, b.data(), r.ptr);
}

// As printf's %0*lld: zeros after the sign up to width characters.
void AppendInt(std::u32string& out, int64_t value, size_t width = 0) {
  std::array<char, 24> b;
  const auto r = std::to_chars(b.data(), b.data() + b.size(), value);
  const auto length = static_cast<size_t>(r.ptr - b.data());
  const char* digits = b.data();
  if (value < 0) {
    out.push_back(U'-');
    ++digits;
  }
  // length counts the sign, so -5 at width 3 becomes -05.
  for (size_t n = length; n < width; ++n) out.push_back(U'0');
  AppendRange(out, digits, r.ptr);
}

// The upper bound is exclusive because 2^63 itself does not fit. NaN fails both comparisons. Test
// before a cast to int64_t, which is undefined for values out of range.
bool FitsInt64(double value) { return value >= -kTwoTo63 && value < kTwoTo63; }

bool IsDateFormat(uint16_t f) { return f >= 14 && f <= 17; }
bool IsTimeFormat(uint16_t f) { return (f >= 18 && f <= 21) || (f >= 45 && f <= 47); }

ExcelTimeUnit SmallestUnit(uint16_t f) {
  switch (f) {
    case 18:
    case 20: return ExcelTimeUnit::Minutes;
    case 47: return ExcelTimeUnit::Tenths;
    default: return ExcelTimeUnit::Seconds;
  }
}

double HalfUnit(ExcelTimeUnit unit) {
  switch (unit) {
    case ExcelTimeUnit::Minutes: return kHalfMinute;
    case ExcelTimeUnit::Seconds: return kHalfSecond;
    default: return kHalfTenth;
  }
}

// The hour of a 12-hour clock and its suffix.
void AppendClockHours(std::u32string& out, int64_t hours, const char*& suffix) {
  // The suffix is handed back because it follows the minutes. Hour 0 gives 12 and AM, hour 13
  // gives 1 and PM.
  suffix = hours < 12 ? " AM" : " PM";
  if (hours == 0 || hours == 12) {
    AppendAscii(out, "12");
  } else {
    AppendInt(out, hours > 12 ? hours - 12 : hours);
  }
  out.push_back(U':');
}

// "-YY".
void AppendDashYear(std::u32string& out, const ExcelDate& d) {
  out.push_back(U'-');
  AppendInt(out, d.year, 2);
}

// "D-Mon".
void AppendDayMonth(std::u32string& out, const ExcelDate& d, const char* month) {
  AppendInt(out, d.day);
  out.push_back(U'-');
  AppendAscii(out, month);
}

void AppendDate(std::u32string& out, double value, uint16_t format) {
  // The fraction, the time of day, is cut off. For serial 38353 the formats 14 to 17 give 1-1-05,
  // 1-Jan-05, 1-Jan and Jan-05.
  const ExcelDate d = SerialToDate(static_cast<int64_t>(std::trunc(value)));
  // SerialToDate keeps the month within 1 to 12 even for negative serials, so the index stays
  // inside the table.
  const char* month = kMonthNames[static_cast<size_t>(d.month - 1)];
  switch (format) {
    case 14:
      AppendInt(out, d.month);
      out.push_back(U'-');
      AppendInt(out, d.day);
      AppendDashYear(out, d);
      break;
    case 15:
      AppendDayMonth(out, d, month);
      AppendDashYear(out, d);
      break;
    case 16: AppendDayMonth(out, d, month); break;
    default:
      AppendAscii(out, month);
      AppendDashYear(out, d);
      break;
  }
}

// "MM:SS".
void AppendMinutesSeconds(std::u32string& out, const ExcelTime& t) {
  AppendInt(out, t.minutes, 2);
  out.push_back(U':');
  AppendInt(out, t.seconds, 2);
}

// For 0.75 the formats 18 to 21 give 6:00 PM, 6:00:00 PM, 18:00 and 18:00:00.
void AppendTime(std::u32string& out, const ExcelTime& t, uint16_t format) {
  const char* suffix = "";
  switch (format) {
    case 18:
      AppendClockHours(out, t.hours, suffix);
      AppendInt(out, t.minutes, 2);
      AppendAscii(out, suffix);
      break;
    case 19:
      AppendClockHours(out, t.hours, suffix);
      AppendMinutesSeconds(out, t);
      AppendAscii(out, suffix);
      break;
    case 20:
      AppendInt(out, t.hours);
      out.push_back(U':');
      AppendInt(out, t.minutes, 2);
      break;
    case 21:
      if (t.hours == 0 && t.minutes == 0 && t.seconds == 0) {
        out.push_back(U' ');
        break;
      }
      AppendInt(out, t.hours);
      out.push_back(U':');
      AppendMinutesSeconds(out, t);
      break;
    case 45: AppendMinutesSeconds(out, t); break;
    case 46:
      if (t.hours != 0) {
        AppendInt(out, t.hours);
        out.push_back(U':');
      }
      AppendMinutesSeconds(out, t);
      break;
    default:  // 47
      AppendMinutesSeconds(out, t);
      out.push_back(U'.');
      AppendInt(out, t.tenths);
      break;
  }
}

}  // namespace

// Takes off whole years, then whole months, from a day count starting at 1. 36525 days are 100
// years with every fourth a leap year, so the year comes out without its century. Year 0 counts as
// a leap year: serial 60 is 29 February, as in Excel's own 1900 calendar. Serial 38353 leaves
// 1828; years 0 to 4 take 1827, and 1 January of year 5 remains.
ExcelDate SerialToDate(int64_t serial) {
  int64_t d = serial % 36525;
  int64_t y = 0;
  const auto yearLength = [](int64_t year) { return year % 4 == 0 ? 366 : 365; };
  while (d > yearLength(y)) {
    d -= yearLength(y);
    ++y;
  }
  static constexpr std::array<int64_t, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t m = 1;
  while (m < 12) {
    const int64_t length = m == 2 && y % 4 == 0 ? 29 : kMonthDays[static_cast<size_t>(m - 1)];
    if (d <= length) break;
    d -= length;
    ++m;
  }
  return ExcelDate{y % 100, m, d == 0 ? 1 : d};
}

ExcelTime DayFractionToTime(double value, ExcelTimeUnit smallest) {
  // Half a unit added before the truncations below rounds to that unit and carries into the hours:
  // in Minutes, 23:59:40 becomes about 24.003 hours and gives 0:00. Parts smaller than the unit
  // keep the added half, so 12:00 gives about 30 seconds there and only the parts down to the unit
  // are meaningful.
  const double t = (value + HalfUnit(smallest)) * 24;
  const double whole = std::trunc(t);
  ExcelTime parts;
  // Whole days drop out: 1.25 is 30 hours and gives 6. The value must fit int64_t, which
  // AppendFormattedNumber checks beforehand.
  parts.hours = static_cast<int64_t>(whole) % 24;
  const double m = (t - whole) * 60;
  parts.minutes = static_cast<int64_t>(std::trunc(m));
  const double s = (m - static_cast<double>(parts.minutes)) * 60;
  parts.seconds = static_cast<int64_t>(std::trunc(s));
  parts.tenths = static_cast<int64_t>(std::trunc((s - static_cast<double>(parts.seconds)) * 10));
  return parts;
}

// Writes the whole part, then the closest fraction with a denominator up to 9 or 99. Values that
// are not finite or do not fit int64_t take the general form.
void WriteFraction(int digits, std::u32string& out, double value) {
  if (!std::isfinite(value) || !FitsInt64(std::fabs(value))) {
    AppendGeneral(out, value);
    return;
  }
  const int largest = digits == 1 ? 9 : 99;
  double x = value;
  if (x < 0) {
    out.push_back(U'-');
    x = -x;
  }
  if (x >= 1) {
    const double whole = std::trunc(x);
    AppendInt(out, static_cast<int64_t>(whole));
    x -= whole;
  }
  // The search over every numerator 0..largest for each denominator, with
  // ties to the pair met last (smallest denominator, then numerator), in
  // less work: the error grows away from x x denominator, so only the two
  // numerators around it can win, and a cheap bound (far below any gap
  // between candidate errors) skips the division when even they cannot.
  static constexpr double kBoundSlack = 1e-12;
  static const std::array<double, 100> kInverse = [] {
    std::array<double, 100> inverse{};
    for (size_t d = 1; d < inverse.size(); ++d) inverse[d] = 1.0 / static_cast<double>(d);
    return inverse;
  }();
  // The remainder is below 1, so the first candidates err by at most 1/largest and replace this
  // starting pair.
  int bestNumerator = 1;
  int bestDenominator = 1;
  double bestError = 1.0;
  for (int denominator = largest; denominator >= 1; --denominator) {
    const double scaled = x * denominator;
    const int near = static_cast<int>(std::floor(scaled));
    for (int numerator = near + 1; numerator >= near; --numerator) {
      if (std::fabs(numerator - scaled) * kInverse[static_cast<size_t>(denominator)] > bestError + kBoundSlack) {
        continue;
      }
      const double error = std::fabs(static_cast<double>(numerator) / denominator - x);
      // Equal errors take the later pair. For 0.75 with one digit, 6/8 is met first, then 3/4 with
      // the same error 0, so the reduced form wins.
      if (error <= bestError) {
        bestError = error;
        bestNumerator = numerator;
        bestDenominator = denominator;
      }
    }
  }
  // Nothing is left to write when 0 is closest: 5 gives only its whole part.
  if (bestNumerator == 0) return;
  AppendInt(out, bestNumerator);
  out.push_back(U'/');
  AppendInt(out, bestDenominator);
}

void AppendFormattedNumber(std::u32string& out, double value, uint16_t format) {
  if (IsDateFormat(format)) {
    if (!std::isfinite(value) || !FitsInt64(std::trunc(value))) return AppendGeneral(out, value);
    return AppendDate(out, value, format);
  }
  if (IsTimeFormat(format)) {
    const ExcelTimeUnit unit = SmallestUnit(format);
    // The same expression as in DayFractionToTime, tested here before that function casts the
    // hours to int64_t.
    const double t = (value + HalfUnit(unit)) * 24;
    if (!std::isfinite(t) || !FitsInt64(std::trunc(t))) return AppendGeneral(out, value);
    return AppendTime(out, DayFractionToTime(value, unit), format);
  }
  // clang-format off
  switch (format) {
    case 1: case 3: case 37: case 38: case 41:
      return AppendFixed(out, value, 0);
    case 2: case 4: case 39: case 40: case 43:
      return AppendFixed(out, value, 2);
    case 5: case 6:
      out.push_back(U'$');
      return AppendFixed(out, value, 0);
    case 7: case 8: case 42:
      out.push_back(U'$');
      return AppendFixed(out, value, 2);
    case 9:
      AppendFixed(out, value * 100, 0);
      out.push_back(U'%');
      return;
    case 10:
      AppendFixed(out, value * 100, 2);
      out.push_back(U'%');
      return;
    case 11:
      return AppendExponent(out, value);
    case 12:
      return WriteFraction(1, out, value);
    case 13:
      return WriteFraction(2, out, value);
    case 44:
      // Only negative values get the closing parenthesis.
      if (value < 0) {
        AppendAscii(out, "($");
        AppendFixed(out, value, 2);
        out.push_back(U')');
      } else {
        out.push_back(U'(');
        AppendFixed(out, value, 2);
      }
      return;
    // Indexes without a case above, such as 0 or custom formats from 164 on, end here.
    default:
      return AppendGeneral(out, value);
  }
  // clang-format on
}

int ExcelDoc::GetText(std::u32string& text) {
  // Text past the grid limit cannot pass the conversion step: a crafted
  // workbook that names one long string a million times stops here.
  const size_t stop = gridLimit_ >= text.max_size() - text.size() ? text.max_size() : text.size() + gridLimit_;
  for (const ExcelSheet& sheet : sheets_) {
    if (text.size() > stop) break;
    AppendSheetText(sheet, text, stop);
  }
  return 0;
}

void ExcelDoc::AppendSheetText(const ExcelSheet& sheet, std::u32string& text, size_t stop) const {
  AppendAscii(text, "\r\n");
  text += sheet.name;
  AppendAscii(text, "\r\n\r\n");
  for (const ExcelRow& row : sheet.rows) {
    for (int32_t column = 0; column < row.cellCount; ++column) {
      // Tested before each cell, so the text of one cell can still carry the length past stop.
      if (text.size() > stop) return;
      AppendCellText(row.cells[static_cast<size_t>(column)], text);
      // Slots that no record wrote add only the tab, which keeps columns in line: values a and c
      // in columns 0 and 2 give a, tab, tab, c, tab.
      text.push_back(U'\t');
    }
    AppendAscii(text, "\r\n");
  }
}

void ExcelDoc::AppendCellText(const ExcelCell& cell, std::u32string& text) const {
  switch (cell.recordId) {
    case kRecordFormula:
    case kRecordMulRk:
    case kRecordNumber:
    case kRecordRk:
      if (cell.hasNumber) {
        // An XF index without an entry gives no text.
        if (cell.xfIndex < xfs_.size()) AppendFormattedNumber(text, cell.number, xfs_[cell.xfIndex].formatIndex);
        return;
      }
      // Formulas with a boolean, error or string result take their stored text below.
      break;
    case kRecordMulBlank:
    case kRecordBlank: text.push_back(U' '); return;
    case kRecordLabelSst:
      if (cell.sharedStringIndex < sharedStrings_.size()) {
        const std::u32string& shared = sharedStrings_[cell.sharedStringIndex];
        // Only the appended part may lose its line feeds; earlier text holds the row ends.
        const size_t from = text.size();
        text += shared;
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), U'\n', U' ');
      }
      return;
    default: break;
  }
  // Null for slots that no record wrote and for formulas whose STRING record never came.
  if (cell.text) text += *cell.text;
}
