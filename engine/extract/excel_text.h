// The text of a workbook (ExcelDoc::GetText) and the renderings of numbers
// by the built-in number formats of the cell's XF record.
//
// Layout, per worksheet: CR LF, the name, CR LF, CR LF; then per row every
// slot's text followed by a tab, and CR LF after the row. Number cells are
// formatted by format index (0-49; above 49, custom formats included,
// General): General %.15g; fixed-point %.0f/%.2f, with "$", "%" (value x
// 100) or "(" forms; %.2e; fractions; dates of one day count (serial 1 is
// 1-1-00, every year divisible by 4 a leap year, the serial taken modulo
// 36525); times rounded to the smallest unit shown. Every number is written
// in the classic locale whatever LC_NUMERIC says. A value that is not finite,
// or whose day serial or whole part does not fit 64 bits, is written in the
// General form whatever its format.
#pragma once

#include <cstdint>
#include <string>

struct ExcelDate {
  int64_t year = 0;  // two-digit year, 0 to 99 for serials >= 0
  int64_t month = 1;
  int64_t day = 1;
};

struct ExcelTime {
  int64_t hours = 0;
  int64_t minutes = 0;
  int64_t seconds = 0;
  int64_t tenths = 0;
};

enum class ExcelTimeUnit { Minutes, Seconds, Tenths };

ExcelDate SerialToDate(int64_t serial);
// The parts of a day fraction after adding half of the smallest unit shown.
// REQUIRES: (value + half unit) x 24 is finite and fits 64 bits.
ExcelTime DayFractionToTime(double value, ExcelTimeUnit smallest);
// The value as a whole part and the nearest fraction with at most digits (1
// or 2) digits in its denominator; ties go to the smallest denominator, then
// the smallest numerator.
void WriteFraction(int digits, std::u32string& out, double value);
// Appends the value rendered by the built-in number format.
void AppendFormattedNumber(std::u32string& out, double value, uint16_t formatIndex);
