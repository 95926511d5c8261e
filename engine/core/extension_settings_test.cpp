/*
 * Checks the extension table and converter settings through their effect on g_config, and the
 * saved form through the bytes ConfigWriter collects. Some tests call the parser directly on a
 * reset configuration, others pass a whole configuration text to LoadBody. A CONTEXTSIZE line
 * placed after a block or password shows that the reader consumed just the right lines before it.
 */
#include "engine/core/extension_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/password_scramble.h"

namespace {

// Covers the type chosen by number or by extension and the comma's double role: it ends the
// extension in ".doc,icons/doc.gif" but belongs to the URL in ".doc|a,b.gif". Codes 99 and -1 are
// outside the type table, so the extension decides: .xyz stays Unknown and .pdf becomes Pdf.
TEST(ExtensionLines, ParsedByTheirTokens) {
  struct Case {
    const char* line;
    bool added;
    FileType type;
    const char* imageUrl;
  } cases[] = {
      {".pdf|FILETYPE:5|IMGURL:pdf.gif", true, FileType::Pdf, "pdf.gif"},
      {".txt", true, FileType::Text, ""},
      {".htm|FILETYPE:1", true, FileType::Text, ""},
      {".doc,icons/doc.gif", true, FileType::Doc, "icons/doc.gif"},
      {".doc|a,b.gif", true, FileType::Doc, "a,b.gif"},
      {".xyz|FILETYPE:99", true, FileType::Unknown, ""},
      {".pdf|FILETYPE:-1", true, FileType::Pdf, ""},
      {"pdf|FILETYPE:5", false, FileType::Unknown, ""},
      {".", false, FileType::Unknown, ""},
      {"", false, FileType::Unknown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ResetConfigForTest();
    // Ignored lines answer true as well; only the record count tells whether a line was added.
    EXPECT_TRUE(ParseExtensionLine(c.line));
    ASSERT_EQ(g_config.EXTENSIONS_COUNT, c.added ? 1 : 0);
    if (!c.added) continue;
    EXPECT_EQ(g_config.EXTENSIONS[0].fileType, c.type);
    EXPECT_STREQ(g_config.EXTENSIONS[0].imageUrl, c.imageUrl);
  }

  // The dot and 256 letters make 257 bytes, one over kExtensionLen, so the line is ignored and not
  // cut.
  std::string longExt = "." + std::string(256, 'x');
  ResetConfigForTest();
  ParseExtensionLine(longExt);
  EXPECT_EQ(g_config.EXTENSIONS_COUNT, 0);
}

TEST(ExtensionLines, ThumbnailOptionsAndWriteBack) {
  ResetConfigForTest();
  ASSERT_TRUE(
      ParseExtensionLine(".jpg|FILETYPE:12|USETHUMBS|THUMBSEXT:.png|THUMBSPATH:thumbs\\small|THUMBSPREFIX:t_|"
                         "THUMBSPOSTFIX:_s|IMGURL:i.gif"));
  const ExtensionRecord& rec = g_config.EXTENSIONS[0];
  EXPECT_EQ(rec.useThumbs, 1);
  EXPECT_STREQ(rec.thumbsExt, ".png");
  EXPECT_STREQ(rec.thumbsPath, "thumbs/small");
  EXPECT_STREQ(rec.thumbsPrefix, "t_");
  EXPECT_STREQ(rec.thumbsPostfix, "_s");
  EXPECT_STREQ(rec.imageUrl, "i.gif");
  ConfigWriter out;
  SaveExtensionBlock(out);
  // The options come back in the writer's fixed order, not the input's: IMGURL moves from last
  // place to directly after FILETYPE. The thumbnail path keeps its converted slash.
  EXPECT_EQ(out.bytes(),
            "#EXTENSIONS_START\r\n"
            ".jpg|FILETYPE:12|IMGURL:i.gif|USETHUMBS|THUMBSEXT:.png|THUMBSPATH:thumbs/small|THUMBSPREFIX:t_|"
            "THUMBSPOSTFIX:_s\r\n#EXTENSIONS_END\r\n");
}

TEST(ExtensionLines, TableHoldsAHundred) {
  std::string body = "#EXTENSIONS_START\n";
  // Gives .e0 to .e100, one record more than fits. Reading stops after .e99, so .e100 and the end
  // marker are left for the general reader, which must pass over them to reach CONTEXTSIZE.
  for (int i = 0; i < 101; ++i) body += ".e" + std::to_string(i) + "\n";
  body += "#EXTENSIONS_END\n#CONTEXTSIZE:5\n";
  ASSERT_TRUE(LoadBody(body));
  EXPECT_EQ(g_config.EXTENSIONS_COUNT, 100);
  EXPECT_STREQ(g_config.EXTENSIONS[99].extension, ".e99");
  EXPECT_EQ(g_config.CONTEXTSIZE, 5);
  EXPECT_EQ(AddExtension(".more", nullptr), -1);
}

TEST(ExtensionSettings, DisableExtensionClearsTheConverterFlag) {
  ResetConfigForTest();
  // The flag has to be set first, or the check for 0 would pass without any clearing.
  ConverterAvailable[ToInt(FileType::Pdf)] = 1;
  DisableExtension(".pdf", FileType::Pdf);
  EXPECT_EQ(ConverterAvailable[ToInt(FileType::Pdf)], 0);
  EXPECT_EQ(g_config.DISABLED_EXTENSIONS_COUNT, 1);
  EXPECT_STREQ(g_config.DISABLED_EXTENSIONS[0], ".pdf");
  DisableExtension(".x", static_cast<FileType>(41));  // no flag for 41, nothing overrun
  EXPECT_EQ(g_config.DISABLED_EXTENSIONS_COUNT, 2);
}

TEST(PluginSettings, SwitchWordsAndOlderNames) {
  // The second line has the same key and no words, so it must clear both switches set by the
  // first.
  ASSERT_TRUE(LoadBody("#PLUGIN_DESCFILES:PDF|ZIP|\n#PLUGIN_DESCFILES:"));
  EXPECT_EQ(g_config.PLUGIN_DESCFILES.PDF, 0);
  EXPECT_EQ(g_config.PLUGIN_DESCFILES.ZIP, 0);

  ASSERT_TRUE(LoadBody("#PLUGIN_USEMETA:pdf|office\n#PLUGIN_USETECHNICAL:image\n#PLUGIN_TEXTONLY:OFFICE"));
  EXPECT_EQ(g_config.PLUGIN_USEMETA.PDF, 1);
  EXPECT_EQ(g_config.PLUGIN_USEMETA.OFFICE, 1);
  EXPECT_EQ(g_config.PLUGIN_USEMETA.DOC, 0);
  EXPECT_EQ(g_config.PLUGIN_USETECHNICAL.IMAGE, 1);
  EXPECT_EQ(g_config.PLUGIN_TEXTONLY.OFFICE, 1);

  // Words match as substrings, so DOCX contains DOC and sets it.
  ASSERT_TRUE(LoadBody("#PLUGIN_USEMETA:DOCX\n"));
  EXPECT_EQ(g_config.PLUGIN_USEMETA.DOC, 1);

  // The older key turns on its eight types on top of the earlier line: IMAGE and OFFICE stay on,
  // and MP3, which neither line names, stays off.
  ASSERT_TRUE(LoadBody("#PLUGIN_USEMETA:IMAGE|OFFICE\n#USE-PLUGINMETA:1\n#USE-DESCFILES:1\n"));
  const PluginTypeSwitches& m = g_config.PLUGIN_USEMETA;
  for (uint8_t on : {m.PDF, m.DOC, m.XLS, m.PPT, m.WPD, m.SWF, m.RTF, m.DJVU}) EXPECT_EQ(on, 1);
  EXPECT_EQ(m.IMAGE, 1);
  EXPECT_EQ(m.OFFICE, 1);
  EXPECT_EQ(m.MP3, 0);
  EXPECT_EQ(g_config.PLUGIN_DESCFILES.DJVU, 1);
  EXPECT_EQ(g_config.PLUGIN_DESCFILES.ZIP, 0);

  // Also covers the limits on numbers: a highlight value other than 1 becomes 0, and the negative
  // file size becomes 0.
  ASSERT_TRUE(
      LoadBody("#PDFTOTEXT_METHOD:2\n#PLUGIN_PDF_HIGHLIGHT:2\n#PLUGIN_IMG_MINFILESIZE:-4\n#PLUGIN_ZIP_EXTRACT:3"));
  EXPECT_EQ(g_config.PLUGIN_PDF_METHOD, 2);
  EXPECT_EQ(g_config.PLUGIN_PDF_HIGHLIGHT, 0);
  EXPECT_EQ(g_config.PLUGIN_IMG_MINFILESIZE, 0);
  EXPECT_EQ(g_config.PLUGIN_ZIP_EXTRACT, 3);
}

TEST(PluginSettings, PdfPassword) {
  // 40 bytes: every one is kept.
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ!\"$%&/()=?";
  ASSERT_EQ(forty.size(), 40u);
  // CONTEXTSIZE arrives only if exactly one line was taken as the password.
  ASSERT_TRUE(LoadBody("#PLUGIN_PDF_USEPASSWORD:1\n" + ScramblePassword(forty, false) + "\n#CONTEXTSIZE:4"));
  EXPECT_EQ(g_config.PLUGIN_PDF_USEPASSWORD, 1);
  EXPECT_EQ(std::string(g_config.PLUGIN_PDF_PASSWORD), forty);
  EXPECT_EQ(g_config.CONTEXTSIZE, 4);

  // A longer line is cut to 40 bytes; a CR LF line end loses no byte.
  ASSERT_TRUE(LoadBody("#USE-PLUGINPW:1\r\n" + ScramblePassword(forty + "extra", false) + "\r\n"));
  EXPECT_EQ(std::string(g_config.PLUGIN_PDF_PASSWORD), forty);

  // The switch on with an empty password is not written, so it reads back off.
  ResetConfigForTest();
  g_config.PLUGIN_PDF_USEPASSWORD = 1;
  ConfigWriter out;
  SavePluginSettings(out);
  EXPECT_EQ(out.bytes().find("USEPASSWORD"), std::string::npos);
  // Loading the saved bytes shows that leaving out the key gives a consistent state: no line is
  // mistaken for a password.
  ASSERT_TRUE(LoadBody(out.bytes()));
  EXPECT_EQ(g_config.PLUGIN_PDF_USEPASSWORD, 0);

  // With the switch at 0 the next line is an ordinary key and must not be consumed as a password.
  ASSERT_TRUE(LoadBody("#PLUGIN_PDF_USEPASSWORD:0\n#CONTEXTSIZE:6"));
  EXPECT_EQ(g_config.PLUGIN_PDF_USEPASSWORD, 0);
  EXPECT_EQ(g_config.CONTEXTSIZE, 6);
}

TEST(ConfigLines, RawLinesKeepTheirLineFeed) {
  TempFolder tmp;
  std::string path = tmp.File("raw.txt");
  WriteFileBytes(path, "ab\r\ncdefgh\nlast");
  // Binary mode keeps the CR on platforms whose text mode would translate line ends.
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Five bytes hold four characters and the terminator. "ab\r\n" just fits, "cdefgh\n" needs two
  // reads, and "last" ends at the end of the file without a line feed; only the read after it
  // gives null.
  char buf[5];
  ASSERT_NE(ReadConfigLine(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "ab\r\n");
  ASSERT_NE(ReadConfigLine(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "cdef");
  ASSERT_NE(ReadConfigLine(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "gh\n");
  ASSERT_NE(ReadConfigLine(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(ReadConfigLine(buf, sizeof buf, f), nullptr);
  fclose(f);
}

}  // namespace
