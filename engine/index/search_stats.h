// Search-log statistics: the search program's log read back for the most
// frequent queries.
//
// One log line is ten comma-separated tokens (spaces before a token skipped;
// a token in double quotes may hold commas, line ends and doubled quotes):
//   date "%04hd-%02hd-%02hd", time, client address, "query", "Matches = %d",
//   AND|OR, "PerPage = %d", "PageNum = %d", category text, search time,
// then the recommended count, which is skipped. Only first-page searches
// (PageNum = 0) are kept. A token keeps at most kMaxLogToken bytes; an LF
// inside quotes is stored as CR LF and counts two.
//
// ParseLog reports problems through ShowMessageBox; the third bad line ends
// the parse (the engine's message box never answers "yes").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr size_t kMaxLogToken = 10238;

struct SearchLogDate {
  uint16_t day = 0;
  uint16_t month = 0;
  uint16_t year = 0;
};

struct SearchLogEntry {
  SearchLogDate date;
  std::string clientAddress;
  std::string query;  // doubled quotes undone
  int32_t matches = 0;
};

// Results of the token readers.
enum LogTokenResult : int {
  kLogTokenComma = 0,      // ended by a comma
  kLogTokenMalformed = 1,  // a quoted token not followed by a comma or line end
  kLogTokenLineEnd = 2,    // ended the line (or the file, outside quotes)
  kLogTokenEof = 3,        // end of file before a token, or inside quotes
};

// Each reads one token into token (at most maxBytes bytes kept; the rest of
// an over-long token is read and dropped).
int ReadLogToken(std::string& token, FILE* file, size_t maxBytes = kMaxLogToken);
int ReadPlainToken(std::string& token, FILE* file, size_t maxBytes = kMaxLogToken);
// After the opening quote.
int ReadQuotedToken(std::string& token, FILE* file, size_t maxBytes = kMaxLogToken);

class VeskStats {
 public:
  VeskStats() = default;
  virtual ~VeskStats() = default;

  // 0 parsed (possibly no entries), 1 the file could not be opened or the
  // parse was cancelled, 2 not a search log. first: the first token's date;
  // last: the date of the last line whose date was read.
  int ParseLog(const char* path, SearchLogDate* first, SearchLogDate* last);

  // Writes up to n queries that found something, most frequent first (equal
  // counts in case-insensitive order, each in the spelling first seen), one
  // a line. Queries that would break a line or a page (control bytes, '<',
  // '>', invalid UTF-8) or are longer than maxQueryBytes are left out.
  // 0 written, 3 nothing to write.
  int WriteTopWords(FILE* out, int n, size_t maxQueryBytes = SIZE_MAX) const;

  const std::vector<SearchLogEntry>& entries() const { return entries_; }

 private:
  std::vector<SearchLogEntry> entries_;
};
