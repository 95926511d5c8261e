// The search log: one line appended per answered search to LogFileName (a
// path under the data folder) when Logging is 1; the engine reads it back on
// its next run for search statistics and autocomplete data, so the line is
// fixed for both programs:
//
//   2021-03-07, 09:05:03, 10.0.0.1, "query", Matches = 12, AND,
//   PerPage = 10, PageNum = 2, No cats, Time = 0.125, Rec = 0 CR LF
//
// (one line; shown here in two). The query is the normalised query with
// every '"' doubled; PageNum is 0 when the request named no page. The
// categories part is ", No cats" without categories, ", "Cat = All"" for all
// of them, else ", "Cat = a; b"" with the names' quotes doubled. Control
// bytes (CR, LF, ...) of the query and the names become spaces, so one
// search is always one line. A line longer than kSearchLogLineMax bytes
// leaves out the category names that do not fit.
#pragma once

#include <cstddef>

inline constexpr size_t kSearchLogLineMax = 2340;
// The doubled query must be shorter than this, else no line is written.
inline constexpr size_t kSearchLogQueryLimit = 2085;
