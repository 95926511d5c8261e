/*
 * Exercises the logger through its free functions and through OutputLogger itself, then compares
 * the log file, captured stdout, a caller-supplied byte buffer and the counters in g_runStats with
 * what is expected. The fixture installs its own logger as the global sink before a test and
 * removes it afterwards, so LogMessage and its relatives write to a file in a temporary folder
 * that the helpers read back. Log lines carry the current time, so they are matched against masks
 * or searched for their fixed parts.
 */
#include "engine/core/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/run_statistics.h"
#include "tests/lib/temp_folder.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // Inserting an empty buffer sets the fail bit of s, but str() still answers "", so missing and
  // empty files read alike.
  s << in.rdbuf();
  return s.str();
}

// '#' matches a digit, '@' a letter, '?' any character; others themselves.
bool MatchesMask(const std::string& text, const std::string& mask) {
  // Equal lengths are settled first, which also keeps text[i] in range for each mask position.
  if (text.size() != mask.size()) return false;
  for (size_t i = 0; i < mask.size(); ++i) {
    // isdigit and isalpha are undefined for negative values other than EOF, which a plain char can
    // hold.
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool ok = mask[i] == '#'   ? isdigit(c) != 0
              : mask[i] == '@' ? isalpha(c) != 0
                               : mask[i] == '?' || mask[i] == text[i];
    if (!ok) return false;
  }
  return true;
}

// Puts the bytes together lowest first whatever the host order, and needs no alignment: 0A 00 00
// 00 gives 10. The top byte is cast because shifting a value of 0x80 or more by 24 does not fit an
// int.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A fresh logger on a log file in its own folder, installed as the sink.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_config.LOGDEBUGMODE = 0;
    // The counters are globals that outlive a test; the expected counts are absolute, so they
    // start from 0 here.
    g_runStats.errors = 0;
    g_runStats.warnings = 0;
    g_runStats.brokenLinks = 0;
    g_runStats.skipReason = 0;
    logger_.SetReopenPerMessage(true);
    ASSERT_TRUE(logger_.SetLogFile(path_.c_str()));
    SetLogSink(&logger_);
  }
  // The sink was given the address of a fixture member, so it is cleared before that member is
  // destroyed.
  void TearDown() override { SetLogSink(nullptr); }
  // Reads the file anew on each call, so a test can log, look and log again. The newline that ends
  // the last line adds no empty entry.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The order of these members matters: path_ is built from folder_, and destruction in reverse
  // order ends the logger before its folder.
  TempFolder folder_{"vesk_logger_"};
  const std::string path_ = folder_.File("core_indexlog.txt");
  OutputLogger logger_;
};

TEST_F(LoggerTest, FileLineHasTypeDateTimeAndCleanText) {
  LogMessage("first\r\nsecond", kLogWarning);
  LogFormat(kLogIndexed, "Indexing %s", "a.html");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Carriage return and line feed become one space each, hence the two spaces between the words.
  EXPECT_TRUE(MatchesMask(lines[0], "09|##/##/## ##:##:##|first  second")) << lines[0];
  EXPECT_TRUE(MatchesMask(lines[1], "00|##/##/## ##:##:##|Indexing a.html")) << lines[1];
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the owner may read or write the log. The mask 0777 removes the file type bits that
  // st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, DebugMessagesNeedDebugMode) {
  g_config.LOGDEBUGMODE = 0;
  EXPECT_EQ(LogMessage("hidden", kLogDebug), -1);
  EXPECT_TRUE(Lines().empty());
  // The mode is changed with the logger already installed, so it has to take effect from one
  // message to the next.
  g_config.LOGDEBUGMODE = 1;
  LogMessage("shown", kLogDebug);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find("13|"), std::string::npos);
}

TEST_F(LoggerTest, CountsErrorsWarningsAndBrokenLinks) {
  LogMessage("e", kLogError);
  LogMessage("e", kLogError);
  LogMessage("w", kLogWarning);
  // A broken link is logged as two lines of the same type, but only the first of this pair may
  // raise the counter.
  LogMessage("Broken link found on page: x", kLogBrokenLink);
  LogMessage("(Broken link URL is: y )", kLogBrokenLink);
  LogMessage("d", kLogDebug);
  EXPECT_EQ(g_runStats.errors, 2);
  EXPECT_EQ(g_runStats.warnings, 1);
  EXPECT_EQ(g_runStats.brokenLinks, 1);
  // Six calls leave five lines: the debug message is dropped because SetUp turned debug mode off.
  EXPECT_EQ(Lines().size(), 5u);
}

TEST_F(LoggerTest, CountsWithoutLoggerAndDropsTheText) {
  // Counting must not depend on a sink: the text is lost and the answer is -1, yet the error still
  // shows in the statistics.
  SetLogSink(nullptr);
  EXPECT_EQ(LogMessage("lost", kLogError), -1);
  EXPECT_EQ(g_runStats.errors, 1);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(LoggerTest, RunMessagesGetTheDateEverywhere) {
  unsigned char buffer[1000] = {};
  logger_.AttachBuffer(buffer, 1000, 0);
  logger_.SetConsoleEcho(true);
  testing::internal::CaptureStdout();
  LogMessage("Indexing completed", kLogRunStartEnd);
  std::string out = testing::internal::GetCapturedStdout();
  // The '?' accepts either a blank or a digit, so both one-digit and two-digit days of the month
  // match.
  const std::string dated = "Indexing completed at @@@ @@@ ?# ##:##:## ####";
  EXPECT_TRUE(MatchesMask(out, "[##:##:##] " + dated + "\n")) << out;
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_TRUE(MatchesMask(Lines()[0], "10|##/##/## ##:##:##|" + dated)) << Lines()[0];
  // A record keeps its text length at offset 0, its type at 4 and its text from 16 on. The length
  // is needed to read the text, which is not taken as a terminated string.
  uint32_t length = Le32(buffer);
  EXPECT_EQ(Le32(buffer + 4), 10u);
  EXPECT_EQ(Le32(buffer + 12), 100u);
  std::string shared(reinterpret_cast<char*>(buffer + 16), length);
  EXPECT_TRUE(MatchesMask(shared, dated)) << shared;
  EXPECT_EQ(Le32(buffer + 16 + length), 0u);
  // The buffer is local to this test while the logger lives on in the fixture, so it is detached
  // before it goes out of scope.
  logger_.AttachBuffer(nullptr, 0, 0);
}

TEST_F(LoggerTest, LongRunMessageStaysWithinItsLimit) {
  unsigned char buffer[1000] = {};
  logger_.AttachBuffer(buffer, 1000, 0);
  LogMessage(std::string(500, 'x').c_str(), kLogRunStartEnd);
  // The stored length stops one short of the limit although the 500 characters alone would fill
  // more than half of the buffer.
  EXPECT_EQ(Le32(buffer), kMaxRunLogMessage - 1);
  logger_.AttachBuffer(nullptr, 0, 0);
}

TEST_F(LoggerTest, SharedRecordsFollowEachOtherAndAnswerTheCount) {
  unsigned char buffer[200] = {};
  logger_.AttachBuffer(buffer, 200, 0);
  // With a freshly attached buffer the answers run 0, then 1: the second call finds one earlier
  // record.
  EXPECT_EQ(logger_.Log("abc", kLogInfo), 0);
  EXPECT_EQ(logger_.Log("de", kLogError), 1);
  EXPECT_EQ(Le32(buffer), 3u);
  // The first record takes 16 + 3 = 19 bytes, and the second starts right there without padding:
  // its length is at 19 and its type at 19 + 4 = 23. Its own 16 + 2 = 18 bytes bring the write
  // offset to 37.
  EXPECT_EQ(Le32(buffer + 19), 2u);
  EXPECT_EQ(Le32(buffer + 23), 8u);
  EXPECT_EQ(logger_.WriteOffset(), 19 + 18);
  logger_.AttachBuffer(nullptr, 0, 0);
}

TEST_F(LoggerTest, UnopenableLogFileIsReportedAndLoggingGoesOn) {
  OutputLogger other;
  testing::internal::CaptureStdout();
  std::string bad = folder_.File("missing/folder/log.txt");
  EXPECT_FALSE(other.SetLogFile(bad.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Unable to open log file path: " + bad);
  // A log file that cannot be opened does not turn into a failing answer from Log.
  EXPECT_EQ(other.Log("still fine", kLogInfo), 0);
}

TEST_F(LoggerTest, PerMessageOpenFailureSkipsOnlyTheFileLine) {
  OutputLogger other;
  other.SetReopenPerMessage(true);
  std::string bad = folder_.File("gone/log.txt");
  other.EnableFileLog(false);
  other.SetLogFile(bad.c_str());
  other.EnableFileLog(true);
  // Capturing starts only now, so the output covers just the two Log calls. Each one tries the
  // open again and reports it, which gives the message twice in a row.
  testing::internal::CaptureStdout();
  other.Log("one", kLogInfo);
  other.Log("two", kLogInfo);
  std::string msg = "Error: Unable to open log file path: " + bad;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), msg + msg);
}

TEST_F(LoggerTest, SetLogFileMovesTheCurrentLog) {
  LogMessage("before", kLogInfo);
  std::string moved = folder_.File("moved.txt");
  ASSERT_TRUE(logger_.SetLogFile(moved.c_str()));
  LogMessage("after", kLogInfo);
  // The old name must be gone and the earlier line must turn up under the new one, so the log is
  // moved and not started afresh.
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  std::string text = ReadFile(moved);
  EXPECT_NE(text.find("|before\n"), std::string::npos);
  EXPECT_NE(text.find("|after\n"), std::string::npos);
}

TEST_F(LoggerTest, SkippedFileLinesCarryTheReason) {
  const std::vector<std::pair<uint32_t, std::string>> rows = {
      {0, "Skipping /d/a.txt"},
      {1, "Skipping /d/a.txt (Blocked by page skip list)"},
      {3, "Skipping /d/a.txt (Identical page found: CRC signature matched)"},
      {5, "Skipping /d/a.txt"},
      {11, "Skipping /d/a.txt (Could not open or read from file)"},
      {13, "Skipping /d/a.txt (Blocked by robots.txt)"},
      {14, "Skipping /d/a.txt"},
      {16, "Skipping /d/a.txt (Blocked by content filter)"},
      {17, "Skipping /d/a.txt (File is empty)"},
      {42, "Skipping /d/a.txt"},
  };
  for (const auto& [reason, text] : rows) {
    SetSkipReason(reason);
    LogSkippedFile("/d/a.txt");
    // Logging uses the reason up. If it stayed set, the next skipped file would be logged with a
    // reason that is not its own.
    EXPECT_EQ(SkipReason(), 0u);
    EXPECT_EQ(g_runStats.skipReason, 0u);
  }
  auto lines = Lines();
  ASSERT_EQ(lines.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 3), "01|");
    // Cutting after the last '|' drops the type and the time; this works because no expected text
    // contains that character.
    EXPECT_EQ(lines[i].substr(lines[i].rfind('|') + 1), rows[i].second);
  }
}

TEST_F(LoggerTest, MessageBoxIsAnInfoLine) {
  EXPECT_EQ(ShowMessageBox(0, "Body\ntext", "Caption", 0), 1);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].substr(0, 3), "07|");
  EXPECT_EQ(Lines()[0].substr(Lines()[0].rfind('|') + 1), "[Caption] Body text");
}

// Runs without the fixture, so it clears the sink itself. With none installed the text goes to
// stdout, ended by a newline.
TEST(ShowMessageBox, PrintsBeforeTheLoggerExists) {
  SetLogSink(nullptr);
  testing::internal::CaptureStdout();
  ShowMessageBox(0, "text", "Caption", 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Caption] text\n");
}

TEST(LogErrors, FillTheirErrorTexts) {
  const TempFolder folder("vesk_logerr_");
  const std::string path = folder.File("log.txt");
  OutputLogger logger;
  logger.SetLogFile(path.c_str());
  SetLogSink(&logger);
  // Code 2 is ENOENT and yields the system's text for it, while code 11 in the next call yields a
  // fixed phrase.
  LogFileError("Cannot open %s: %s", "a.pdf", 2, kLogError);
  LogSystemError("Unable to start spidering thread: %s", 11, kLogError);
  SetLogSink(nullptr);
  // This logger was not told to reopen its file for each message, so file logging is switched off
  // before the file is read.
  logger.EnableFileLog(false);
  std::string text = ReadFile(path);
  EXPECT_NE(text.find("|Cannot open a.pdf: No such file or directory\n"), std::string::npos);
  EXPECT_NE(text.find("|Unable to start spidering thread: No additional info\n"), std::string::npos);
}

TEST(MakeTimestampedName, InsertsLocalTimeBeforeTheExtension) {
  tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 26 and 12 in the expected
  // stamp.
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 16;
  when.tm_hour = 15;
  when.tm_min = 36;
  when.tm_sec = 57;
  // -1 lets mktime work out whether daylight saving time applies, so the stamp comes out the same
  // in any time zone.
  when.tm_isdst = -1;
  time_t t = mktime(&when);
  // Only a dot in the file name starts an extension, and the last one counts: the dot in "temp.d"
  // is passed over, and "log.old.txt" is split before ".txt".
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/u/temp/core_indexlog.txt", "/u/temp/core_indexlog_261216153657.txt"},
      {"/u/temp.d/core", "/u/temp.d/core_261216153657"},
      {"log.old.txt", "log.old_261216153657.txt"},
  };
  for (const auto& [in, out] : rows) {
    std::string path = in;
    MakeTimestampedNameAt(path, t);
    EXPECT_EQ(path, out);
  }
}

}  // namespace
