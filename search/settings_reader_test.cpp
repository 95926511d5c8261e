/*
 * Runs readSettings on small settings files and compares the return code and the filled object.
 * The fixture's Read writes a text to settings.vdat in a temporary folder, replaces s with a fresh
 * veskSearch and reads, so repeated calls in one test carry nothing over. Texts are the "basic"
 * fixture, at times with one change, or AllMessages joined with the lines under test, because too
 * few known STR_ lines end in code 1. The last test calls the quoted-text functions directly.
 */
#include "search/settings_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "layout/message_names.h"
#include "search/vesk_search.h"
#include "tests/lib/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/fixtures/search/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The engine's settings file of the "basic" fixture, with changes.
std::string Basic() { return ReadFixture("basic/settings.vdat"); }

// Changes the first match. A text not found is reported with EXPECT, since ASSERT cannot be used
// in a function that returns a value, and the text comes back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The 49 message lines alone, each text its own name.
std::string AllMessages() {
  // The smallest text that reads with code 0. Tests join their own lines to it so that the message
  // count does not decide the result.
  std::string out;
  for (std::string_view name : vesk::kMessageNames) out += std::string(name) + " = \"" + std::string(name) + "\"\n";
  return out;
}

class SettingsReader : public ::testing::Test {
 protected:
  // Reads `text` as settings.vdat into a fresh object; returns the code.
  int Read(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before readSettings opens it.
    std::ofstream(dir_ / "settings.vdat", std::ios::binary) << text;
    s = std::make_unique<veskSearch>();
    s->DataFolder = dir_.string();
    // A known starting value, so that tests can see whether LinkBackURL replaced it.
    s->LinkBase = "search.cgi";
    return s->readSettings();
  }

  // Declared before dir_, which is initialised from its path; members are built in the order of
  // declaration.
  TempFolder folder_{"vesk_settings_"};
  const fs::path dir_{folder_.path()};
  std::unique_ptr<veskSearch> s;
};

TEST_F(SettingsReader, ReadsTheEngineFile) {
  ASSERT_EQ(Read(Basic()), 0);
  EXPECT_EQ(s->UseUTF8, 1);
  EXPECT_EQ(s->Charset, "UTF-8");
  EXPECT_EQ(s->StemmingAlgo, 3);
  EXPECT_EQ(s->MinWordLen, 2);
  EXPECT_EQ(s->FormFormat, 2);
  EXPECT_EQ(s->LogFileName, "./logs/searches.log");
  EXPECT_EQ(s->MaxKeyWordLineLen, 41);
  EXPECT_EQ(s->DictIDLen, 4);
  EXPECT_EQ(s->UseBigPageInfoData, 1);
  EXPECT_EQ(s->NumKeywords, 172);
  EXPECT_EQ(s->NumPages, 5);
  EXPECT_EQ(s->PageInfoSize, 180);
  EXPECT_EQ(s->MaxResultsPerQuery, 500);
  EXPECT_EQ(s->DictReservedNoSpaces, 165);
  EXPECT_EQ(s->DefaultToAnd, 1);
  EXPECT_EQ(s->DefaultSort, 2);
  EXPECT_EQ(s->WeightProximity, 5);
  EXPECT_EQ(s->LinkTarget, "_blank");
  EXPECT_EQ(s->WordJoinChars, "-.");
  EXPECT_EQ(s->TruncateShowURL, 60);
  EXPECT_EQ(s->XMLTitle, "Example search");
  // The file holds the inner quotes as \" and the reader undoes them.
  EXPECT_EQ(s->XMLDesc, "Results from the \"docs\" site");
  EXPECT_EQ(s->Version, "Version 7.1 (1004 for Linux) 64-bit");
  EXPECT_EQ(s->MetaMoneyCurrency, "&euro;");
  EXPECT_EQ(s->MetaMoneyShowDec, 1);
  // Untouched by the file: the object's defaults.
  EXPECT_EQ(s->HighlightLimit, 30);
  EXPECT_EQ(s->MaxDomainDiversity, 3);
  EXPECT_EQ(s->DatePickerPath, "");

  // The link holds a '?', hence the "&amp;" separator checked next.
  EXPECT_EQ(s->LinkBase, "https://example.test/cgi-bin/search.cgi?site=docs");
  EXPECT_EQ(s->LinkSeparator, "&amp;");

  EXPECT_EQ(s->CatNames, (std::vector<std::string>{"News", "Products", "Support"}));

  ASSERT_EQ(s->MetaFields.size(), 2u);
  EXPECT_EQ(s->MetaFields[0].Type, 1);
  EXPECT_EQ(s->MetaFields[0].Name, "author");
  EXPECT_EQ(s->MetaFields[0].ResultLabel, "Author");
  EXPECT_EQ(s->MetaFields[0].FormLabel, "By author");
  // Type 1 takes no option lines, so the line after its count is already the type of the second
  // record.
  EXPECT_TRUE(s->MetaFields[0].Options.empty());
  EXPECT_EQ(s->MetaFields[1].Type, 3);
  EXPECT_EQ(s->MetaFields[1].SearchMethod, 1);
  EXPECT_EQ(s->MetaFields[1].Options, (std::vector<std::string>{"red", "green", "blue"}));

  EXPECT_TRUE(s->AccentListRead);
  EXPECT_EQ(s->AccentChars, (std::vector<std::string>{"é", "ü", "ß"}));
  EXPECT_EQ(s->NormalChars, (std::vector<std::string>{"e", "u", "ss"}));

  EXPECT_EQ(s->Str(vesk::STR_FORM_SEARCHFOR), "Search for:");
  EXPECT_EQ(s->Str(vesk::STR_NO_QUERY), "No search query entered.");
  EXPECT_EQ(s->Str(vesk::STR_RESULT_PAGES_PREVIOUS), "<< Previous");
  EXPECT_EQ(s->Str(vesk::STR_FORM_DATE_BUTTON), "form date button");
  EXPECT_EQ(s->SettingsMessage, "");
}

TEST_F(SettingsReader, ErrorCodes) {
  const std::string missing =
      "Error: Missing text in the settings.vdat file. Check that your VLANG file is valid if you have "
      "modified it.<br />\n";
  // Both code and message are compared, because code 1 has several causes and just the lack of
  // message texts sets a message.
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string message;
  };
  const std::string basic = Basic();
  // Taking one message line out leaves 48 and fails; putting a second STR_OR in its place brings
  // the count back to 49 and passes. The metafields cases separate a file that ends inside a
  // record, code 1, from one that ends before the next record's type line, code 0.
  const Case cases[] = {
      {"48 message texts", Replace(basic, "STR_FORM_DATE_BUTTON = \"form date button\"\n", ""), 1, missing},
      {"a name twice counts twice",
       Replace(basic, "STR_FORM_DATE_BUTTON = \"form date button\"\n", "STR_OR = \"or\"\n"), 0, ""},
      {"an unknown STR_ name does not count",
       Replace(basic, "STR_FORM_DATE_BUTTON = \"form date button\"\n", "STR_NOT_A_NAME = \"x\"\n"), 1, missing},
      {"no text at all", "UseUTF8 = 1\n", 1, missing},
      {"DictIDLen 6", Replace(basic, "DictIDLen = 4", "DictIDLen = 6"), 5, ""},
      {"DictIDLen 5", Replace(basic, "DictIDLen = 4", "DictIDLen = 5"), 0, ""},
      {"metafields record cut after its type line", AllMessages() + "NumMetaFields = 1\nmetafields =\n1\nauthor\n", 1,
       ""},
      {"metafields cut inside the options",
       AllMessages() + "NumMetaFields = 1\nmetafields =\n2\nsize\nSize\nSize\n0\n3\nS\nM\n", 1, ""},
      {"metafields block ended before a record", AllMessages() + "NumMetaFields = 2\nmetafields =\n1\na\nA\nA\n0\n0\n",
       0, ""},
      // Counts no file of this size could hold: corrupt, and nothing of that size allocated.
      {"NumMetaFields past the file", AllMessages() + "NumMetaFields = 3000000000000\nmetafields =\n1\n", 1, ""},
      {"NumMetaFields past the file, no block", AllMessages() + "NumMetaFields = 3000000000000\n", 1, ""},
      {"NumCats past the file", AllMessages() + "NumCats = 2000000000\ncatnames =\nAlpha\n", 1, ""},
      {"NumCats past the file, no block", AllMessages() + "NumCats = 2000000000\n", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.text), c.code) << c.what;
    EXPECT_EQ(s->SettingsMessage, c.message) << c.what;
  }
  // The file is not there.
  s = std::make_unique<veskSearch>();
  // Done without Read, which would create the file. The folder does not exist, so opening fails
  // and gives 6.
  s->DataFolder = (dir_ / "nowhere").string();
  EXPECT_EQ(s->readSettings(), 6);
}

TEST_F(SettingsReader, BrokenAndEmptyMetaFieldRecords) {
  // Three records are announced and one is written. The other two stay as the empty entries made
  // before reading, which is why Type is 0 and Name is empty for the second.
  ASSERT_EQ(Read(AllMessages() + "NumMetaFields = 3\nmetafields =\n4\n  price  \nPrice\nMax price\n2\n0\n"), 0);
  ASSERT_EQ(s->MetaFields.size(), 3u);
  EXPECT_EQ(s->MetaFields[0].Type, 4);
  EXPECT_EQ(s->MetaFields[0].Name, "price");
  EXPECT_EQ(s->MetaFields[0].SearchMethod, 2);
  EXPECT_EQ(s->MetaFields[1].Type, 0);
  EXPECT_EQ(s->MetaFields[1].Name, "");
  // Labels are cut to 100 characters, options to 64.
  std::string long_text(150, 'x');
  // A type 2 record with one option, so that one read shows both cuts: the name from 150 to 100
  // bytes and the option from 150 to 64.
  ASSERT_EQ(Read(AllMessages() + "NumMetaFields = 1\nmetafields =\n2\n" + long_text + "\nR\nF\n0\n1\n" + long_text +
                 "\n"),
            0);
  EXPECT_EQ(s->MetaFields[0].Name, std::string(100, 'x'));
  EXPECT_EQ(s->MetaFields[0].Options, (std::vector<std::string>{std::string(64, 'x')}));
}

TEST_F(SettingsReader, TextValues) {
  struct Case {
    const char* what;
    std::string lines;
    // A pointer to member lets one loop check different text fields.
    std::string veskSearch::*field;
    std::string expected;
  };
  // These strings pass through C++ escaping first: \\\" in the source is \" in the file. For the
  // currency, 15 bytes are cut to 11, one less than its width of 12. The unclosed charset stops at
  // the CR, so the CR is not part of the value. In "Charset=" the missing blank makes the whole
  // line one unknown word.
  const Case cases[] = {
      {"empty XMLTitle empties it", "XMLTitle = \"a\"\nXMLTitle = \"\"\n", &veskSearch::XMLTitle, ""},
      {"empty LogFileName keeps the default", "LogFileName = \"\"\n", &veskSearch::LogFileName,
       ".//logs//searchwords.log"},
      {"empty Charset keeps the earlier value", "Charset = \"UTF-8\"\nCharset = \"\"\n", &veskSearch::Charset, "UTF-8"},
      {"quote and backslash escapes", "Version = \"a \\\"b\\\" c\\\\d\"\n", &veskSearch::Version, "a \"b\" c\\d"},
      {"other backslashes stay", "Version = \"c:\\temp\\n\"\n", &veskSearch::Version, "c:\\temp\\n"},
      {"cut to the width less one", "MetaMoneyCurrency = \"&#123456789012;\"\n", &veskSearch::MetaMoneyCurrency,
       "&#123456789"},
      {"currency stays after MetaMoneyShowDec", "MetaMoneyCurrency = \"&pound;\"\nMetaMoneyShowDec = 1\n",
       &veskSearch::MetaMoneyCurrency, "&pound;"},
      {"an unclosed quote runs to the line end", "Charset = \"koi8-r\r\n", &veskSearch::Charset, "koi8-r"},
      {"no quotes leaves the value", "Charset = UTF-8\n", &veskSearch::Charset, ""},
      {"key without blanks is another word", "Charset=\"UTF-8\"\n", &veskSearch::Charset, ""},
      {"leading blanks before the key", "   Charset = \"big5\"\n", &veskSearch::Charset, "big5"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Read(c.lines + AllMessages()), 0) << c.what;
    // unique_ptr has no ->* operator, so the raw pointer is needed to apply the member pointer.
    EXPECT_EQ(s.get()->*c.field, c.expected) << c.what;
  }
}

TEST_F(SettingsReader, MessageTextsKeepQuotesAndBackslashes) {
  std::string text = Replace(AllMessages(), "STR_OR = \"STR_OR\"", "STR_OR = \"say \\\"or\\\" \\\\ not\"");
  text = Replace(text, "STR_SECONDS = \"STR_SECONDS\"", "STR_SECONDS = \"\"");
  text = Replace(text, "STR_DIDYOUMEAN = \"STR_DIDYOUMEAN\"", "STR_DIDYOUMEAN =");
  // Code 0 shows that the empty text and the line with nothing after '=' still count as message
  // lines.
  ASSERT_EQ(Read(text), 0);
  EXPECT_EQ(s->Str(vesk::STR_OR), "say \"or\" \\ not");
  EXPECT_EQ(s->Str(vesk::STR_SECONDS), "");
  EXPECT_EQ(s->Str(vesk::STR_DIDYOUMEAN), "");
}

TEST_F(SettingsReader, NumbersAndNoise) {
  // Holds lines that must change nothing next to ones that must. The key of the first line is
  // "//", not UseUTF8; "Timing = x" has no digit, and "Timing=1" is an unknown word.
  ASSERT_EQ(Read("// UseUTF8 = 1\n\n   \t\nFooBar = 7\nStartPtFailed = 3\nMinWordLen = 99999999999\n"
                 "NumPages = 9000000000\nMaxMatches = -5\nTiming = x\nTiming=1\nVeskInfo = 0 trailing\n" +
                 AllMessages()),
            0);
  EXPECT_EQ(s->UseUTF8, 0);
  EXPECT_EQ(s->MinWordLen, 0);  // does not fit 32 bits: left as it was
  // Too large for 32 bits, but the field is an int64_t and takes it whole.
  EXPECT_EQ(s->NumPages, 9000000000);
  EXPECT_EQ(s->MaxMatches, -5);
  EXPECT_EQ(s->Timing, 0);
  EXPECT_EQ(s->VeskInfo, 0);
}

TEST_F(SettingsReader, LinkBackURL) {
  ASSERT_EQ(Read("LinkBackURL = \"/find.html\"\n" + AllMessages()), 0);
  EXPECT_EQ(s->LinkBase, "/find.html");
  EXPECT_EQ(s->LinkSeparator, "?");
  ASSERT_EQ(Read(AllMessages()), 0);
  // Without a LinkBackURL line the value set by Read survives.
  EXPECT_EQ(s->LinkBase, "search.cgi");
  EXPECT_EQ(s->LinkSeparator, "?");
}

TEST_F(SettingsReader, CategoryNames) {
  // The messages come first because the block takes four lines. Placed after the two names, two
  // message lines would be read as categories and the count would fall short.
  ASSERT_EQ(Read(AllMessages() + "NumCats = 4\ncatnames =\n\tAlpha \r\n Beta\n"), 0);
  EXPECT_EQ(s->CatNames, (std::vector<std::string>{"Alpha", "Beta", "", ""}));
  // NumCats after the block: the names are not kept, the lines are noise.
  ASSERT_EQ(Read(AllMessages() + "catnames =\nAlpha\nNumCats = 2\n"), 0);
  // The size comes from the step at the end of the file, which brings the table up to NumCats with
  // empty names.
  EXPECT_EQ(s->CatNames, (std::vector<std::string>{"", ""}));
}

TEST_F(SettingsReader, AccentLists) {
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::string> accents;
    std::vector<std::string> normals;
  };
  // The normals end up as many as the accents: the fourth, "x", is dropped, and a missing one is
  // filled with "". With no accent line both lists are empty, even though the NormalChars line was
  // read. The cuts are 9 bytes for an accent and 4 for a normal.
  const Case cases[] = {
      {"three accents, four normals",
       "MapAccents = 1\nAccentChars = \"à\", \"é\", \"ö\"\nNormalChars = \"a\", \"e\", \"o\", \"x\"\n",
       {"à", "é", "ö"},
       {"a", "e", "o"}},
      {"blanks around '='", "MapAccents = 1\nAccentChars=\"à\"\nNormalChars   =    \"a\"\n", {"à"}, {"a"}},
      {"another line in place of the accents", "MapAccents = 1\nUseUTF8 = 1\nNormalChars = \"a\"\n", {}, {}},
      {"fewer normals", "MapAccents = 1\nAccentChars = \"à\", \"é\"\nNormalChars = \"a\"\n", {"à", "é"}, {"a", ""}},
      {"items cut",
       "MapAccents = 1\nAccentChars = \"abcdefghijk\"\nNormalChars = \"abcdef\"\n",
       {"abcdefghi"},
       {"abcd"}},
      {"MapAccents 0 reads no lists", "MapAccents = 0\nAccentChars = \"à\"\nNormalChars = \"a\"\n", {}, {}},
  };
  for (const Case& c : cases) {
    // The messages follow the lists, so code 0 also shows that no more than two lines were taken
    // after MapAccents.
    ASSERT_EQ(Read(c.lines + AllMessages()), 0) << c.what;
    EXPECT_EQ(s->AccentChars, c.accents) << c.what;
    EXPECT_EQ(s->NormalChars, c.normals) << c.what;
  }
  // The two lines after MapAccents 1 are taken whatever they hold.
  ASSERT_EQ(Read("MapAccents = 1\nUseUTF8 = 1\nMinWordLen = 3\n" + AllMessages()), 0);
  EXPECT_TRUE(s->AccentListRead);
  // Both settings stood in the places of the two lists, so they were consumed without being
  // applied.
  EXPECT_EQ(s->UseUTF8, 0);
  EXPECT_EQ(s->MinWordLen, 0);
}

TEST_F(SettingsReader, LongLinesAreReadInPieces) {
  // A line of more than 2047 bytes is read in pieces, each piece a line.
  std::string noise = "Noise " + std::string(2047 - 6, 'n');
  std::string version = "Version = \"" + std::string(3000, 'v') + "\"\n";
  // The noise is 6 + 2041 = 2047 bytes, exactly one piece, so "UseUTF8 = 1" starts the next piece
  // and is read as a setting. The Version line gives 11 bytes up to its quote and 2036 letters in
  // its first piece; the remaining letters form a line with an unknown key.
  ASSERT_EQ(Read(noise + "UseUTF8 = 1\n" + version + AllMessages()), 0);
  EXPECT_EQ(s->UseUTF8, 1);
  EXPECT_EQ(s->Version, std::string(1023, 'v'));  // unclosed in its piece, then cut
}

TEST(QuotedText, Items) {
  // The empty item is kept because it is closed, while the last one has no closing quote and is
  // dropped.
  EXPECT_EQ(ReadQuotedItems("\"a\", \"b\\\"\", \"\", \"c", 9), (std::vector<std::string>{"a", "b\"", ""}));
  std::string out;
  EXPECT_FALSE(ReadQuotedText("no quotes", out));
}

}  // namespace
