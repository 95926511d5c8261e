// Date helpers: HTTP dates and the date and time texts of log lines.
#pragma once

#include <cstddef>
#include <ctime>

// Size of the CurrentDateText and CurrentTimeText buffers.
constexpr size_t kDateTextSize = 9;

// The local time of a date written "%a, %d %b %Y" (midnight, no daylight
// saving). Fields that do not parse keep what was read so far; with nothing
// read the answer is the last day of 1899.
time_t ParseHTTPDate(const char* text);
// "%m/%d/%y" and "%H:%M:%S" of the current local time into kDateTextSize bytes.
void CurrentDateText(char* buffer);
void CurrentTimeText(char* buffer);
