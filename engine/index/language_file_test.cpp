/*
 * Feeds small language files to WriteLanguageStrings and checks the answer, the settings text and
 * the log. Read serves most tests: it writes the bytes to a temporary file, names it in VLANGFILE
 * and collects the output in memory, while AllNames and Utf16le build complete files in different
 * encodings. The configuration is global and keeps the last path after Read returns, which the
 * tests use to build the expected messages. Log types 8 and 9 are the errors and warnings of the
 * code under test.
 */
#include "engine/index/language_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/index/settings_writer.h"
#include "layout/message_names.h"

namespace {

struct Result {
  // The function answers 0 or 1, so -1 shows a result that was never set.
  int answer = -1;
  std::string settings;
};

// WriteLanguageStrings over a file of the given bytes, in the CGI form.
Result Read(const std::string& bytes, CapturingLog&) {
  TempFolder folder;
  ClearEngineConfig();
  g_config.OUTPUT = kOutputCgi;
  const std::string path = folder.File("test.vlang");
  WriteFileBytes(path, bytes);
  // The path holds a '/', so it is taken whole and the program folder plays no part.
  SetConfigText(g_config.VLANGFILE, path);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  Result r;
  r.answer = WriteLanguageStrings(out);
  // open_memstream settles buffer and size when the stream is closed, so they are read only after
  // fclose. The memory then has to be freed here.
  std::fclose(out);
  r.settings.assign(buffer, size);
  std::free(buffer);
  return r;
}

// The message texts end in a two-byte character, so a mistake in decoding changes the settings.
std::string AllNames(const std::string& lineEnd) {
  std::string text = "# comment line" + lineEnd;
  for (int i = 0; i < vesk::kMessageCount; ++i)
    text += std::string(vesk::kMessageNames[i]) + "=Text " + std::to_string(i) + " \xC3\xA9" + lineEnd;
  return text;
}

std::string Utf16le(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    if (c >= 0xC0) {  // the two-byte sequences of the fixture
      // For C3 A9, 3 << 6 | 0x29 gives E9, which goes out low byte first as E9 00.
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    }
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
  }
  return out;
}

TEST(LanguageFileTest, Utf16WithCrLfGivesTheSameSettingsAsUtf8) {
  CapturingLog log;
  const Result utf8 = Read(AllNames("\n"), log);
  const Result utf8Mark = Read("\xEF\xBB\xBF" + AllNames("\r\n"), log);
  const Result utf16 = Read(Utf16le(AllNames("\r\n")), log);
  EXPECT_EQ(utf8.answer, 1);
  EXPECT_EQ(utf16.answer, 1);
  EXPECT_EQ(utf8.settings, utf8Mark.settings);
  EXPECT_EQ(utf8.settings, utf16.settings);
  EXPECT_NE(utf8.settings.find("STR_FORM_SEARCHFOR = \"Text 0 \xC3\xA9\"\n"), std::string::npos);
  EXPECT_FALSE(log.HasText("Missing text in VLANG file selected (" + std::string(g_config.VLANGFILE) + ")"));
  // VLANGFILE names just the last file read, so the check above covers one file; this loop finds
  // errors from all three.
  for (const LoggedLine& l : log.lines) EXPECT_NE(l.type, 8u) << l.text;
}

TEST(LanguageFileTest, LineRules) {
  CapturingLog log;
  // In the last line, 590 letters and the 10 bytes of "STR_DIDYOU" fill the 600-byte piece
  // exactly.
  const Result r = Read(
      "STR_RESULTS=accepted\n"
      "STR_RESULT =space before the sign\n"
      "#STR_OR=commented\n"
      "lead text STR_OR=after other text\n"
      "STR_SECONDS\n"
      "STR_NOT_A_NAME=x\n"
      "no entry here\n"
      "x\n"
      "STR_MORETHAN=  kept spaces\n" +
          std::string(590, 'a') + "STR_DIDYOUMEAN=split\n",
      log);
  EXPECT_EQ(r.answer, 1);
  EXPECT_EQ(r.settings,
            "STR_RESULTS = \"accepted\"\n"
            "STR_OR = \"after other text\"\n"
            "STR_SECONDS = \"\"\n"
            "STR_MORETHAN = \"  kept spaces\"\n");
  EXPECT_TRUE(log.Has("Invalid text entry \"STR_RESULT \" in language file (" + std::string(g_config.VLANGFILE) + ")",
                      9));
  EXPECT_TRUE(log.HasText("Invalid text entry \"STR_NOT_A_NAME\" in language file (" + std::string(g_config.VLANGFILE) +
                          ")"));
  // The 600-byte piece ends inside the name: the second piece holds only
  // "MEAN=split", which is no entry.
  EXPECT_TRUE(log.HasText("Invalid text entry \"STR_DIDYOU\" in language file (" + std::string(g_config.VLANGFILE) +
                          ")"));
  EXPECT_TRUE(log.Has("Missing text in VLANG file selected (" + std::string(g_config.VLANGFILE) + ")", 8));
}

TEST(LanguageFileTest, LongTextsAreCut) {
  CapturingLog log;
  // The line is 557 bytes, under the 600-byte piece, so the 499-byte limit alone shortens the
  // text.
  const Result r = Read("STR_OR=" + std::string(550, 'z') + "\n", log);
  EXPECT_EQ(r.settings, "STR_OR = \"" + std::string(499, 'z') + "\"\n");
}

TEST(LanguageFileTest, ARepeatedNameCountsTwice) {
  CapturingLog log;
  std::string text;
  for (int i = 0; i < vesk::kMessageCount - 1; ++i) text += std::string(vesk::kMessageNames[i]) + "=t\n";
  // With 48 names before it, this line makes 49 accepted entries, which satisfies the completeness
  // check.
  text += "STR_OR=again\n";
  const Result r = Read(text, log);
  EXPECT_EQ(r.answer, 1);
  for (const LoggedLine& l : log.lines) EXPECT_EQ(l.text.find("Missing text"), std::string::npos) << l.text;
}

TEST(LanguageFileTest, MissingAndEmptyFiles) {
  CapturingLog log;
  ClearEngineConfig();
  SetConfigText(g_config.VLANGFILE, "/nonexistent/folder/none.vlang");
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  EXPECT_EQ(WriteLanguageStrings(out), 0);
  std::fclose(out);
  // A file that cannot be opened leaves the output untouched.
  EXPECT_EQ(size, 0u);
  std::free(buffer);
  EXPECT_TRUE(log.Has("Could not open language file: /nonexistent/folder/none.vlang", 8));

  const Result empty = Read("", log);
  EXPECT_EQ(empty.answer, 0);
  EXPECT_TRUE(log.Has("Could not parse language file: " + std::string(g_config.VLANGFILE), 8));
}

TEST(LanguageFileTest, TheShippedEnglishFileIsComplete) {
  CapturingLog log;
  const Result r = Read(ReadFileBytes(std::string(VESK_SOURCE_DIR) + "/resources/lang/English.vlang"), log);
  EXPECT_EQ(r.answer, 1);
  size_t lines = 0;
  // Each setting ends in one line feed, so counting them counts the settings.
  for (char c : r.settings) lines += c == '\n';
  EXPECT_EQ(lines, 49u);
  for (const LoggedLine& l : log.lines) EXPECT_NE(l.type, 8u) << l.text;
  for (const LoggedLine& l : log.lines) EXPECT_NE(l.type, 9u) << l.text;
}

TEST(LanguageFileTest, PathInTheProgramFolder) {
  ClearEngineConfig();
  SetConfigText(g_ProgramFolder, "/opt/vesk");
  SetConfigText(g_config.VLANGFILE, "German.vlang");
  EXPECT_EQ(LanguageFilePath(), "/opt/vesk/lang/German.vlang");
  SetConfigText(g_config.VLANGFILE, "/srv/my.vlang");
  EXPECT_EQ(LanguageFilePath(), "/srv/my.vlang");
}

}  // namespace
