/*
 * Checks both ways of resetting the configuration record: one test samples the defaults after a
 * clear, the other fills fields by hand and sees which of them survive SetDefaultSettings. Both
 * work on the global g_config, so each begins with a clear to be independent of what ran before.
 */
#include "engine/core/engine_config.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(EngineConfig, DefaultsOfTheKeyTables) {
  ClearEngineConfig();
  // Has to come before SetDefaultSettings, which builds the log file path expected below from this
  // folder.
  SetConfigText(g_UserDataFolder, "/data");
  SetDefaultSettings();
  const EngineConfig& c = g_config;
  EXPECT_EQ(c.CURRENTMODE, 1);
  EXPECT_EQ(c.DLTHREADS, 2);
  EXPECT_EQ(c.SCAN_ROBOTSTXT, 1);
  EXPECT_EQ(c.USE_COOKIES, 1);
  EXPECT_EQ(c.MAXWORDLENGTH_LIMIT, 35);
  EXPECT_EQ(c.TRUNCATE_TITLELEN, 512);
  EXPECT_EQ(c.WORDWEIGHT_CONTENT, -1);
  EXPECT_EQ(c.CODEPAGE, 1252);
  EXPECT_EQ(c.STEMALGO, 2);
  EXPECT_EQ(c.INDEXOPTIONS.TITLE, 1);
  // This and the other zero expectations already hold after the clear; they catch a default that
  // is switched on by mistake.
  EXPECT_EQ(c.INDEXOPTIONS.FILENAME, 0);
  EXPECT_EQ(c.INDEXOPTIONS.URLPATH, 1);
  EXPECT_EQ(c.INDEXHTML5.ARTICLE, 1);
  EXPECT_EQ(c.INDEXHTML5.NAV, 0);
  EXPECT_EQ(c.RESULTOPTIONS.FILESIZE, 1);
  EXPECT_EQ(c.MAPACCENTS.enabled, 0);
  EXPECT_EQ(c.MAPACCENTS.ligatures, 1);
  EXPECT_EQ(std::u32string(c.WORDJOINCHARS), U"._-'");
  EXPECT_STREQ(c.VLANGFILE, "English.vlang");
  EXPECT_STREQ(c.LOGGING_FILE, "./logs/searchwords.log");
  EXPECT_STREQ(c.CATEGORIES_DEFAULTNAME, "Misc.");
  EXPECT_STREQ(c.LOGWRITETOFILENAME, "/data/temp/indexlog.txt");
  // Written as a number, so a change of kMaxUrlLength shows up here.
  EXPECT_EQ(c.TRUNCATESHOWURL_LENGTH, 2083);
  EXPECT_EQ(c.EXACTPHRASE, 1);
  EXPECT_EQ(c.EXACTPHRASE_VALUE, 500);
  EXPECT_EQ(c.REPORT_WEEK, 2);
  EXPECT_EQ(c.REPORT_LISTALL, 100);
  EXPECT_EQ(c.FTPINFO_PORT, 21);
  EXPECT_EQ(c.LOGOPTIONS.INDEXED, 1);
  EXPECT_EQ(c.LOGOPTIONS.SKIPPED, 0);
  EXPECT_EQ(c.LOGOPTIONS.BROKEN, 1);
  EXPECT_EQ(c.OPTIMIZE_SETTING, 3);
  EXPECT_EQ(c.SPELLINGWHENLESSTHAN, 5);
  EXPECT_EQ(c.AUTOCOMPLETE_IMPORTNUM, 500);
  // The folder is not part of the record and no clear resets it, so the test empties it itself.
  g_UserDataFolder[0] = '\0';
}

TEST(EngineConfig, DefaultsLeaveWhatHasNoDefault) {
  ClearEngineConfig();
  SetConfigText(g_config.OUTDIR, "/out");
  g_config.MAXPAGES_LIMIT = 10;
  g_config.MAXFILESIZE_LIMIT = 1 << 20;
  g_config.MAXPAGES_PER_STARTPT_LIMIT = 4;
  // The limit and its flag are treated differently: the 4 is kept while this 1 goes back to 0.
  g_config.USE_MAXPAGES_PER_STARTPT_LIMIT = 1;
  g_config.LOGOPTIONS.SUMMARY = 1;
  g_config.PLUGINTIMEOUTVALUE = 900;
  SetConfigText(g_config.USESRCPATH_SCRIPT, "/s");
  g_config.USESRCPATH = 1;
  SetConfigText(g_config.SKIPPAGES[0], "/x");
  g_config.PLUGIN_USEMETA.PDF = 1;
  g_config.ADDSTARTURLS = std::make_unique<StartURLList>();
  // emplace() first creates the list inside the optional, so the later check proves that the list
  // itself is gone, not just its entry.
  g_config.SYNONYMS.emplace().push_back({U"a", U"b"});
  g_config.CATEGORIES.push_back({"n", "", "*", 0});
  AddExtension(".htm", nullptr);
  SetConfigText(g_config.FILTER[0], "w");

  SetDefaultSettings();
  EXPECT_STREQ(g_config.OUTDIR, "/out");
  EXPECT_EQ(g_config.MAXPAGES_LIMIT, 10);
  EXPECT_EQ(g_config.MAXFILESIZE_LIMIT, 1 << 20);
  EXPECT_EQ(g_config.MAXPAGES_PER_STARTPT_LIMIT, 4);
  EXPECT_EQ(g_config.USE_MAXPAGES_PER_STARTPT_LIMIT, 0);
  EXPECT_EQ(g_config.LOGOPTIONS.SUMMARY, 1);
  EXPECT_EQ(g_config.PLUGINTIMEOUTVALUE, 900);
  EXPECT_STREQ(g_config.USESRCPATH_SCRIPT, "/s");
  EXPECT_EQ(g_config.USESRCPATH, 0);
  EXPECT_STREQ(g_config.SKIPPAGES[0], "/x");
  EXPECT_EQ(g_config.PLUGIN_USEMETA.PDF, 1);
  EXPECT_TRUE(g_config.ADDSTARTURLS);
  EXPECT_FALSE(g_config.SYNONYMS);
  EXPECT_TRUE(g_config.CATEGORIES.empty());
  EXPECT_EQ(g_config.EXTENSIONS_COUNT, 0);
  EXPECT_STREQ(g_config.EXTENSIONS[0].extension, "");
  EXPECT_STREQ(g_config.FILTER[0], "");

  // A clear also drops what the defaults kept: the limit of 10, "/out" and the start point list,
  // which its unique_ptr frees.
  ClearEngineConfig();
  EXPECT_EQ(g_config.MAXPAGES_LIMIT, 0);
  EXPECT_FALSE(g_config.ADDSTARTURLS);
  EXPECT_STREQ(g_config.OUTDIR, "");
}

}  // namespace
