/*
 * Turns a day, month and year text into a local time stamp and formats the current local time as
 * short text.
 */
#include "engine/core/dates.h"

#include <cstring>

time_t ParseHTTPDate(const char* text) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  if (text != nullptr) strptime(text, "%a, %d %b %Y", &tm);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = 0;
  return mktime(&tm);
}

namespace {
void NowText(char* buffer, const char* format) {
  if (buffer == nullptr) return;
  time_t now = time(nullptr);
  struct tm tm;
  // The 9 bytes hold eight characters, such as 23:59:59, plus the terminator; a failed conversion
  // gives an empty text.
  if (localtime_r(&now, &tm) == nullptr || strftime(buffer, kDateTextSize, format, &tm) == 0) buffer[0] = '\0';
}
}  // namespace

void CurrentDateText(char* buffer) { NowText(buffer, "%m/%d/%y"); }
void CurrentTimeText(char* buffer) { NowText(buffer, "%H:%M:%S"); }
