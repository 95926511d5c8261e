/*
 * Runs ParseArguments on argument lists and checks the record it fills and the error it returns,
 * then some of the error texts. Parse builds the argv and sets a fixed user data folder, so
 * expected paths start with that folder unless the list replaces it or names a path with '/'.
 * Records are local to a test or row, so no parsed state carries over.
 */
#include "engine/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parsed fields are compared for failing lists too, so a row with an error holds the state
// reached just before it.
struct Row {
  std::vector<std::string> args;  // after the program name
  int error;
  int status;
  bool spider, offline, console;
  std::string configPath, pageArgument;
  bool isList;
  int32_t ipcId;
  int invalid;
};

// The strings are all in owned before argv takes pointers to them, because a growing vector may
// move its elements. owned ends with this call, so line has to hold copies. No null pointer closes
// argv; the parser goes by argc.
UsageError Parse(const std::vector<std::string>& args, CommandLine& line) {
  std::vector<std::string> owned = {"VeskEngine64"};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  line.userDataFolder = "/home/u/vesk";
  return ParseArguments(static_cast<int>(argv.size()), argv.data(), line);
}

// In "-c vesk.vcfg" argc is 3, below the 4 that -c needs, so error 13 comes before the file name
// is read and configPath stays empty. In "a.vcfg -s -addpage" argc is 4, below 5, which gives
// error 6 with the path and spider mode already set. The value docs/new.html is refused after -s
// but accepted after -o.
TEST(ParseArguments, TableOfArgumentLists) {
  // clang-format off
  const std::vector<Row> rows = {
      {{"-S", "vesk.vcfg"}, 0, 0, true, false, false, "/home/u/vesk/vesk.vcfg", "", false, 0, 0},
      {{"-Spider", "vesk.vcfg"}, 0, 0, true, false, false, "/home/u/vesk/vesk.vcfg", "", false, 0, 0},
      {{"-sitemap", "/etc/a.vcfg"}, 0, 0, true, false, false, "/etc/a.vcfg", "", false, 0, 0},
      {{"-deletepages", "list.txt", "vesk.vcfg", "-p", "7"}, 0, 0, false, false, false, "/home/u/vesk/vesk.vcfg",
       "list.txt", true, 7, 0},
      {{"-deletepage", "http://a.b/c", "x.vcfg"}, 0, 0, false, false, false, "/home/u/vesk/x.vcfg", "http://a.b/c",
       false, 0, 0},
      {{"-p", "  -12", "a.vcfg"}, 0, 0, false, false, false, "/home/u/vesk/a.vcfg", "", false, -12, 0},
      {{"-p", "abc", "a.vcfg"}, 0, 0, false, false, false, "/home/u/vesk/a.vcfg", "", false, 0, 0},
      {{"-o", "-u", "vesk.vcfg"}, 14, 1, false, true, false, "/home/u/vesk/vesk.vcfg", "", false, 0, 0},
      {{"-c", "vesk.vcfg"}, 13, 3, false, false, false, "", "", false, 0, 0},
      {{"-c", "-o", "vesk.vcfg"}, 0, 0, false, true, true, "/home/u/vesk/vesk.vcfg", "", false, 0, 0},
      {{"-x", "vesk.vcfg"}, 0, 0, false, false, false, "/home/u/vesk/vesk.vcfg", "", false, 0, 1},
      {{"vesk.vcfg", "-udp"}, 3, 1, false, false, false, "/home/u/vesk/vesk.vcfg", "", false, 0, 0},
      {{"vesk.vcfg", "-p"}, 0, 0, false, false, false, "/home/u/vesk/vesk.vcfg", "", false, 0, 1},
      {{"-s"}, 1, 1, false, false, false, "", "", false, 0, 0},
      {{"-o"}, 2, 1, false, false, false, "", "", false, 0, 0},
      {{"-report"}, 4, 1, false, false, false, "", "", false, 0, 0},
      {{"-u", "a.vcfg"}, 5, 1, false, false, false, "", "", false, 0, 0},
      {{"a.vcfg", "-s", "-addpage"}, 6, 1, true, false, false, "/home/u/vesk/a.vcfg", "", false, 0, 0},
      {{"a.vcfg", "-s", "-addpage", "docs/new.html"}, 7, 1, true, false, false, "/home/u/vesk/a.vcfg", "", false, 0,
       0},
      {{"a.vcfg", "-s", "-addpage", "http://x.org/n.html"}, 0, 0, true, false, false, "/home/u/vesk/a.vcfg",
       "http://x.org/n.html", false, 0, 0},
      {{"a.vcfg", "-o", "-addpage", "docs/new.html"}, 0, 0, false, true, false, "/home/u/vesk/a.vcfg",
       "docs/new.html", false, 0, 0},
      {{"a.vcfg", "-s", "-addpages", "l.txt"}, 0, 0, true, false, false, "/home/u/vesk/a.vcfg", "l.txt", true, 0, 0},
      {{"a.vcfg", "-s", "-addstartpts"}, 10, 1, true, false, false, "/home/u/vesk/a.vcfg", "", false, 0, 0},
      {{"-deletepages"}, 12, 1, false, false, false, "", "", false, 0, 0},
      {{"-", "a.vcfg"}, 0, 0, false, false, false, "/home/u/vesk/a.vcfg", "", false, 0, 1},
  };
  // clang-format on
  for (const Row& row : rows) {
    std::string label;
    for (auto& a : row.args) label += a + " ";
    // The rows have no names, so a failing check is identified by its arguments.
    SCOPED_TRACE(label);
    // A new record for each row, as the parser sets fields but does not reset them.
    CommandLine line;
    UsageError error = Parse(row.args, line);
    EXPECT_EQ(error.number, row.error);
    EXPECT_EQ(error.status, row.status);
    EXPECT_EQ(line.spider, row.spider);
    EXPECT_EQ(line.offline, row.offline);
    EXPECT_EQ(line.console, row.console);
    EXPECT_EQ(line.configPath, row.configPath);
    EXPECT_EQ(line.pageArgument, row.pageArgument);
    EXPECT_EQ(line.pageArgumentIsList, row.isList);
    EXPECT_EQ(line.ipcId, row.ipcId);
    EXPECT_EQ(line.invalidOptions, row.invalid);
  }
}

TEST(ParseArguments, UdpFolderAppliesToLaterConfigNames) {
  CommandLine line;
  EXPECT_EQ(Parse({"-udp", "/data/v", "-d", "-autorun", "site.vcfg"}, line).number, 0);
  EXPECT_EQ(line.userDataFolder, "/data/v");
  // -udp came first and replaced the folder set by Parse before site.vcfg was joined to it.
  EXPECT_EQ(line.configPath, "/data/v/site.vcfg");
  EXPECT_TRUE(line.debug);
  EXPECT_TRUE(line.modeFromFile);
  EXPECT_TRUE(line.autoRun);
}

TEST(ParseArguments, LongPageArgumentIsCut) {
  CommandLine line;
  // Has to stay longer than kMaxPageArgument, or nothing would be cut and the size check would
  // fail.
  std::string page(3000, 'a');
  EXPECT_EQ(Parse({"-deletepage", page, "x.vcfg"}, line).number, 0);
  EXPECT_EQ(line.pageArgument.size(), kMaxPageArgument);
}

TEST(UsageErrorText, KeepsTheQuotedTexts) {
  EXPECT_EQ(UsageErrorText(5),
            "Incremental update mode requires an indexing modeand config file to be specified.\nEg: VeskEngine.exe -s "
            "-u vesk.vcfg");
  EXPECT_STREQ(UsageErrorCaption(14), "Illegal parameter combination");
  EXPECT_STREQ(UsageErrorCaption(13), "Missing command line parameters");
  EXPECT_STREQ(UsageErrorCaption(7), "Invalid URL for incremental addpage with spider mode");
  // Error 3 has no caption of its own and gets the default one.
  EXPECT_STREQ(UsageErrorCaption(3), "Not enough parameters");
  EXPECT_EQ(UsageErrorText(12).back(), '\n');
}

}  // namespace
