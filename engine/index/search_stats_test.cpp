/*
 * Builds search logs in memory, runs them through ParseLog and WriteTopWords, and checks the
 * result code, the kept queries and the ranked list. LogLine makes a well-formed line, and Parse
 * does the round trip through files in a temporary folder. The cases cover counting without case,
 * files that are no log, damaged or oversized input, and queries that cannot stand on one line.
 * CapturingLog lets the tests read the message boxes as log lines.
 */
#include "engine/index/search_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/config_test_support.h"

namespace {

// One log line as the search program writes it.
std::string LogLine(const std::string& query, int matches, int pageNum = 0, const std::string& date = "2026-12-01") {
  std::string quoted;
  // Quotes are doubled as the quoted reader expects, so a query with quotes comes back unchanged.
  for (char c : query) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return date + ", 10:11:12, 127.0.0.1, \"" + quoted + "\", Matches = " + std::to_string(matches) +
         ", AND, PerPage = 10, PageNum = " + std::to_string(pageNum) + ", No cats, Time = 0.001, Rec = 0\r\n";
}

struct Parsed {
  int result = -1;
  std::vector<std::string> queries;
  std::string top;
  SearchLogDate first, last;
};

// WriteTopWords runs whatever ParseLog answered; without entries it writes nothing and top stays
// empty.
Parsed Parse(const std::string& bytes, int n = 10) {
  TempFolder folder;
  WriteFileBytes(folder.File("search.log"), bytes);
  VeskStats stats;
  Parsed p;
  p.result = stats.ParseLog(folder.File("search.log").c_str(), &p.first, &p.last);
  for (const auto& e : stats.entries()) p.queries.push_back(e.query);
  FILE* out = std::fopen(folder.File("top.txt").c_str(), "w");
  stats.WriteTopWords(out, n);
  std::fclose(out);
  p.top = ReadFileBytes(folder.File("top.txt"));
  return p;
}

TEST(SearchStatsTest, KeepsFirstPageSearchesAndCountsWithoutCase) {
  CapturingLog log;
  // Three spellings of garden make a count of 3. The fourth garden has PageNum 2 and is not kept;
  // "nothing" has no match, so it is kept as an entry but not ranked.
  const Parsed p = Parse(LogLine("Garden", 4) + LogLine("garden", 4, 0, "2026-12-02") + LogLine("GARDEN", 2) +
                         LogLine("garden", 4, 2) + LogLine("a, \"b\" c", 1) + LogLine("nothing", 0) +
                         LogLine("zebra", 1) + LogLine("apple", 1, 0, "2026-12-09"));
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.queries,
            (std::vector<std::string>{"Garden", "garden", "GARDEN", "a, \"b\" c", "nothing", "zebra", "apple"}));
  // Equal counts in case-insensitive order; the first spelling wins.
  EXPECT_EQ(p.top, "Garden\na, \"b\" c\napple\nzebra\n");
  EXPECT_EQ(p.first.day, 1);
  EXPECT_EQ(p.last.day, 9);
  // zebra counts 2; Garden and apple tie at 1, apple sorts first, and the limit of 2 cuts Garden.
  EXPECT_EQ(Parse(LogLine("Garden", 4) + LogLine("apple", 1) + LogLine("zebra", 1) + LogLine("zebra", 1), 2).top,
            "zebra\napple\n");
}

TEST(SearchStatsTest, RejectsFilesThatAreNoLog) {
  const struct {
    const char* name;
    std::string bytes;
    int result;
  } cases[] = {
      {"empty", "", 2},
      {"no date", "hello, world\r\n", 2},
      {"year 0999", "0999-01-01, x\r\n", 2},
      {"date only", "2026-01-01", 0},
  };
  for (const auto& c : cases) {
    CapturingLog log;
    EXPECT_EQ(Parse(c.bytes).result, c.result) << c.name;
    if (c.result == 2) {
      ASSERT_FALSE(log.lines.empty());
      EXPECT_NE(log.lines[0].text.find("[Wrong file type]"), std::string::npos) << log.lines[0].text;
    }
  }
  CapturingLog log;
  VeskStats stats;
  EXPECT_EQ(stats.ParseLog("/nonexistent/search.log", nullptr, nullptr), 1);
  EXPECT_TRUE(log.HasText("[Statistics log error] Failed to open statistics log file"));
}

TEST(SearchStatsTest, HostileLogsEndCleanly) {
  const std::string good = LogLine("garden", 3);
  // The over-long query is cut to kMaxLogToken bytes and its rest read away. The 1 MB text is a
  // time token that ends its line, so token 3 is missing: one error, which does not stop the
  // parse.
  const struct {
    const char* name;
    std::string bytes;
    int result;
    std::vector<std::string> queries;
  } cases[] = {
      {"20,000-byte quoted query",
       good + LogLine(std::string(20000, 'q'), 1),
       0,
       {"garden", std::string(kMaxLogToken, 'q')}},
      {"unclosed quote", good + "2026-12-01, 10:11:12, 1.2.3.4, \"open query", 0, {"garden"}},
      {"NUL bytes", good + LogLine(std::string("a\0b", 3), 1), 0, {"garden", std::string("a\0b", 3)}},
      {"CR-only line ends",
       "2026-12-01, 1, ip, \"one\", Matches = 1, AND, PerPage = 1, PageNum = 0, No cats, T, R\r"
       "2026-12-01, 1, ip, \"two\", Matches = 1, AND, PerPage = 1, PageNum = 0, No cats, T, R\r",
       0,
       {"one", "two"}},
      {"1 MB line", good + "2026-12-01, " + std::string(1 << 20, 'x') + "\r\n" + good, 0, {"garden", "garden"}},
      {"three bad lines", good + "x, 1\r\ny, 1\r\nz, 1\r\n" + good, 1, {"garden"}},
      {"line ends early", good + "2026-12-01, 10:11:12\r\n" + good, 0, {"garden", "garden"}},
  };
  for (const auto& c : cases) {
    CapturingLog log;
    const Parsed p = Parse(c.bytes);
    // Only the three bad lines reach result 1: the last box is the question, and the good line
    // after them is not read.
    if (c.result == 1) {
      EXPECT_EQ(log.lines.back().text.find("[Cancel report?]"), 0u) << c.name;
    }
    EXPECT_EQ(p.result, c.result) << c.name;
    EXPECT_EQ(p.queries, c.queries) << c.name;
  }
}

TEST(SearchStatsTest, TopWordsLeaveOutQueriesThatBreakALine) {
  // The LF is stored as CR LF and fails the control-byte check, as the NUL does; the angle
  // brackets and the byte FF are refused as well. The two queries left tie at 1 and come in sorted
  // order.
  const Parsed p = Parse(LogLine("two\nlines", 1) + LogLine("<b>", 1) + LogLine("bad \xff utf8", 1) +
                         LogLine(std::string("nul\0", 4), 1) + LogLine("fine", 1) + LogLine("caf\xc3\xa9", 1));
  EXPECT_EQ(p.top, "caf\xc3\xa9\nfine\n");
  EXPECT_EQ(Parse(LogLine("none", 0)).top, "");
}

}  // namespace
