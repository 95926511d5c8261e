/*
 * Tests the reading and writing of configuration files, first on key lines and blocks given as
 * text and then on whole files in a temporary folder. The block tests pass a body and a version to
 * LoadBody and look at the result in the global g_config or in the captured log. The file tests
 * share a fixture that resets g_config before each test, because LoadConfigFile and SaveConfigFile
 * both work on that one record. Round trips compare the bytes of two saves, so a setting that is
 * written but read back differently shows up as a difference.
 */
#include "engine/core/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/password_scramble.h"
#include "engine/core/utf8.h"

namespace {

// Last of the three log lines that a refused body leaves, after the line naming the file and the
// line naming the cause.
const char kRefuse[] = "Please refer to documentation for correct .vcfg file format";

// --- Block errors ---

TEST(ConfigBlocks, StructuralErrorsEndTheLoadWithTheirText) {
  // Each body breaks off or goes wrong at one point, and text is the cause logged for exactly that
  // point. The version is 7 unless a row sets it. The recommended link with four lines sets 6,
  // since an image line is demanded there, while at version 5 the same four lines are a complete
  // entry.
  struct Case {
    std::string body;
    const char* text;
    int version = 7;
  } cases[] = {
      {"#SKIPPAGES_START", "Invalid skip pages section in config file"},
      {"#SKIPPAGES_START\n/a", "Invalid skip pages section in config file"},
      {"#SKIPWORDS_START\nword", "Invalid skip words section in config file"},
      {"#EXTENSIONS_START\n.htm", "Invalid settings for file extensions"},
      {"#FILTER_START\nx", "Invalid content filter section in config file"},
      {"#AUTOCOMPLETE_START", "Invalid autocomplete section in config file"},
      {"#ADDSTARTURLS_START\nhttp://a/\n7|0|0|0\n",
       "Invalid additional start URL section in config (Invalid URL type specified)"},
      {"#ADDSTARTURLS_START\nhttp://a/\n-1\n",
       "Invalid additional start URL section in config (Invalid URL type specified)"},
      {"#ADDSTARTURLS_START\nhttp://a/", "Invalid additional start URL section in config"},
      {"#ADDSTARTURLS_START\nhttp://a/\n0|0|0|0", "Invalid additional start URL section in config"},
      {"#ADDSTARTDIRS_START", "Invalid additional start folders section in config file"},
      {"#ADDSTARTDIRS_START\n/srv/a", "Invalid additional start folders section in config"},
      {"#CATEGORIES_START", "Invalid categories syntax in config file"},
      {"#CATEGORIES_START\n\nNews", "Invalid categories syntax in config file"},
      {"#CATEGORIES_START\nMisc.\nNews", "Incorrect categories syntax (no category pattern specified)"},
      {"#CATEGORIES_START\nMisc.\nNews\n*news*", "Incorrect categories syntax (missing category options line)"},
      {"#SYNONYMS_START:\ncar", "Incorrect synonyms syntax (no synonyms for word specified)"},
      {"#SYNONYMS_START:\ncar,", "Incorrect synonyms syntax (no synonyms for word specified)"},
      {"#SYNONYMS_START:\n\xFF\xFE,auto", "Unable to convert UTF-8 to wchar for synonym"},
      {"#SYNONYMS_START:\ncar,\xFF", "Unable to convert synonym from UTF-8 to wchar."},
      {"#RECOMMENDED_START:\nkw", "Incorrect recommended links syntax (no URL specified)"},
      {"#RECOMMENDED_START:\nkw\nhttp://u/", "Incorrect recommended links syntax (no title specified)"},
      {"#RECOMMENDED_START:\nkw\nhttp://u/\nT", "Incorrect recommended links syntax (no description specified)"},
      {"#RECOMMENDED_START:\nkw\nhttp://u/\nT\nD", "Incorrect recommended links syntax (no image url specified)", 6},
      {"#METAFIELD_START:\nprice", "Incorrect metafields syntax (no type specified)"},
      {"#METAFIELD_START:\nprice\n4", "Incorrect metafields syntax (no show name specified)"},
      {"#METAFIELD_START:\nprice\n4\nPrice", "Incorrect metafields syntax (no form name specified)"},
      {"#METAFIELD_START:\nprice\n4\nPrice\nprice", "Incorrect metafields syntax (no method specified)"},
      {"#FTPINFO_START", "Missing FTP serverinformation"},
      {"#FTPINFO_START\nftp.h", "Missing FTP port number"},
      {"#FTPINFO_START\nftp.h\n21", "Missing FTP login information"},
      {"#FTPINFO_START\nftp.h\n21\nuser", "Missing FTP login information"},
      {"#FTPINFO_START\nftp.h\n21\nuser\npw", "Missing FTP upload path information"},
      {"#WORDJOINCHARS:\xFF", "Unable to convert UTF-8 to wchar for Word Join characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The log is created anew for each row, so the count of three below covers one load only.
    CapturingLog log;
    EXPECT_FALSE(LoadBody(c.body, c.version));
    // The three lines are indexed next, so a wrong count has to stop here. ASSERT leaves the whole
    // test, which means rows after the first wrong count are not run.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].text, "Failed to load config file: test.vcfg");
    EXPECT_EQ(log.lines[0].type, kLogError);
    EXPECT_EQ(log.lines[1].text, c.text);
    EXPECT_EQ(log.lines[1].type, kLogWarning);
    EXPECT_EQ(log.lines[2].text, kRefuse);
    EXPECT_EQ(log.lines[2].type, kLogWarning);
  }
}

// A missing end line is accepted when the text stops between two entries. The failing rows of the
// previous test stop inside an entry or use a block that insists on its end line.
TEST(ConfigBlocks, ListsThatEndAtTheEndOfTheFileLoad) {
  for (const char* body :
       {"#SYNONYMS_START:", "#RECOMMENDED_START:\n", "#METAFIELD_START:", "#CATEGORIES_START\nMisc."}) {
    SCOPED_TRACE(body);
    CapturingLog log;
    EXPECT_TRUE(LoadBody(body));
    EXPECT_TRUE(log.lines.empty());
  }
  // This sees the record left by the last body. "Misc." is the default category name, which stands
  // before the entries, so the list itself stays empty.
  EXPECT_TRUE(g_config.CATEGORIES.empty());
}

// The block holds 1000 patterns. The body gives 1001, /p0 to /p1000, and the last one is dropped
// without failing the load.
TEST(ConfigBlocks, SkipPagesKeepTheFirstThousand) {
  std::string body = "#SKIPPAGES_START\n";
  for (int i = 0; i < 1001; ++i) body += "/p" + std::to_string(i) + "\n";
  body += "#SKIPPAGES_END\n#CONTEXTSIZE:7\n";
  ASSERT_TRUE(LoadBody(body));
  EXPECT_STREQ(g_config.SKIPPAGES[0], "/p0");
  EXPECT_STREQ(g_config.SKIPPAGES[999], "/p999");
  // The surplus pattern must still be consumed as part of the block. A reader that stopped at the
  // limit could miss the end line and the keys after it.
  EXPECT_EQ(g_config.CONTEXTSIZE, 7);

  // An entry keeps 1024 bytes, so 76 of these 1100 are cut off. They must not turn up as an entry
  // of their own, and the blank line takes no slot, which puts /b at index 1. The pattern is well
  // below kConfigLineBufferSize, so line splitting plays no part.
  std::string longPattern(1100, 'x');
  ASSERT_TRUE(LoadBody("#SKIPPAGES_START\n" + longPattern + "\n\n/b\n#SKIPPAGES_END\n"));
  EXPECT_EQ(std::strlen(g_config.SKIPPAGES[0]), 1024u);
  EXPECT_STREQ(g_config.SKIPPAGES[1], "/b");
  EXPECT_STREQ(g_config.SKIPPAGES[2], "");
}

// An empty line and a line that is not valid UTF-8 are passed over here, whereas invalid UTF-8 in
// a synonym fails the load.
TEST(ConfigBlocks, SkipWordsDecodeAndSkipEmptyOnes) {
  ASSERT_TRUE(LoadBody("#SKIPWORDS_START\n\xC3\xA9t\xC3\xA9\n\n\xFF\nthe\n#SKIPWORDS_END"));
  EXPECT_EQ(std::u32string(g_config.SKIPWORDS[0]), U"\u00e9t\u00e9");
  // The two skipped lines leave no gap, so the fourth line lands in the second slot. The first
  // free slot begins with 0.
  EXPECT_EQ(std::u32string(g_config.SKIPWORDS[1]), U"the");
  EXPECT_EQ(g_config.SKIPWORDS[2][0], 0u);
}

// After the default name come groups of three lines: name, patterns, options. The option line is a
// description and a number between bars, so "|5|" is an empty description with options 5. A line
// without bars, such as "plain", is taken whole as the description with options 0.
TEST(ConfigBlocks, CategoriesOptionLines) {
  ASSERT_TRUE(LoadBody("#CATEGORIES_START\nOther\nA\n*a*\n|5|\nB\n*b*\nNews|0|\nC\n*c*\nplain\n#CATEGORIES_END\n"));
  EXPECT_STREQ(g_config.CATEGORIES_DEFAULTNAME, "Other");
  ASSERT_EQ(g_config.CATEGORIES.size(), 3u);
  EXPECT_EQ(g_config.CATEGORIES[0].description, "");
  EXPECT_EQ(g_config.CATEGORIES[0].options, 5);
  EXPECT_EQ(g_config.CATEGORIES[0].patterns, "*a*");
  EXPECT_EQ(g_config.CATEGORIES[1].description, "News");
  EXPECT_EQ(g_config.CATEGORIES[1].options, 0);
  EXPECT_EQ(g_config.CATEGORIES[2].description, "plain");
  EXPECT_EQ(g_config.CATEGORIES[2].options, 0);
}

TEST(ConfigBlocks, SynonymLines) {
  // Three lines give two entries. A comma or a space may end the word, and the rest stays one
  // string with its commas. The line with a space after its comma is left out and the load goes
  // on.
  ASSERT_TRUE(LoadBody("#SYNONYMS_START:\ncar,auto,motorcar\nbus, coach\nvan vehicle\n#SYNONYMS_END"));
  ASSERT_TRUE(g_config.SYNONYMS);
  ASSERT_EQ(g_config.SYNONYMS->size(), 2u);
  EXPECT_EQ((*g_config.SYNONYMS)[0].word, U"car");
  EXPECT_EQ((*g_config.SYNONYMS)[0].synonyms, U"auto,motorcar");
  EXPECT_EQ((*g_config.SYNONYMS)[1].word, U"van");
  EXPECT_EQ((*g_config.SYNONYMS)[1].synonyms, U"vehicle");

  // A line with no word ends the block.
  ASSERT_TRUE(LoadBody("#SYNONYMS_START:\n,x\ncar\n"));
  // The line "car" has no synonyms and would fail the load if it were still read as an entry. That
  // the load succeeds shows the block ended at ",x".
  EXPECT_TRUE(g_config.SYNONYMS->empty());
}

TEST(ConfigBlocks, RecommendedLinksTakeFourLinesBeforeVersionSix) {
  const std::string block = "#RECOMMENDED_START:\nkw\nhttp://u/\nTitle\nDesc\nimg.gif\n#RECOMMENDED_END\n";
  // INDEXOPTIONS names only CONTENT and stands before the block, so the title and description
  // flags checked below come from the block, not from the key.
  ASSERT_TRUE(LoadBody("#INDEXOPTIONS:CONTENT|\n" + block, 6));
  ASSERT_EQ(g_config.RECOMMENDED->size(), 1u);
  EXPECT_EQ((*g_config.RECOMMENDED)[0].imageUrl, "img.gif");
  // A file with recommended links always indexes titles and descriptions.
  EXPECT_EQ(g_config.INDEXOPTIONS.TITLE, 1);
  EXPECT_EQ(g_config.INDEXOPTIONS.METADESC, 1);

  // Two entries follow each other directly. If five lines were taken for the first, "kw2" would
  // become its image URL and each later line would shift by one, which the checks on imageUrl and
  // on the second URL would catch.
  ASSERT_TRUE(LoadBody("#RECOMMENDED_START:\nkw\nhttp://u/\nTitle\nDesc\nkw2\nhttp://v/\nT2\nD2\n#RECOMMENDED_END\n",
                       5));
  ASSERT_EQ(g_config.RECOMMENDED->size(), 2u);
  EXPECT_EQ((*g_config.RECOMMENDED)[0].description, "Desc");
  EXPECT_EQ((*g_config.RECOMMENDED)[0].imageUrl, "");
  EXPECT_EQ((*g_config.RECOMMENDED)[1].url, "http://v/");
}

TEST(ConfigBlocks, StartPoints) {
  // A start URL takes three lines: the URL, then type|use limit|limit|boost, then the base URL.
  // The option line may stop early, as the lone "0" does. A start folder takes two lines, the path
  // and its base URL, and either base URL may be blank.
  ASSERT_TRUE(
      LoadBody("#ADDSTARTURLS_START\nhttp://h/a/b.html\n2|1|50|-3\n\nhttp://h2\n0\nhttp://h2/x/\n#ADDSTARTURLS_END\n"
               "#ADDSTARTDIRS_START\n/srv/d\n\n#ADDSTARTDIRS_END\n"));
  ASSERT_TRUE(g_config.ADDSTARTURLS);
  ASSERT_EQ(g_config.ADDSTARTURLS->count, 2);
  const URLNode* a = g_config.ADDSTARTURLS->head;
  EXPECT_STREQ(a->url, "http://h/a/b.html");
  EXPECT_EQ(a->urlType, 2u);
  EXPECT_EQ(a->useLimit, 1);
  EXPECT_EQ(a->limit, 50u);
  EXPECT_EQ(a->boost, -3);
  EXPECT_STREQ(a->baseUrl, "http://h/a/");
  EXPECT_STREQ(a->next->baseUrl, "http://h2/x/");
  ASSERT_TRUE(g_config.ADDSTARTDIRS);
  EXPECT_STREQ(g_config.ADDSTARTDIRS->head->url, "/srv/d");
  // A blank base stays empty for a folder, since a path on disk gives no URL to derive it from.
  EXPECT_STREQ(g_config.ADDSTARTDIRS->head->baseUrl, "");

  ASSERT_TRUE(LoadBody("#ADDSTARTURLS_START\nhttp://host\n0\n\n#ADDSTARTURLS_END\n"));
  EXPECT_STREQ(g_config.ADDSTARTURLS->head->baseUrl, "http://host/");
}

TEST(ConfigBlocks, MetaFieldsWithDropDowns) {
  // A field takes five lines: name, type, show name, form name and method. A drop-down field may
  // be followed by its option block, and the next field's name comes straight after that.
  ASSERT_TRUE(
      LoadBody("#METAFIELD_START:\ncolour\n2\nColour\ncol\n0\n#DROPDOWN_START:\nred\nblue\n#DROPDOWN_END\n"
               "price\n7\nPrice\npr\n1\n#METAFIELD_END\n#METAFIELD_MONEY_CURRENCY:1\n"));
  ASSERT_TRUE(g_config.METAFIELDS);
  ASSERT_EQ(g_config.METAFIELDS->size(), 2u);
  const auto& colour = (*g_config.METAFIELDS)[0];
  EXPECT_EQ(colour.type, 2);
  EXPECT_EQ(colour.showName, "Colour");
  EXPECT_EQ(colour.formName, "col");
  ASSERT_EQ(colour.options.size(), 2u);
  EXPECT_EQ(colour.options[1], "blue");
  EXPECT_TRUE(colour.pageValueNotSet);
  // The body gives type 7, which is replaced by 0 and does not fail the load, unlike an unknown
  // type of a start URL.
  EXPECT_EQ((*g_config.METAFIELDS)[1].type, 0);
  EXPECT_EQ((*g_config.METAFIELDS)[1].method, 1);
  EXPECT_EQ(g_config.METAFIELD_MONEY_CURRENCY, 1);

  // A drop-down field without its option block, right before the end line:
  // the keys that follow the block stay keys.
  ASSERT_TRUE(LoadBody("#METAFIELD_START:\nsize\n3\nSize\nsz\n0\n#METAFIELD_END\n#METAFIELD_MONEY_CURRENCY:2\n"));
  EXPECT_EQ(g_config.METAFIELDS->size(), 1u);
  // The value differs from the 1 loaded before, so a setting left over from the first body cannot
  // pass for a fresh one.
  EXPECT_EQ(g_config.METAFIELD_MONEY_CURRENCY, 2);
}

TEST(ConfigBlocks, FilterAndFtp) {
  // A word with a leading minus excludes. FILTER_POSITIVE becomes 1 as soon as one word has no
  // minus, as "good" does in the second body.
  ASSERT_TRUE(LoadBody("#FILTER_START\n-bad\n#FILTER_END\n"));
  EXPECT_STREQ(g_config.FILTER[0], "-bad");
  EXPECT_EQ(g_config.FILTER_POSITIVE, 0);
  ASSERT_TRUE(LoadBody("#FILTER_START\n-bad\ngood\n#FILTER_END\n"));
  EXPECT_EQ(g_config.FILTER_POSITIVE, 1);

  // The lines go by position: server, port, login, password, path. The blank password must
  // therefore count as a line, or "/up" would be taken as the password. Port 0 is replaced by 21.
  ASSERT_TRUE(LoadBody("#FTPINFO_START\nftp.example.com\n0\nuser\n\n/up\n#FTPINFO_END\n#FTPAUTO:1\n"));
  EXPECT_STREQ(g_config.FTPINFO_SERVER, "ftp.example.com");
  EXPECT_EQ(g_config.FTPINFO_PORT, 21);
  EXPECT_STREQ(g_config.FTPINFO_LOGIN, "user");
  EXPECT_STREQ(g_config.FTPINFO_PATH, "/up");
  EXPECT_EQ(g_config.FTPAUTO, 1);
}

// --- Files ---

class ConfigFileTest : public ::testing::Test {
 protected:
  // g_config is global and outlives each test, so without this reset the result would depend on
  // the order in which tests run. The log member collects everything from one test, across all its
  // loads and saves.
  void SetUp() override { ResetConfigForTest(); }
  TempFolder tmp_;
  CapturingLog log_;
};

TEST_F(ConfigFileTest, MissingAndShortFiles) {
  std::string missing = tmp_.File("none.vcfg");
  EXPECT_FALSE(LoadConfigFile(missing.c_str()));
  EXPECT_TRUE(log_.Has("File not found (" + missing + ") - Config file not loaded", kLogError));

  std::string shortFile = tmp_.File("short.vcfg");
  // Four bytes cannot hold the five-character marker "__7_0", so the load fails even though the
  // version digit is already there.
  WriteFileBytes(shortFile, "__7_");
  EXPECT_FALSE(LoadConfigFile(shortFile.c_str()));
  EXPECT_TRUE(log_.Has("Unable to check version of .vcfg file format", kLogError));
}

TEST_F(ConfigFileTest, MarkerOnlyFileGivesTheDefaults) {
  std::string path = tmp_.File("a.vcfg");
  WriteFileBytes(path, "\xEF\xBB\xBF__7_0");
  // Both values differ from the defaults, so the checks below show that a load starts from
  // defaults and does not merely leave the record alone.
  g_config.USE_COOKIES = 0;
  g_config.CONTEXTSIZE = 99;
  ASSERT_TRUE(LoadConfigFile(path.c_str()));
  EXPECT_EQ(g_config.USE_COOKIES, 1);
  EXPECT_EQ(g_config.CONTEXTSIZE, 30);
  EXPECT_EQ(g_config.DLTHREADS, 2);
  EXPECT_STREQ(g_config.VLANGFILE, "English.vlang");
  EXPECT_FALSE(g_config.ADDSTARTURLS);
}

TEST_F(ConfigFileTest, VersionMarkerAnywhereInTheFirstLine) {
  std::string path = tmp_.File("v4.vcfg");
  // The version found in the middle of the line also has to take effect: as version 4, the link is
  // complete after four lines and "#RECOMMENDED_END" is seen as the end line, not as an image URL.
  WriteFileBytes(path, "junk __4_0 more\r\n#RECOMMENDED_START:\r\nkw\r\nhttp://u/\r\nT\r\nD\r\n#RECOMMENDED_END\r\n");
  ASSERT_TRUE(LoadConfigFile(path.c_str()));
  ASSERT_EQ(g_config.RECOMMENDED->size(), 1u);
  EXPECT_EQ((*g_config.RECOMMENDED)[0].description, "D");

  // No marker: the older reader (not available yet) fails the load.
  std::string old = tmp_.File("old.vcfg");
  WriteFileBytes(old, "[STARTDIR]\n/srv\n");
  EXPECT_FALSE(LoadConfigFile(old.c_str()));
}

TEST_F(ConfigFileTest, SavedFieldWithTheMostOptionsLoadsBack) {
  ResetConfigForTest();
  auto& fields = g_config.METAFIELDS.emplace();
  MetaFieldEntry colour;
  colour.name = "colour";
  colour.type = 2;
  colour.showName = "Colour";
  colour.formName = "col";
  // Filled exactly to the limit. The price field behind it reveals a reader that stops at the last
  // option without consuming the end line, because "#DROPDOWN_END" would then be read as the next
  // field's name.
  for (int i = 0; i < kMaxDropdownOptions; ++i) colour.options.push_back("option" + std::to_string(i));
  fields.push_back(colour);
  MetaFieldEntry price;
  price.name = "price";
  price.type = 4;
  price.showName = "Price";
  price.formName = "pr";
  price.method = 1;
  fields.push_back(price);
  const std::string path = tmp_.File("many.vcfg");
  ASSERT_TRUE(SaveConfigFile(path.c_str()));
  // Cleared so that the fields checked below can only come from the file.
  g_config.METAFIELDS.reset();
  ASSERT_TRUE(LoadConfigFile(path.c_str()));
  ASSERT_TRUE(g_config.METAFIELDS);
  ASSERT_EQ(g_config.METAFIELDS->size(), 2u);
  EXPECT_EQ((*g_config.METAFIELDS)[0].options.size(), static_cast<size_t>(kMaxDropdownOptions));
  EXPECT_EQ((*g_config.METAFIELDS)[1].name, "price");
  EXPECT_EQ((*g_config.METAFIELDS)[1].method, 1);
  // A hand-written list longer than the limit keeps the first options and
  // still ends at its end line.
  std::string body = "#METAFIELD_START:\nsize\n2\nSize\nsz\n0\n#DROPDOWN_START:\n";
  // Three options more than the limit. They are dropped, yet the reader has to go on to the end
  // line for "weight" to be read as a field name.
  for (int i = 0; i < kMaxDropdownOptions + 3; ++i) body += "s" + std::to_string(i) + "\n";
  ASSERT_TRUE(LoadBody(body + "#DROPDOWN_END\nweight\n0\nWeight\nwt\n0\n#METAFIELD_END\n"));
  ASSERT_EQ(g_config.METAFIELDS->size(), 2u);
  EXPECT_EQ((*g_config.METAFIELDS)[0].options.size(), static_cast<size_t>(kMaxDropdownOptions));
  EXPECT_EQ((*g_config.METAFIELDS)[1].name, "weight");
}

// Encodes UTF-8 text as UTF-16LE with its byte-order mark.
std::string ToUtf16Le(const std::string& utf8) {
  // One element per byte is enough, since no code point takes less than one byte in UTF-8.
  std::u32string wide(utf8.size(), U'\0');
  size_t n = DecodeUtf8ToUcs4(utf8.data(), utf8.size(), wide.data(), wide.size(), 0, nullptr);
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < n; ++i) {
    char32_t ch = wide[i];
    // Appends one 16-bit unit with its low byte first, so U+2019 becomes 19 20.
    auto unit = [&](uint32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    // Code points above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
    // bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
    if (ch >= 0x10000) {
      ch -= 0x10000;
      unit(0xD800 + (ch >> 10));
      unit(0xDC00 + (ch & 0x3FF));
    } else {
      unit(ch);
    }
  }
  return out;
}

// Has characters of two and three UTF-8 bytes in a path, a word list and the join characters, so
// that a wrong conversion from UTF-16 changes the record. As version 6 text, its recommended link
// needs the image line.
const char kVersion6Body[] =
    "__6_01003\r\n"
    "#STARTDIR:/srv/d\xC3\xBC\r\n"
    "#OUTDIR:/srv/out\r\n"
    "#OUTPUT:CGI\r\n"
    "#WORDJOINCHARS:.-\xE2\x80\x99\r\n"
    "#MAXPAGES_LIMIT:500\r\n"
    "#EXTENSIONS_START\r\n.htm|FILETYPE:0\r\n.pdf|FILETYPE:5|IMGURL:pdf.gif\r\n#EXTENSIONS_END\r\n"
    "#SKIPWORDS_START\r\nund\r\n\xC3\xA9t\xC3\xA9\r\n#SKIPWORDS_END\r\n"
    "#SYNONYMS_START:\r\nauto,wagen\r\n#SYNONYMS_END\r\n"
    "#RECOMMENDED_START:\r\nkw\r\nhttp://u/\r\nT\r\nD\r\nimg\r\n#RECOMMENDED_END\r\n";

TEST_F(ConfigFileTest, Utf16TwinLoadsTheSameRecord) {
  std::string utf8 = tmp_.File("u8.vcfg"), utf16 = tmp_.File("u16.vcfg");
  WriteFileBytes(utf8, kVersion6Body);
  WriteFileBytes(utf16, ToUtf16Le(kVersion6Body));
  ASSERT_TRUE(LoadConfigFile(utf8.c_str()));
  // The built bytes serve as a snapshot of the record, which spares a comparison field by field.
  // The reset further down keeps the first load from standing in for the second.
  std::string first = BuildConfigFileBytes();
  EXPECT_STREQ(g_config.STARTDIR, "/srv/d\xC3\xBC");
  EXPECT_EQ(g_config.EXTENSIONS_COUNT, 2);
  ResetConfigForTest();
  ASSERT_TRUE(LoadConfigFile(utf16.c_str()));
  EXPECT_EQ(BuildConfigFileBytes(), first);
  EXPECT_EQ(g_config.WORDJOINCHARS[2], U'\u2019');
}

TEST_F(ConfigFileTest, LoadSaveLoadKeepsTheRecord) {
  std::string source = tmp_.File("full.vcfg");
  // Extends the version 6 body with the settings it lacks. Each scrambled password must come right
  // after its account key, or after the login line in the FTP block, and the FTP password is the
  // one scrambled with true as second argument.
  WriteFileBytes(source,
                 std::string(kVersion6Body) + "#USE-AUTH:1\r\n#AUTHINFO:webuser\r\n" +
                     ScramblePassword("s\xC3\xA9"
                                      "cret",
                                      false) +
                     "\r\n#USE-COOKIELOGIN:1\r\n#COOKIELOGINURL:http://h/login\r\n"
                     "#COOKIELOGINNAME:user\r\n#COOKIELOGINVALUE:me\r\n#COOKIEPASSNAME:pass\r\n" +
                     ScramblePassword("pw", false) + "\r\n#FTPINFO_START\r\nftp.h\r\n2121\r\nlogin\r\n" +
                     ScramblePassword("ftp pw", true) +
                     "\r\n/up\r\n#FTPINFO_END\r\n#FTPUSEPASV:1\r\n"
                     "#PLUGIN_PDF_USEPASSWORD:1\n" +
                     ScramblePassword("pdfpass", false) +
                     "\n"
                     "#PLUGIN_USEMETA:PDF|OFFICE|\n#PLUGIN_ZIP_EXTRACT:1\n"
                     "#ADDSTARTURLS_START\r\nhttp://h/a/\r\n3|1|10|2\r\nhttp://h/\r\n#ADDSTARTURLS_END\r\n"
                     "#ADDSTARTDIRS_START\r\n/srv/e\r\nhttp://e/\r\n#ADDSTARTDIRS_END\r\n"
                     "#SKIPPAGES_START\r\n*private*\r\n#SKIPPAGES_END\r\n"
                     "#CATEGORIES_START\r\nOther\r\nNews\r\n*news*\r\nAll news|3|\r\n#CATEGORIES_END\r\n"
                     "#METAFIELD_START:\r\ncolour\r\n2\r\nColour\r\ncol\r\n0\r\n#DROPDOWN_START:\r\nred\r\n"
                     "#DROPDOWN_END\r\n#METAFIELD_END\r\n"
                     "#FILTER_START\r\n-spam\r\n#FILTER_END\r\n#AUTOCOMPLETE_START\r\nvesk\r\n#AUTOCOMPLETE_END\r\n"
                     "#MAXFILESIZE_LIMIT:5000000000\r\n#TRUNCATESHOWURL:60\r\n#REPORT_DAY:4\r\n"
                     "#MAPACCENTS:NOUMLAUTS\r\n#MAXWORDS_PER_PAGE_LIMIT:900\r\n#PLUGINUSETIMEOUT:1\r\n"
                     "#PLUGINTIMEOUTVALUE:3000\r\n#USESRCPATH_SCRIPT:/opt/scripts\r\n");
  ASSERT_TRUE(LoadConfigFile(source.c_str()));
  std::string saved = tmp_.File("saved.vcfg");
  ASSERT_TRUE(SaveConfigFile(saved.c_str()));
  std::string firstBytes = ReadFileBytes(saved);
  EXPECT_EQ(firstBytes.substr(0, 3), "\xEF\xBB\xBF");
  // The source was version 6, but the saved file carries the version 7 line. The 2 added to the
  // length is its CR LF.
  EXPECT_EQ(firstBytes.substr(3, std::strlen(kConfigVersionLine) + 2), std::string(kConfigVersionLine) + "\r\n");

  ResetConfigForTest();
  ASSERT_TRUE(LoadConfigFile(saved.c_str()));
  // The literal is split because "c" is also a hex digit: written in one piece, \xA9c would be
  // read as a single escape.
  EXPECT_STREQ(g_config.AUTHINFO_PASSWORD,
               "s\xC3\xA9"
               "cret");
  EXPECT_STREQ(g_config.COOKIEPASSNAME_PASSWORD, "pw");
  EXPECT_STREQ(g_config.FTPINFO_PASSWORD, "ftp pw");
  EXPECT_STREQ(g_config.PLUGIN_PDF_PASSWORD, "pdfpass");
  EXPECT_EQ(g_config.FTPINFO_PORT, 2121);
  // Five thousand million does not fit in 32 bits, so this fails if the limit passes through a
  // plain int on either way.
  EXPECT_EQ(g_config.MAXFILESIZE_LIMIT, 5000000000LL);
  EXPECT_EQ(g_config.ADDSTARTURLS->head->urlType, 3u);
  EXPECT_EQ(g_config.CATEGORIES[0].options, 3);
  EXPECT_EQ((*g_config.METAFIELDS)[0].options.at(0), "red");
  // The source gives only the script path and no line for this flag.
  EXPECT_EQ(g_config.USESRCPATH, 1);

  std::string again = tmp_.File("again.vcfg");
  ASSERT_TRUE(SaveConfigFile(again.c_str()));
  // The comparison is with the first save, not with the source, which has another version and key
  // order. It also requires that scrambling the same password twice gives the same text.
  EXPECT_EQ(ReadFileBytes(again), firstBytes);
  // No message from these loads and saves may show the password. The search uses its plain ASCII
  // tail, so the way the accented letter is encoded does not matter.
  for (const auto& l : log_.lines) EXPECT_EQ(l.text.find("cret"), std::string::npos) << l.text;
}

TEST_F(ConfigFileTest, SaveWritesOwnerOnlyAndFixesTheFtpPort) {
  SetConfigText(g_config.FTPINFO_SERVER, "ftp.h");
  // Saving replaces port 0 by 21 in the record as well as in the file, so SaveConfigFile can
  // change g_config.
  g_config.FTPINFO_PORT = 0;
  std::string path = tmp_.File("s.vcfg");
  ASSERT_TRUE(SaveConfigFile(path.c_str()));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type bits, which st_mode holds together with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(g_config.FTPINFO_PORT, 21);
  std::string bytes = ReadFileBytes(path);
  EXPECT_NE(bytes.find("#FTPINFO_START\r\nftp.h\r\n21\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("#DEFAULT_TO_AND:0\r\n"), std::string::npos);
  // These keys belong to the converter section, whose lines end in LF alone.
  EXPECT_NE(bytes.find("#PLUGIN_DESCFILES:\n#PLUGIN_USEMETA:\n"), std::string::npos);
  EXPECT_NE(bytes.find("#OUTPUT:PHP\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("#EXACTPHRASE:500\r\n"), std::string::npos);
  // An empty category list is left out of the file, while empty skip pages are still written as a
  // start and an end line.
  EXPECT_EQ(bytes.find("#CATEGORIES_START"), std::string::npos);
  EXPECT_NE(bytes.find("#SKIPPAGES_START\r\n#SKIPPAGES_END\r\n"), std::string::npos);
  // The proxy key is the last line of the file, and "#PROXYSERVER:" with CR LF is 15 bytes long.
  EXPECT_EQ(bytes.substr(bytes.size() - 15), "#PROXYSERVER:\r\n");

  // An empty server name leaves out the FTP block and also every single key with FTP in its name.
  g_config.FTPINFO_SERVER[0] = '\0';
  ASSERT_TRUE(SaveConfigFile(path.c_str()));
  EXPECT_EQ(ReadFileBytes(path).find("FTP"), std::string::npos);
}

TEST_F(ConfigFileTest, SaveFailuresAreReported) {
  // The parent folders do not exist, so creating the file fails and the message box text has to be
  // the last line logged.
  std::string noFolder = tmp_.File("missing/dir/a.vcfg");
  EXPECT_FALSE(SaveConfigFile(noFolder.c_str()));
  ASSERT_FALSE(log_.lines.empty());
  EXPECT_EQ(log_.lines.back().text.find("[Can't save to file] Could not save configuration to disk in file"), 0u);
  EXPECT_EQ(log_.lines.back().type, kLogInfoBox);
  // A device that accepts the open but no byte.
  if (access("/dev/full", W_OK) == 0) {
    // Writes to this device fail for lack of space. With buffered output the error may appear only
    // on flush or close, so those results have to count too.
    EXPECT_FALSE(SaveConfigFile("/dev/full"));
  }
}

TEST_F(ConfigFileTest, LoadConfigKeepsThePathAndLogsIt) {
  std::string path = tmp_.File("ok.vcfg");
  WriteFileBytes(path, "__7_0\n#LOGDEBUGMODE:1\n");
  LoadConfig(path.c_str());
  EXPECT_EQ(g_LoadedConfigPath, path);
  EXPECT_TRUE(log_.Has("Config file loaded: " + path, kLogInfo));
  EXPECT_TRUE(log_.fileLog);
}

TEST_F(ConfigFileTest, LoadConfigEndsTheProcessWithStatusThree) {
  std::string path = tmp_.File("gone.vcfg");
  // The call runs in a child process, so its exit does not end the test run. The empty pattern
  // accepts whatever the child prints to stderr.
  EXPECT_EXIT(LoadConfig(path.c_str()), ::testing::ExitedWithCode(3), "");
}

}  // namespace
