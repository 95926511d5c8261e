/*
 * Tests content detection from the rule list up to whole files. The rule test passes descriptions
 * straight to FileTypeFromDescription and needs no detector. The tests on files work inside a
 * PipelineRun, and DetectorRun prepares its globals so that set-up creates a detector from the
 * source tree's database. The last two tests cover a run without a detector and a database that
 * cannot be loaded.
 */
#include "engine/extract/content_type.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/engine_hooks.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/extract/pipeline_test_support.h"

namespace {

// A run with the detector made from the source tree's vesk.mg.
void DetectorRun(int64_t maxFileSize = 2 * 1024 * 1024) {
  static const std::string resources = std::string(VESK_SOURCE_DIR) + "/resources";
  SetConfigText(g_ProgramFolder, resources);
  // Set-up reaches the detector only through these hooks and only while SCAN_UNKNOWNEXTENSIONS is
  // on, so the hooks and the setting belong together.
  g_engineHooks.createContentDetector = CreateContentDetector;
  g_engineHooks.destroyContentDetector = DestroyContentDetector;
  g_config.SCAN_UNKNOWNEXTENSIONS = 1;
  g_config.MAXFILESIZE_LIMIT = maxFileSize;
}

TEST(ContentType, DescriptionRulesInOrder) {
  // Some rows guard the order or the spelling of the rules: the Mp3 row also contains " MPEG",
  // "Rich Text Format data" misses the " text" rule by its capital T, and the Office row without
  // "document" must not become Doc.
  const struct {
    const char* description;
    FileType type;
  } cases[] = {
      {"Audio file with ID3 version 2, MPEG ADTS, layer III, v1", FileType::Mp3},
      {"Zip archive data, at least v2.0 to extract", FileType::Zip},
      {"Microsoft Excel 2007+", FileType::Xls},
      {"Composite Document File V2 Document, Little Endian, Os: Windows, Microsoft Office Word", FileType::Doc},
      {"OLE 2 Compound Document", FileType::Doc},
      {"Microsoft Office Word without the word", FileType::Undetermined},
      {"PNG image data, 1 x 1", FileType::Image},
      {"PDF document, version 1.4", FileType::Pdf},
      {"RIFF (little-endian) data, AVI", FileType::Media},
      {"MPEG video: MPEG sequence", FileType::Media},
      {"WordPerfect document", FileType::Wpd},
      {"Macromedia Flash data (compressed), version 10", FileType::Swf},
      {"Rich Text Format data", FileType::Rtf},
      {"DjVu document, single page", FileType::Djvu},
      {"ELF shared object, executable", FileType::Binary},
      {"SQLite 3.x database", FileType::Binary},
      {"PC bitmap, Windows 3.x format", FileType::BinaryNameOnly},
      {"ASCII text", FileType::Text},
      {"JSON text data", FileType::Text},
      {"POSIX tar archive (GNU)", FileType::Undetermined},
      {"data", FileType::Undetermined},
  };
  for (const auto& c : cases) EXPECT_EQ(FileTypeFromDescription(c.description), c.type) << c.description;
}

TEST(ContentType, SamplesAreTypedByTheirBytes) {
  PipelineRun run([] { DetectorRun(); });
  ASSERT_NE(ContentDetector(), nullptr);
  const std::string folder = run.Run().PathOf("samples");
  // The single quotes keep paths with spaces whole in the shell; a path that itself contains a
  // single quote would break the command.
  const std::string make = "python3 '" + std::string(VESK_SOURCE_DIR) + "/tests/lib/make_samples.py' '" + folder + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // A docx file is a Zip container, so its bytes alone give Zip and not Doc.
  const struct {
    const char* name;
    FileType type;
  } cases[] = {
      {"pdf.bin", FileType::Pdf},    {"zip.bin", FileType::Zip},       {"docx.bin", FileType::Zip},
      {"gif.bin", FileType::Image},  {"jpeg.bin", FileType::Image},    {"png.bin", FileType::Image},
      {"tiff.bin", FileType::Image}, {"mp3.bin", FileType::Mp3},       {"avi.bin", FileType::Media},
      {"mpeg.bin", FileType::Media}, {"wpd.bin", FileType::Wpd},       {"fws.bin", FileType::Swf},
      {"cws.bin", FileType::Swf},    {"rtf.bin", FileType::Rtf},       {"djvu.bin", FileType::Djvu},
      {"elf.bin", FileType::Binary}, {"sqlite.bin", FileType::Binary}, {"bmp.bin", FileType::BinaryNameOnly},
      {"ascii.bin", FileType::Text}, {"utf8.bin", FileType::Text},     {"random.bin", FileType::Undetermined},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectFileType((folder + "/" + c.name).c_str(), nullptr), c.type) << c.name;
  }
  // With a null display name the message falls back to the path.
  EXPECT_TRUE(run.Log().HasText("Could not determine unknown file type " + folder + "/random.bin"));

  // A FIFO is not read (it would wait for a writer): unreadable.
  const std::string fifo = folder + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Cleared first, so that the reason checked below can only come from this call.
  SetSkipReason(0);
  EXPECT_EQ(DetectFileType(fifo.c_str(), "the pipe"), FileType::Unknown);
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipUnreadable));
}

// How much of a file is read shows in the secondary buffer's terminator.
size_t BytesRead(PipelineRun& run, size_t fileSize) {
  const std::string path = run.WriteFixture("size.dat", std::string(fileSize, 'a'));
  FitScanBuffer(g_secondaryScanBuffer, g_secondaryScanBuffer.size);
  // With 'x' everywhere and a file of nothing but 'a', the first zero byte is the terminator set
  // behind the bytes read, so strlen gives their number.
  std::memset(g_secondaryScanBuffer.data.get(), 'x', g_secondaryScanBuffer.size);
  DetectFileType(path.c_str(), nullptr);
  return std::strlen(g_secondaryScanBuffer.data.get());
}

TEST(ContentType, ReadsAtMostTheLimitAndTheBuffer) {
  {
    // The braces end this run before the next one is set up, since both work on the same global
    // configuration and scan buffer.
    PipelineRun run([] { DetectorRun(); });
    EXPECT_EQ(BytesRead(run, 100), 100u);
    // File size (1 MiB) and MAXFILESIZE_LIMIT (2 MiB) are both larger, so the default read size of
    // 262144 is the smallest of the three.
    EXPECT_EQ(BytesRead(run, 1024 * 1024), static_cast<size_t>(kDefaultMagicReadSize));
  }
  // A limit below the read size: the buffer holds MAXFILESIZE_LIMIT + 2.
  PipelineRun small([] { DetectorRun(1000); });
  // Here the smallest of 5000, 262144 and 1000 is MAXFILESIZE_LIMIT.
  EXPECT_EQ(BytesRead(small, 5000), 1000u);
}

TEST(ContentType, NoDetectorWithoutTheSetting) {
  PipelineRun run;
  EXPECT_EQ(ContentDetector(), nullptr);
  const std::string path = run.WriteFixture("t.dat", "plain words\n");
  // The same words would be Text with a detector; without one the result counts as -1 and no rule
  // is tried.
  EXPECT_EQ(DetectFileType(path.c_str(), nullptr), FileType::Undetermined);
}

TEST(ContentType, MissingDatabaseFailsTheSetUp) {
  EXPECT_THROW(MagicWrapper("/nonexistent/vesk.mg"), RunFailure);
  // EXPECT_THROW checks only the type of the exception, so a second attempt catches it to compare
  // the text. Should nothing be thrown, this block would pass silently, but the line above would
  // already have failed.
  try {
    MagicWrapper wrapper("/nonexistent/vesk.mg");
  } catch (const RunFailure& e) {
    EXPECT_STREQ(e.what(), "Error: Could not open .mg file for unknown file type analysis.");
  }
}

}  // namespace
