/*
 * Checks the extension look-ups, the flag words and the precedence of configured records over the
 * built-in table. The first two tests use constant data only, while the last one changes the
 * shared g_config and therefore clears it before and after.
 */
#include "engine/core/file_types.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine_config.h"

namespace {

// Covers case folding, near misses such as ".htmlx", a missing dot ("pdf") and extensions listed
// twice, where the earlier row has to win.
TEST(FileTypes, BuiltinTableByExtension) {
  struct Case {
    const char* ext;
    FileType want;
  } cases[] = {
      {".HTML", FileType::HTML},       {".Html", FileType::HTML},      {".htmlx", FileType::Unknown},
      {"", FileType::Unknown},         {".pl", FileType::HTML},        {".chm", FileType::Archive},
      {".fla", FileType::Media},       {".tar.gz", FileType::Archive}, {".gz", FileType::Gz},
      {".vdat", FileType::Binary},     {".gid", FileType::Binary},     {".xml", FileType::Xml},
      {".docx", FileType::Office2007}, {".eml", FileType::Mbox},       {".java", FileType::Text},
      {".txt", FileType::Text},        {"pdf", FileType::Unknown},     {".pdf", FileType::Pdf},
  };
  // The streamed extension names the failing row, as one line checks them all.
  for (const auto& c : cases) EXPECT_EQ(GetFileTypeFromExtension(c.ext), c.want) << c.ext;
  EXPECT_EQ(GetFileTypeFromExtension(nullptr), FileType::Unknown);
}

// Samples codes on both sides of a change in the table, such as 3 and 4 or 27 and 28, which would
// show a shifted row. Codes 42 and -1 lie just outside the valid range.
TEST(FileTypes, FlagsMarkConvertedArchivesAndStores) {
  EXPECT_EQ(FileTypeFlagsOf(0), 0);
  EXPECT_EQ(FileTypeFlagsOf(3), 0);
  EXPECT_EQ(FileTypeFlagsOf(4), kFileTypeConverted);
  EXPECT_EQ(FileTypeFlagsOf(18), kFileTypeConverted | kFileTypeArchive);
  EXPECT_EQ(FileTypeFlagsOf(26), kFileTypeConverted | kFileTypeArchive);
  EXPECT_EQ(FileTypeFlagsOf(27), kFileTypeConverted | kFileTypeEmailStore);
  EXPECT_EQ(FileTypeFlagsOf(28), 0);
  EXPECT_EQ(FileTypeFlagsOf(33), kFileTypeAttachmentContainer);
  EXPECT_EQ(FileTypeFlagsOf(38), 0);
  EXPECT_EQ(FileTypeFlagsOf(42), 0);
  EXPECT_EQ(FileTypeFlagsOf(-1), 0);
}

TEST(FileTypes, ConfiguredRecordsTakePrecedence) {
  ClearEngineConfig();
  int i = AddExtension(".pdf", "pdf.gif");
  // Asserts rather than expects, because the index is used for an array access next.
  ASSERT_EQ(i, 0);
  g_config.EXTENSIONS[i].fileType = FileType::Text;
  EXPECT_EQ(GetConfiguredFileType(".PDF"), FileType::Text);
  EXPECT_EQ(GetFileTypeFromExtension(".pdf"), FileType::Pdf);
  EXPECT_EQ(GetConfiguredFileType(".doc"), FileType::Doc);
  EXPECT_EQ(GetConfiguredFileType(nullptr), FileType::Unknown);

  // Eight bytes hold "pdf.gif" and its terminator exactly, so this is the largest text that is not
  // cut.
  char field[8] = "old";
  GetExtensionImageURL(".doc", field, sizeof field);
  EXPECT_STREQ(field, "old");
  GetExtensionImageURL(".Pdf", field, sizeof field);
  EXPECT_STREQ(field, "pdf.gif");
  char tiny[4];
  GetExtensionImageURL(".pdf", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "pdf");
  ClearEngineConfig();
}

}  // namespace
