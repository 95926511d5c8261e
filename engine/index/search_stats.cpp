/*
 * Reads a comma-separated search log byte by byte, keeps its first-page searches in entries_ and
 * ranks their queries by how often they occur. ParseLog counts the line ends, rewinds, then pulls
 * tokens through ReadLogToken, which hands over to the quoted or the plain reader. The result code
 * tells whether the log line goes on, and so whether the rest of it must be skipped. WriteTopWords
 * works from entries_ alone, so ParseLog has to run first; a ParseLog that opens its file drops
 * the earlier entries.
 */
#include "engine/index/search_stats.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/core/utf8.h"

namespace {

constexpr int kYesAnswer = 6;
constexpr unsigned kStyleWarning = 48;
constexpr unsigned kStyleYesNo = 4;

// Token messages by token number (1 to 10).
const char* const kTokenErrors[11] = {
    nullptr,
    "Expected Date token but found none or encountered invalid data",
    "Expected Time token but found none or encountered invalid data",
    "Expected IP token but found none or encountered invalid data",
    "Expected Search token but found none or encountered invalid data",
    "Expected matches token but found none or encountered invalid data",
    "Expected AND/OR token but found none or encountered invalid data",
    "Expected PerPage token but found none or encountered invalid data",
    "Expected PageNum token but found none or encountered invalid data",
    "Expected Cat token but found none or encountered invalid data",
    "Expected Search Time token but found none or encountered invalid data",
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Drops bytes past the limit while the reader goes on to the token's real end; stopping at the
// limit would make the rest of a long token look like the next one.
void Keep(std::string& token, size_t maxBytes, char c) {
  if (token.size() < maxBytes) token.push_back(c);
}

// Needs three numbers at the start of the token and writes *date only on success. Years up to 999
// fail, so "0999-01-01" is no date.
bool ParseDate(const std::string& token, SearchLogDate* date) {
  short year = 0, month = 0, day = 0;
  if (std::sscanf(token.c_str(), "%04hd-%02hd-%02hd", &year, &month, &day) != 3 || year <= 999) return false;
  date->year = static_cast<uint16_t>(year);
  date->month = static_cast<uint16_t>(month);
  date->day = static_cast<uint16_t>(day);
  return true;
}

// Lines as the log's line ends count them: each CR or LF, but never the
// byte right after a counted one (CR LF and LF LF count once).
int64_t CountLines(FILE* file) {
  int64_t lines = 0;
  bool afterCounted = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    // For CR LF LF the CR counts, the first LF only clears the flag, and the second LF counts
    // again: two lines.
    if ((c == '\r' || c == '\n') && !afterCounted) {
      ++lines;
      afterCounted = true;
    } else {
      afterCounted = false;
    }
  }
  return lines;
}

// Skips to the end of the current line (LF, CR LF or a lone CR).
void SkipRestOfLine(FILE* file) {
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') return;
    if (c == '\r') {
      const int next = std::fgetc(file);
      // The byte after a lone CR belongs to the next line, so it goes back.
      if (next != '\n' && next != EOF) std::ungetc(next, file);
      return;
    }
  }
}

bool FitsOneLine(const std::string& query, size_t maxBytes) {
  if (query.empty() || query.size() > maxBytes) return false;
  for (const char ch : query) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  // A dry run without an output buffer: only the result is used, and zero is taken as invalid
  // UTF-8.
  return DecodeUtf8ToUcs4(query.data(), query.size(), nullptr, 0, 0, nullptr) != 0;
}

struct NoCaseLess {
  // Compares C strings, so a query holding a NUL would count by its front part only; FitsOneLine
  // rejects NUL before a query becomes a key.
  bool operator()(const std::string& a, const std::string& b) const { return CompareNoCase(a.c_str(), b.c_str()) < 0; }
};

}  // namespace

int ReadPlainToken(std::string& token, FILE* file, size_t maxBytes) {
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == ',') return kLogTokenComma;
    if (c == '\n') return kLogTokenLineEnd;
    if (c == '\r') {
      const int next = std::fgetc(file);
      if (next != '\n' && next != EOF) std::ungetc(next, file);
      return kLogTokenLineEnd;
    }
    Keep(token, maxBytes, static_cast<char>(c));
  }
  // A last line without a line end still yields its token; the next ReadLogToken call is the one
  // that answers kLogTokenEof.
  return kLogTokenLineEnd;
}

int ReadQuotedToken(std::string& token, FILE* file, size_t maxBytes) {
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    // CR is dropped here and put back with the LF below, so LF and CR LF are stored alike.
    if (c == '\r') continue;
    if (c == '\n') {
      // Both bytes or neither, so a cut token never ends inside CR LF.
      if (token.size() + 2 <= maxBytes) token += "\r\n";
      continue;
    }
    if (c != '"') {
      Keep(token, maxBytes, static_cast<char>(c));
      continue;
    }
    // The byte after a quote decides: a second quote stands for one quote in the text, anything
    // else closes the token. A comma has to follow directly; a space between makes the token
    // malformed.
    const int next = std::fgetc(file);
    if (next == '"') {
      Keep(token, maxBytes, '"');
      continue;
    }
    if (next == ',') return kLogTokenComma;
    if (next == '\n' || next == EOF) return kLogTokenLineEnd;
    if (next == '\r') return std::fgetc(file) == '\n' ? kLogTokenLineEnd : kLogTokenMalformed;
    return kLogTokenMalformed;
  }
  return kLogTokenEof;
}

int ReadLogToken(std::string& token, FILE* file, size_t maxBytes) {
  token.clear();
  int c;
  do {
    c = std::fgetc(file);
  } while (c == ' ');
  if (c == EOF) return kLogTokenEof;
  if (c == ',') return kLogTokenComma;
  if (c == '"') return ReadQuotedToken(token, file, maxBytes);
  // The plain reader needs this byte, which may be a line end: an empty last token then ends its
  // own line instead of running into the next.
  std::ungetc(c, file);
  return ReadPlainToken(token, file, maxBytes);
}

int VeskStats::ParseLog(const char* path, SearchLogDate* first, SearchLogDate* last) {
  UniqueFile file(std::fopen(path, "rb"));
  if (!file) {
    ShowMessageBox(0, "Failed to open statistics log file", "Statistics log error", 0);
    return 1;
  }
  FILE* in = file.get();
  const int64_t lines = CountLines(in);
  std::rewind(in);
  entries_.clear();

  std::string token;
  int result = ReadLogToken(token, in);
  SearchLogDate date;
  if (!ParseDate(token, &date)) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "The selected file appears to be the wrong type or an old log file created before Vesk 3.0\n"
                  "Error on Line %d\n%s",
                  1, kTokenErrors[1]);
    ShowMessageBox(0, text, "Wrong file type", 0);
    return 2;
  }
  if (first != nullptr) *first = date;
  // A file that ends with its first date holds no search, which is no error: the result is 0 with
  // no entries.
  if (std::feof(in) || lines == 0) return 0;

  int errors = 0;
  bool ignoreErrors = false;
  // Answers false when the parse is cancelled.
  auto lineError = [&](int64_t line, const char* message) {
    // The first two errors show one box each; the third adds the question, and a yes there
    // silences the later ones.
    ++errors;
    if (ignoreErrors) return true;
    char text[512];
    std::snprintf(text, sizeof text,
                  "Error while parsing selected log file. This log file may be corrupted.\n\nError on Line %d\n%s",
                  static_cast<int>(line), message);
    ShowMessageBox(0, text, "Error in log file", kStyleWarning);
    if (errors < 3) return true;
    const int answer = ShowMessageBox(
        0,
        "Many errors were found in the selected log file.\n\nThe log file may be the wrong type or an old log file "
        "created before Vesk 3.0.\n\nWould you like to continue parsing this log file anyway, and ignore all "
        "further errors?",
        "Cancel report?", kStyleYesNo);
    if (answer != kYesAnswer) return false;
    ignoreErrors = true;
    return true;
  };

  bool haveDateToken = true;  // line 1's date is the token read above
  // Line ends inside quotes are in lines too, so it can exceed the number of log lines; the end of
  // file at a date token then ends the loop.
  for (int64_t line = 1; line <= lines;) {
    if (!haveDateToken) {
      result = ReadLogToken(token, in);
      if (result == kLogTokenEof) break;
      if (result == kLogTokenLineEnd && !ParseDate(token, &date)) continue;  // a line's leftover
    }
    haveDateToken = false;
    int failedToken = 0;
    SearchLogEntry entry;
    int32_t pageNum = 0;
    if (result == kLogTokenMalformed || !ParseDate(token, &entry.date)) {
      failedToken = 1;
    } else {
      // Set before the other tokens are checked, so a line that fails later or is not a first page
      // still moves last.
      if (last != nullptr) *last = entry.date;
      // At the top of each round result describes the token before t. With "2026-12-01, 10:11:12"
      // the time is token 2 and ends the line, so t = 3 fails with the IP message.
      for (int t = 2; t <= 10; ++t) {
        if (result == kLogTokenLineEnd) {  // the line ended before this token
          failedToken = t;
          break;
        }
        result = ReadLogToken(token, in);
        if (result == kLogTokenEof) {
          // Cut inside quotes: what was read before stays.
          return 0;
        }
        if (result == kLogTokenMalformed) {
          failedToken = t;
          break;
        }
        if (t == 3) entry.clientAddress = token;
        if (t == 4) entry.query = token;
        // Of tokens 2 to 10 only 5 and 8 have their text checked; the others are taken as they
        // come.
        if (t == 5 && std::sscanf(token.c_str(), "Matches = %d", &entry.matches) != 1) {
          failedToken = t;
          break;
        }
        if (t == 8 && std::sscanf(token.c_str(), "PageNum = %d", &pageNum) != 1) {
          failedToken = t;
          break;
        }
      }
    }
    if (failedToken != 0) {
      // Entries kept before a cancelled parse stay in entries_, though the result is 1.
      if (!lineError(line, kTokenErrors[failedToken])) return 1;
    } else if (pageNum == 0) {
      entries_.push_back(std::move(entry));
    }
    // A token that ended the line has consumed its line end already; skipping then would swallow
    // the next log line.
    if (result != kLogTokenLineEnd) SkipRestOfLine(in);
    ++line;
  }
  return 0;
}

int VeskStats::WriteTopWords(FILE* out, int n, size_t maxQueryBytes) const {
  if (entries_.empty()) return 3;
  struct Count {
    std::string spelling;
    int64_t count = 0;
  };
  std::map<std::string, Count, NoCaseLess> counts;
  for (const SearchLogEntry& e : entries_) {
    if (e.matches < 1 || !FitsOneLine(e.query, maxQueryBytes)) continue;
    Count& c = counts[e.query];
    if (c.count == 0) c.spelling = e.query;
    ++c.count;
  }
  if (counts.empty()) return 3;
  std::vector<const Count*> order;
  order.reserve(counts.size());
  for (const auto& [key, c] : counts) order.push_back(&c);
  // Stable, so equal counts keep the map's order: garden 3, zebra 1 and apple 1 come out as
  // garden, apple, zebra. The pointers stay valid because the map no longer changes.
  std::stable_sort(order.begin(), order.end(), [](const Count* a, const Count* b) { return a->count > b->count; });
  int written = 0;
  for (const Count* c : order) {
    if (written >= n) break;
    std::fprintf(out, "%s\n", c->spelling.c_str());
    ++written;
  }
  return 0;
}
