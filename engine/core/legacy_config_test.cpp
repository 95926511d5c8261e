/*
 * Writes small configuration files in the legacy layout to a temporary folder, loads them with
 * LoadLegacyConfigFile and checks the result. LegacyFile composes a complete text, Load writes and
 * loads it, and the returned Loaded carries the loader's answer and its log lines. The settings
 * themselves land in the global g_config, so a test must check them before its next Load. The
 * cases cover the accepted layouts, single sections, overlong lines, the message for each broken
 * file and a round trip through the current format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/config_file.h"
#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"

namespace {

// The sections a file needs, in order, with the given lines between OUTDIR
// and EXTENSIONS and after SKIPWORDS.
std::string LegacyFile(const std::string& middle = "", const std::string& tail = "",
                       const std::string& marker = "__3_0", const std::string& eol = "\n") {
  // The marker stands directly before the first header with no line end between them, so an empty
  // marker gives a file that opens with [STARTDIR].
  std::string text = marker + "[STARTDIR]" + eol + "/srv/site" + eol + "[SPIDERURL]" + eol + "http://s/" + eol +
                     "[BASEURL]" + eol + "http://s/base/" + eol + "[OUTDIR]" + eol + "/srv/out" + eol;
  // The extra lines must end with their own line end; otherwise the [EXTENSIONS] header would be
  // glued to the last of them.
  text += middle;
  // The last skip word is UTF-8: its final letter takes two bytes here and must come back as the
  // single code point U+00E9. ErrorTexts cuts this text at its headers and at the "x" line, so
  // changing these lines moves its cuts.
  text += "[EXTENSIONS]" + eol + ".html" + eol + ".pdf" + eol + "x" + eol + "[SKIPPAGES]" + eol + "private/" + eol +
          "[SKIPWORDS]" + eol + "the" + eol + "caf\xc3\xa9" + eol;
  text += tail;
  return text;
}

// Holds copies, so a test can look at the log after the capturing object and the folder are gone.
struct Loaded {
  bool ok = false;
  std::vector<LoggedLine> log;
};

// The capturing log has to exist before the loader runs, or the messages under test would be
// missed. Resetting the configuration first keeps values of an earlier case from satisfying this
// one.
Loaded Load(const std::string& bytes) {
  TempFolder folder;
  WriteFileBytes(folder.File("old.vcfg"), bytes);
  CapturingLog log;
  ResetConfigForTest();
  Loaded r;
  r.ok = LoadLegacyConfigFile(folder.File("old.vcfg").c_str());
  r.log = log.lines;
  return r;
}

// Compares whole texts, so a message that merely contains the wanted one does not count. Position
// and type are ignored.
bool Logged(const Loaded& r, const std::string& text) {
  for (const auto& l : r.log)
    if (l.text == text) return true;
  return false;
}

// Runs one set of expectations over two markers, no marker and CRLF line ends. A carriage return
// left on a value would show up as "/srv/site\r" and fail the exact comparisons.
TEST(LegacyConfigTest, ReadsEveryFormOfTheLayout) {
  for (const auto& [marker, eol] : std::vector<std::pair<std::string, std::string>>{
           {"__3_0", "\n"}, {"__2_1", "\n"}, {"", "\n"}, {"__3_0", "\r\n"}}) {
    const Loaded r = Load(LegacyFile("", "", marker, eol));
    // Stops at a failed load, since the checks below would then only add noise; the last log line
    // tells why it failed.
    ASSERT_TRUE(r.ok) << marker << (r.log.empty() ? "" : r.log.back().text);
    EXPECT_STREQ(g_config.STARTDIR, "/srv/site");
    EXPECT_STREQ(g_config.BASEURL, "http://s/base/");
    EXPECT_STREQ(g_config.OUTDIR, "/srv/out");
    EXPECT_STREQ(g_config.EXTENSIONS[0].extension, ".html");
    EXPECT_STREQ(g_config.EXTENSIONS[1].extension, ".pdf");
    EXPECT_STREQ(g_config.SKIPPAGES[0], "private/");
    EXPECT_EQ(std::u32string(g_config.SKIPWORDS[1]), U"caf\u00e9");
    EXPECT_EQ(g_config.USECATS, 0);
    EXPECT_EQ(g_config.OUTPUT, 0);  // PHP when no output section is given
  }
}

TEST(LegacyConfigTest, SectionValues) {
  // Mixes the shapes a section can take: a bare header such as [USE-CRC], words on the header's
  // own line as in [LOGOPTIONS], one value line below, or several as in [WORDWEIGHTING].
  const Loaded r =
      Load(LegacyFile("[SPIDERURLTYPE]\n2\n[USE-CRC]\n[OUTPUT_CGI]\n4\n[LOGOPTIONS] ERROR WARNING\n[CODEPAGE]\n1251\n"
                      "[MAPACCENTS] NOUMLAUTS\n[MINWORDLEN]\n3\n[LOGGING]\n./logs/old.log\n[LINKTARGET]\n\n"
                      "[REPORT_DAY_TYPE]\n2\n[WORDWEIGHTING]\n1\n2\n3\n[USESRCPATH]\n\n/tpl\n"
                      "[MAXPAGES_LIMIT]\n0\n[MAXWORDS_LIMIT]\n5000\n",
                      "[USECATS]\n[CATEGORIES]\nOther\nNews;*news*;The news\nBare\nTwo;p\n"));
  ASSERT_TRUE(r.ok);
  const EngineConfig& c = g_config;
  EXPECT_EQ(c.SPIDERURLTYPE, 2);
  EXPECT_EQ(c.USE_CRC, 1);
  EXPECT_EQ(c.OUTPUT, 3);
  EXPECT_EQ(c.OUTPUT_OS, 4);
  EXPECT_EQ(c.LOGOPTIONS.ERROR, 1);
  EXPECT_EQ(c.LOGOPTIONS.WARNING, 1);
  EXPECT_EQ(c.LOGOPTIONS.INDEXED, 0);
  EXPECT_EQ(c.CODEPAGE, 1251);
  EXPECT_EQ(c.MAPACCENTS.enabled, 1);
  // The header alone turns accent mapping on; the word after it takes umlauts out again.
  EXPECT_EQ(c.MAPACCENTS.umlauts, 0);
  EXPECT_EQ(c.MINWORDLEN, 3);
  // One section sets two fields: its presence gives the flag and the line below gives the path.
  EXPECT_EQ(c.LOGGING, 1);
  EXPECT_STREQ(c.LOGGING_FILE, "./logs/old.log");
  EXPECT_STREQ(c.LINKTARGET, "");  // a value line of only its line end
  // "[REPORT_DAY_TYPE]" is not "[REPORT_DAY]".
  EXPECT_EQ(c.REPORT_DAY_PRESENT, 0);
  EXPECT_EQ(c.REPORT_DAY_TYPE, 2);
  EXPECT_EQ(c.WORDWEIGHT_KEYWORDS, 3);
  // The first line after the header is empty and the second is "/tpl"; the empty first one
  // decides, so the flag stays 0.
  EXPECT_EQ(c.USESRCPATH, 0);  // empty script folder
  // A limit of 0 is reported but does not fail the load, and the [MAXWORDS_LIMIT] section after it
  // is still read.
  EXPECT_TRUE(Logged(r, "Invalid max files defined in .vcfg file. Setting skipped."));
  EXPECT_EQ(c.MAXWORDS_LIMIT, 5000);
  // Without a section of its own, the limit per start point takes the value of the overall page
  // limit.
  EXPECT_EQ(c.USE_MAXPAGES_PER_STARTPT_LIMIT, 0);
  EXPECT_EQ(c.MAXPAGES_PER_STARTPT_LIMIT, c.MAXPAGES_LIMIT);
  // Four lines follow [CATEGORIES], but the first names the default and is no entry, which leaves
  // three. The assertion also guards the indexing below.
  ASSERT_EQ(c.CATEGORIES.size(), 3u);
  EXPECT_STREQ(c.CATEGORIES_DEFAULTNAME, "Other");
  EXPECT_EQ(c.CATEGORIES[0].patterns, "*news*");
  EXPECT_EQ(c.CATEGORIES[0].description, "The news");
  EXPECT_EQ(c.CATEGORIES[1].name, "Bare");
  EXPECT_EQ(c.CATEGORIES[1].patterns, "");
  EXPECT_EQ(c.CATEGORIES[2].patterns, "p");
  EXPECT_EQ(c.USECATS, 1);
}

// The output sections: one of three headers, else PHP; the CGI header's
// system number is optional, so a header right after it is no number.
TEST(LegacyConfigTest, OutputPlatformSections) {
  // System number 5 is kept, while 6 and -1 give 0 without failing the load. In the last row
  // [VERBOSE] follows the CGI header directly: the number becomes 0 and VERBOSE must still be 1,
  // so the line was not swallowed as a value.
  const struct {
    const char* lines;
    int32_t output;
    int32_t os;  // -1: not checked
    uint8_t verbose;
  } cases[] = {
      {"", kOutputPhp, -1, 0},
      {"[OUTPUT_JSFILE]\n[VERBOSE]\n", kOutputJavaScript, -1, 1},
      {"[OUTPUT_ASP]\n", kOutputAsp, -1, 0},
      {"[OUTPUT_CGI]\n5\n[VERBOSE]\n", kOutputCgi, 5, 1},
      {"[OUTPUT_CGI]\n6\n", kOutputCgi, 0, 0},
      {"[OUTPUT_CGI]\n-1\n", kOutputCgi, 0, 0},
      {"[OUTPUT_CGI]\n[VERBOSE]\n", kOutputCgi, 0, 1},
  };
  for (const auto& t : cases) {
    const Loaded r = Load(LegacyFile(t.lines));
    ASSERT_TRUE(r.ok) << t.lines;
    EXPECT_EQ(g_config.OUTPUT, t.output) << t.lines;
    if (t.os >= 0) {
      EXPECT_EQ(g_config.OUTPUT_OS, t.os) << t.lines;
    }
    EXPECT_EQ(g_config.VERBOSE, t.verbose) << t.lines;
  }
}

// The value keeps what fits its field less one byte for the terminator. The rest of the 10000
// characters must be dropped, because a tail read as further lines would put the reader out of
// step before [REPORTLOGFILE].
TEST(LegacyConfigTest, LongLinesAreCutAndTheirTailIsNoLine) {
  const std::string longValue(10000, 'd');
  const Loaded r = Load(LegacyFile("[LINKBACKURL]\n" + longValue + "\n[REPORTLOGFILE]\n/r.log\n"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::string(g_config.LINKBACKURL), longValue.substr(0, sizeof g_config.LINKBACKURL - 1));
  EXPECT_STREQ(g_config.REPORTLOGFILE, "/r.log");
}

TEST(LegacyConfigTest, ErrorTexts) {
  // Holds the four leading sections in full, so a row built on it fails because of what it appends
  // or leaves out after them.
  const std::string head = "__3_0[STARTDIR]\n/x\n[SPIDERURL]\ns\n[BASEURL]\nb\n[OUTDIR]\no\n";
  // Stops after the login line. Adding one line at a time moves the expected error on from the
  // login information to the upload path, and then to what must follow the FTP block.
  const std::string ftp = head + "[FTPINFO]\nftp.s\n21\nlogin\n";
  const struct {
    std::string file;
    const char* text;
  } cases[] = {
      {"", "Unable to check version control of .vcfg file format"},
      {"__9_9[STARTDIR]\n/x\n",
       "Invalid VCFG file format. Possible single-byte (ANSI) file when double-byte (Unicode) "
       "is expected."},
      {"__3_0[SPIDERURL]\nx\n", "Could not find expected [STARTDIR] section."},
      {"__3_0[STARTDIR]\n/x\n[BASEURL]\nb\n", "Could not find expected [SPIDERURL] section."},
      {"__3_0[STARTDIR]\n/x\n[SPIDERURL]\ns\n[OUTDIR]\no\n", "Could not find expected [BASEURL] section."},
      {"__3_0[STARTDIR]\n/x\n[SPIDERURL]\ns\n[BASEURL]\nb\n[MINWORDLEN]\n2\n",
       "Could not find expected [OUTDIR] section."},
      {LegacyFile().substr(0, LegacyFile().find("[EXTENSIONS]")), "Could not find expected [EXTENSIONS] section"},
      {LegacyFile().substr(0, LegacyFile().find("x\n[SKIPPAGES]")), "Invalid settings for file extensions"},
      {LegacyFile().substr(0, LegacyFile().find("[SKIPPAGES]")) + "[SKIPWORDS]\n",
       "Could not find expected [SKIPPAGES] section"},
      {LegacyFile().substr(0, LegacyFile().find("[SKIPWORDS]")) + "[USECATS]\n",
       "Could not find expected [SKIPWORDS] section"},
      {LegacyFile("", "[USECATS]\n[OTHER]\n"), "Could not find expected [CATEGORIES] section"},
      {LegacyFile("", "[USECATS]\n[CATEGORIES]\n\n"), "Invalid [CATEGORIES] syntax"},
      {LegacyFile("", "[USECATS]\n[CATEGORIES]\nMisc\n;pattern;text\n"),
       "Incorrect categories syntax (no category name specified)"},
      {head + "[MAXPAGES_LIMIT]\n", "Missing max files limit defined in .vcfg file"},
      {head + "[MAXWORDS_LIMIT]\n", "Missing max words limit defined in .vcfg file"},
      {head + "[MAXFILESIZE_LIMIT]\n", "Missing max file size limit defined in .vcfg file"},
      {head + "[DESCLENGTH_LIMIT]\n", "Missing description length limit value defined in .vcfg file"},
      {head + "[MAXPAGES_PER_STARTPT_LIMIT]\n", "Missing max files (per start point) value defined in .vcfg file"},
      {head + "[FTPINFO]\n", "Missing FTP information"},
      {head + "[FTPINFO]\nftp.s\n", "Missing FTP server information"},
      {ftp, "Missing FTP login information"},
      {ftp + "secret\n", "Missing FTP upload path"},
      {ftp + "secret\n/up\n", "Missing information after FTP info"},
      // A file that ends after a valued header reads the value as empty and
      // then misses the lists that must follow.
      {head + "[SPIDERURLTYPE]\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[CODEPAGE]", "Could not find expected [EXTENSIONS] section"},
      {head + "[MINWORDLEN]\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[LOGGING]\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[WORDJOINCHARS]\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[REPORT_MONTH_TYPE]\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[WORDWEIGHTING]\n1\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[USESRCPATH]\n/script\n", "Could not find expected [EXTENSIONS] section"},
      {head + "[USE-AUTH]\n[AUTHINFO]\nuser\n", "Could not find expected [EXTENSIONS] section"},
  };
  for (const auto& c : cases) {
    const Loaded r = Load(c.file);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_TRUE(Logged(r, c.text)) << c.text << " / " << (r.log.size() > 1 ? r.log[1].text : "");
    // The reason is the line before the pointer to the documentation.
    ASSERT_GE(r.log.size(), 2u) << c.text;
    EXPECT_EQ(r.log[r.log.size() - 2].text, c.text) << r.log.front().text;
    // The FTP rows contain the password "secret", and no log line may repeat it, even when the
    // error concerns that very section.
    for (const auto& l : r.log) EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  }
}

// Saves a configuration that came from a legacy file, loads the saved bytes and saves again.
// Comparing the two outputs covers each setting the writer emits without naming it; a setting the
// writer leaves out would go unnoticed.
TEST(LegacyConfigTest, TheVersion7FileOfALegacyRecordReadsBackTheSame) {
  ASSERT_TRUE(
      Load(LegacyFile("[OUTPUT_CGI]\n4\n[MINWORDLEN]\n3\n", "[USECATS]\n[CATEGORIES]\nOther\nNews;*n*;d\n")).ok);
  const std::string saved = BuildConfigFileBytes();
  const size_t body = saved.find('\n');
  // Without this check, a missing line end would make body + 1 wrap to 0 and pass the whole text
  // on as the body.
  ASSERT_NE(body, std::string::npos);
  // LoadBody gets the text after the first line, so that line is left out of what is read back.
  ASSERT_TRUE(LoadBody(saved.substr(body + 1)));
  EXPECT_EQ(BuildConfigFileBytes(), saved);
}

}  // namespace
