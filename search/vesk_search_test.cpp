/*
 * Checks how the script name and data folder are derived from the program path, the /I option and
 * the query string, and that a used search object goes back to its starting state. Each table row
 * is one call through Find, which starts from a fresh setup object, so rows do not affect one
 * another.
 */
#include "search/vesk_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Found {
  std::string script;
  std::string folder;
};

// args is taken by value because argv needs writable char pointers; they stay valid as the vector
// is not changed after they are collected.
Found Find(std::vector<std::string> args, const char* query_string = "") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  veskSearchSetup setup;
  FindDataFolder(static_cast<int>(argv.size()), argv.data(), query_string, setup);
  return {setup.ScriptName, setup.DataFolder};
}

TEST(FindDataFolder, ProgramPath) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    const char* argv0;
    const char* script;
    std::string folder;
  };
  const Case cases[] = {
      {"/srv/site/search.cgi", "search.cgi", "/srv/site"},
      {"./search.cgi", "search.cgi", "."},
      {"search.cgi", "search.cgi", cwd},
      {"C:\\site\\search.exe", "search.exe", "C:\\site"},
      // The last '\' is looked for first, then the last '/'.
      {"a/b\\c/search.cgi", "c/search.cgi", "a/b"},
      {"/search.cgi", "search.cgi", ""},
  };
  for (const Case& c : cases) {
    Found f = Find({c.argv0});
    EXPECT_EQ(f.script, c.script) << c.argv0;
    EXPECT_EQ(f.folder, c.folder) << c.argv0;
  }
  // A name of 3000 characters must come back cut to 2047.
  EXPECT_EQ(Find({"/srv/" + std::string(3000, 's')}).script.size(), 2047u);
}

TEST(FindDataFolder, FolderOption) {
  struct Case {
    std::vector<std::string> args;
    const char* query_string;
    const char* folder;
  };
  // Rows expecting /tmp need that folder to exist on the test machine. The row whose query string
  // repeats the arguments joined by '+' expects the option to be ignored.
  const Case cases[] = {
      {{"/srv/site/s.cgi", "/I", "/tmp"}, "", "/tmp"},
      {{"/srv/site/s.cgi", "/i", "/tmp"}, "vesk_query=x", "/tmp"},
      {{"/srv/site/s.cgi", "/Ix", "/tmp"}, "", "/tmp"},  // only the first two characters count
      {{"/srv/site/s.cgi", "/I/tmp"}, "", "/srv/site"},
      {{"/srv/site/s.cgi", "/I"}, "", "/srv/site"},
      {{"/srv/site/s.cgi", "/I", "/I", "/tmp"}, "", "/tmp"},  // the folder is examined as an option too
      {{"/srv/site/s.cgi", "/I", "/no/such/folder"}, "", "/srv/site"},
      {{"/srv/site/s.cgi", "-I", "/tmp"}, "", "/srv/site"},
      {{"/srv/site/s.cgi", "/I", "/tmp"}, "/I+/tmp", "/srv/site"},
      {{"/srv/site/s.cgi", "/I", "/tmp"}, nullptr, "/tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.args, c.query_string).folder, c.folder) << c.args[1] << " " << c.args.size();
  }
}

TEST(VeskSearch, InitQueryResetsTheQueryState) {
  veskSearch s;
  // Every value differs from the one expected afterwards, so a field left untouched fails the
  // test.
  s.Page = 7;
  s.ResultsPerPage = 50;
  s.Query = "x";
  s.QueryWords = {"x"};
  s.QueryPresent = true;
  EXPECT_EQ(s.InitQuery(), 1);
  EXPECT_EQ(s.Page, 1);
  EXPECT_EQ(s.ResultsPerPage, 10);
  EXPECT_EQ(s.Query, "");
  EXPECT_TRUE(s.QueryWords.empty());
  EXPECT_FALSE(s.QueryPresent);
  EXPECT_GT(starttime, 0);
}

}  // namespace
