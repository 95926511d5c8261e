/*
 * Checks how a file is admitted, typed, read and indexed, first through the name tests alone and
 * then through ProcessFile on files written for each case. The name tests set the configuration
 * directly and read the answer together with SkipReason(). The later ones build a PipelineRun,
 * whose setup function lists extensions and options, and compare the tokens, log lines and page
 * fields left behind. Process turns the skip signal into a return value, so a row can expect
 * either a normal return or a skip reason. Much of the state is global, so a test sets or resets
 * what it depends on.
 */
#include "engine/extract/file_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/core/skip_signal.h"
#include "engine/core/threads.h"
#include "engine/extract/pipeline_test_support.h"
#include "engine/extract/robots_exclusions.h"

namespace {

TEST(FilePipelineTest, MatchSkipListTable) {
  ResetConfigForTest();
  SetConfigText(g_config.SKIPPAGES[0], "temp");
  SetConfigText(g_config.SKIPPAGES[1], "*.bak");
  SetConfigText(g_robotsExclusions[0], "/private/");
  const struct {
    const char* name;
    bool matches;
    uint32_t reason;
  } cases[] = {
      {"/site/temp/a.html", true, kSkipPageSkipList},
      {"/a/b.bak", true, kSkipPageSkipList},
      {"/a/b.bak.txt", false, 0},
      {"/site/Temp/a.html", false, 0},  // entries are case-sensitive
      {"http://x/private/a.html", true, kSkipRobotsTxt},
      {"/site/a.html", false, 0},
  };
  for (const auto& c : cases) {
    // Cleared first, so that a reason left by the previous row cannot pass for this one's.
    SetSkipReason(0);
    EXPECT_EQ(MatchSkipList(c.name), c.matches) << c.name;
    EXPECT_EQ(SkipReason(), c.reason) << c.name;
  }
  // The robots table is a global outside g_config. Its entry is emptied by hand, or names holding
  // "/private/" could still be turned away in later tests.
  g_robotsExclusions[0][0] = '\0';
}

// The extension name row combines both names: the folder is found in "/get?id=3" and the leading
// underscore in "_x.html", and together they get the file refused.
TEST(FilePipelineTest, AdmissionRules) {
  const struct {
    const char* name;
    std::function<void()> configure;
    const char* display;
    const char* extensionName;
    bool admitted;
    uint32_t reason;
  } cases[] = {
      {"underscore in a folder", {}, "/site/_draft.html", nullptr, false, kSkipUnderscore},
      {"underscore without a folder", {}, "_draft.html", nullptr, true, 0},
      {"underscore allowed", [] { g_config.SKIPUNDERSCORE = 0; }, "/site/_draft.html", nullptr, true, 0},
      {"extension name decides", {}, "/get?id=3", "_x.html", false, kSkipUnderscore},
      {"listed extension", {}, "/site/a.HTML", nullptr, true, 0},
      {"unlisted extension", {}, "/site/a.xyz", nullptr, false, kSkipExtensionList},
      {"unlisted allowed", [] { g_config.SCAN_UNKNOWNEXTENSIONS = 1; }, "/site/a.xyz", nullptr, true, 0},
      {"no extension", {}, "/site/readme", nullptr, false, kSkipExtensionList},
      {"no extension allowed", [] { g_config.SCAN_NOEXTENSION = 1; }, "/site/readme", nullptr, true, 0},
      {"skip list", [] { SetConfigText(g_config.SKIPPAGES[0], "/old/"); }, "/site/old/a.html", nullptr, false,
       kSkipPageSkipList},
  };
  for (const auto& c : cases) {
    // The settings are rebuilt for each row, so an option that one row switches on cannot admit a
    // name in the next.
    ResetConfigForTest();
    AddTestExtension(".html", FileType::HTML);
    if (c.configure) c.configure();
    SetSkipReason(0);
    // The extension comes from the extension name when there is one, as the caller of
    // CheckFileAdmission is expected to pass it.
    const std::string extension = GetFileExtension(c.extensionName ? c.extensionName : c.display, 0);
    EXPECT_EQ(CheckFileAdmission(c.display, c.extensionName, extension.c_str()), c.admitted) << c.name;
    EXPECT_EQ(SkipReason(), c.reason) << c.name;
  }
  ResetConfigForTest();
  EXPECT_EQ(FindConfiguredExtension(""), -1);
}

// For "mail.pst#Inbox:note.doc" the text after the last '#' is "Inbox:note.doc", and its part
// after the first ':' is "note.doc". With nested archives the last '#' counts, so
// a.zip#b.zip#c.html gives c.html.
TEST(FilePipelineTest, ArchiveMemberNameTable) {
  const struct {
    const char* display;
    const char* member;
  } cases[] = {
      {"/d/pack.zip#docs/a.txt", "docs/a.txt"}, {"/d/a.zip#b.zip#c.html", "c.html"},
      {"/d/pack.zip#", "/d/pack.zip#"},         {"/d/plain.html", "/d/plain.html"},
      {"mail.pst#Inbox:note.doc", "note.doc"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ArchiveMemberName(c.display), c.member) << c.display;
}

class FilePipelineRunTest : public ::testing::Test {
 protected:
  static void Configure() {
    AddTestExtension(".html", FileType::HTML);
    AddTestExtension(".txt", FileType::Text);
    AddTestExtension(".doc", FileType::Doc);
    AddTestExtension(".jpg", FileType::Image);
    AddTestExtension(".pdf", FileType::Pdf);
  }

  // Runs ProcessFile and answers the skip reason it threw with, or -1 when it
  // returned (result in *indexed).
  static int Process(const std::string& path, bool* indexed, FileType* type = nullptr, int64_t* date = nullptr) {
    // These locals stand in for the in-out arguments a test leaves out. Unknown makes ProcessFile
    // work out the type itself.
    FileType given = FileType::Unknown;
    int64_t when = 0;
    try {
      *indexed = ProcessFile(path.c_str(), date ? date : &when, type ? type : &given, nullptr, FileType::Unknown,
                             nullptr);
      return -1;
    } catch (SkipSignal) {
      // The signal is caught by its type alone, so the reason has to be read from SkipReason()
      // before another file changes it. As an int it leaves -1 free to mean a normal return.
      return static_cast<int>(SkipReason());
    }
  }
};

TEST_F(FilePipelineRunTest, HtmlFileEndToEnd) {
  PipelineRun run(Configure);
  const std::string html = PipelineFixture("page.html");
  const std::string path = run.WriteFixture("page.html", html);
  SetSkipReason(kSkipDuplicate);  // a stale reason from an earlier file
  bool indexed = false;
  FileType type = FileType::Unknown;
  int64_t date = 0;
  ASSERT_EQ(Process(path, &indexed, &type, &date), -1);
  EXPECT_TRUE(indexed);
  EXPECT_EQ(SkipReason(), 0u);
  EXPECT_EQ(type, FileType::HTML);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(date, static_cast<int64_t>(info.st_mtime));
  EXPECT_EQ(g_currentPage.fileSize, static_cast<int64_t>(html.size()));
  EXPECT_EQ(PipelineRun::Title(), "Garden Tools");
  EXPECT_EQ(PipelineRun::Description(), "Spades and rakes for every garden");
  EXPECT_EQ(PipelineRun::Keywords(), "");  // indexed and emptied by the page fields
  EXPECT_TRUE(run.Log().Has("Indexing " + path, 0));
  // The order is part of the result: IndexHTMLPage writes the body's words before IndexPageFields
  // adds the fields and the closing separator.
  EXPECT_EQ(run.Tokens(),
            "spades a strong spade lasts for years 43 1 "  // body
            "spades and rakes for every garden 1 "         // description
            "garden tools 1 "                              // title
            "spade 44 rake 1 0");                          // keywords, then the field separator
}

TEST_F(FilePipelineRunTest, TextFilesAfterTheirByteOrderMark) {
  const struct {
    const char* fixture;
    std::string tokens;
  } cases[] = {
      {"bom.txt", "hello bom 1 0"},
      {"utf16.txt", "grüße aus köln 1 0"},
  };
  for (const auto& c : cases) {
    // Each row gets its own run, so Tokens() holds the words of that one file.
    PipelineRun run([] {
      Configure();
      g_config.USE_UTF8 = 1;
    });
    const std::string path = run.WriteFixture(c.fixture, PipelineFixture(c.fixture));
    bool indexed = false;
    ASSERT_EQ(Process(path, &indexed), -1) << c.fixture;
    EXPECT_TRUE(indexed);
    EXPECT_EQ(run.Tokens(), c.tokens) << c.fixture;
  }
}

// zero.txt is four bytes long but begins with a NUL, so its text has no length and it is refused
// as empty, just like the file without bytes.
TEST_F(FilePipelineRunTest, UnreadableFilesThrowTheSkipSignal) {
  const struct {
    const char* name;
    std::string bytes;  // empty: no file at all
    int reason;
    const char* message;  // a logged line, with the path appended
  } cases[] = {
      {"missing.txt", "", kSkipUnreadable, "Error: Could not open file: "},
      {"empty.txt", std::string(), kSkipEmptyFile, nullptr},
      {"zero.txt", std::string("\0abc", 4), kSkipEmptyFile, nullptr},
      {"big.txt", std::string(65536, 'a'), kSkipMaxFileSize, "Maximum file size limit exceeded by "},
  };
  for (const auto& c : cases) {
    PipelineRun run(Configure);
    // The name decides whether a file is written, not the missing bytes: empty.txt has none
    // either, but it must exist to be refused as empty and not as unreadable.
    const std::string path = std::strcmp(c.name, "missing.txt") == 0 ? run.Run().PathOf(c.name)
                                                                     : run.WriteFixture(c.name, c.bytes);
    bool indexed = false;
    EXPECT_EQ(Process(path, &indexed), c.reason) << c.name;
    if (c.message != nullptr) {
      bool found = false;
      // Compares the start of the line, so text logged after the path does not matter.
      for (const LoggedLine& line : run.Log().lines) found = found || line.text.rfind(c.message + path, 0) == 0;
      EXPECT_TRUE(found) << c.name;
    }
  }
  PipelineRun run(Configure);
  bool indexed = false;
  // One byte less than big.txt. 65536 bytes are refused and 65535 accepted, which pins the limit
  // as exclusive.
  EXPECT_EQ(Process(run.WriteFixture("fits.txt", std::string(65535, 'a')), &indexed), -1);
  EXPECT_TRUE(indexed);
}

// The UTF-16 file has 2 + 800000 + 12 = 800014 bytes but becomes 1200006 bytes of UTF-8, so room
// for the file's own size is not enough. limit.txt is exactly kLimit bytes long and is therefore
// refused.
TEST_F(FilePipelineRunTest, LargeFilesGrowTheScanBuffersUpToTheLimit) {
  constexpr int64_t kLimit = 8 << 20;
  std::string utf16 = "\xFF\xFE";  // arrows: 2 bytes each in UTF-16, 3 in UTF-8
  for (int i = 0; i < 400000; ++i) utf16 += "\x92\x21";
  for (char c : std::string(" omega")) utf16 += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string bytes;
    int outcome;  // -1 indexed, else the skip reason
  } cases[] = {
      {"utf16.txt", utf16, -1},  // its text outgrows the primary buffer's start
      {"spaces.txt", std::string(3 << 20, ' ') + "omega", -1},
      {"limit.txt", std::string(kLimit - 5, ' ') + "omega", static_cast<int>(kSkipMaxFileSize)},
  };
  for (const auto& c : cases) {
    PipelineRun run([] {
      Configure();
      g_config.USE_UTF8 = 1;
      g_config.MAXFILESIZE_LIMIT = kLimit;
    });
    // Each run must begin at the starting size; otherwise space gained by an earlier row would
    // hide a failure to grow.
    EXPECT_EQ(g_primaryScanBuffer.committed, kScanBufferStart);
    bool indexed = false;
    EXPECT_EQ(Process(run.WriteFixture(c.name, c.bytes), &indexed), c.outcome) << c.name;
    if (c.outcome == -1) {
      // The arrows and spaces yield no words, and the one word stands at the very end, so finding
      // it shows that the text was read through to its last bytes.
      EXPECT_EQ(run.Tokens(), "omega 1 0") << c.name;
    }
  }
}

// A refusal is a normal return, not a throw, so Process answers -1 and the verdict is in indexed.
TEST_F(FilePipelineRunTest, RefusedFilesAnswerFalse) {
  PipelineRun run(Configure);
  bool indexed = true;
  EXPECT_EQ(Process(run.WriteFixture("_hidden.html", "x"), &indexed), -1);
  EXPECT_FALSE(indexed);
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipUnderscore));
  // Set back to true so that the false below has to come from this call.
  indexed = true;
  EXPECT_EQ(Process(run.WriteFixture("a.xyz", "x"), &indexed), -1);
  EXPECT_FALSE(indexed);
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipExtensionList));
}

TEST_F(FilePipelineRunTest, AmbiguousFilesWithoutExtension) {
  {
    PipelineRun run([] { g_config.SCAN_NOEXTENSION = 1; });
    // The literal is split because a hex escape takes every hex digit that follows: "\x05cd" would
    // be read as one character. The length 5 counts a, b, the control byte, c and d.
    const std::string path = run.WriteFixture("blob", std::string("ab\x05"
                                                                  "cd",
                                                                  5));
    bool indexed = false;
    ASSERT_EQ(Process(path, &indexed), -1);
    EXPECT_TRUE(indexed);
    EXPECT_TRUE(run.Log().Has("File type is ambiguous or cannot be determined. Treating as binary file: " + path, 9));
    EXPECT_TRUE(run.Log().Has("Indexing filename only for binary file " + path, 0));
    EXPECT_EQ(PipelineRun::Title(), "blob");
  }
  {
    PipelineRun run([] { g_config.SCAN_NOEXTENSION = 1; });
    // The same control byte comes first, but the head markup after it is enough for the file to be
    // read as a page and to get its title from there.
    const std::string path = run.WriteFixture("headed", "\x05<head><title>T</title></head>words");
    bool indexed = false;
    ASSERT_EQ(Process(path, &indexed), -1);
    EXPECT_EQ(PipelineRun::Title(), "T");
    EXPECT_FALSE(run.Log().Has("File type is ambiguous or cannot be determined. Treating as binary file: " + path, 9));
  }
}

TEST_F(FilePipelineRunTest, HeadCutIsRestoredInTheTextBuffer) {
  PipelineRun run(Configure);
  const std::string text = "x<meta http-equiv=\"Content-Type\" content=\"text/plain\"></head>tail";
  bool indexed = false;
  ASSERT_EQ(Process(run.WriteFixture("cut.txt", text), &indexed), -1);
  // Built from a C string, so a NUL left where the head was cut would make it shorter than the
  // file; the size check catches that before substr is used.
  const std::string buffer = g_primaryScanBuffer.data.get();
  ASSERT_EQ(buffer.size(), text.size());
  EXPECT_EQ(buffer.substr(buffer.size() - 11), "</head>tail");
}

// The files are runs of 'x', not real documents. A minimum image size of 4 means 4 * 1024 = 4096
// bytes: 3000 is too small and exactly 4096 passes. A failed Word conversion falls back to the
// name, while a failed PDF is skipped.
TEST_F(FilePipelineRunTest, BinaryPathFallbacks) {
  const struct {
    const char* name;
    size_t size;
    std::function<void()> configure;
    int reason;  // -1: indexed by name
  } cases[] = {
      {"~$report.doc", 162, {}, -1},
      {"report.doc", 4096, {}, -1},  // a failed Word conversion keeps the name
      {"small.jpg", 3000, [] { g_config.PLUGIN_IMG_MINFILESIZE = 4; }, kSkipImageTooSmall},
      {"exact.jpg", 4096, [] { g_config.PLUGIN_IMG_MINFILESIZE = 4; }, -1},
      {"paper.pdf", 100, {}, kSkipPluginFailed},
  };
  for (const auto& c : cases) {
    PipelineRun run([&] {
      Configure();
      if (c.configure) c.configure();
    });
    const std::string path = run.WriteFixture(c.name, std::string(c.size, 'x'));
    bool indexed = false;
    EXPECT_EQ(Process(path, &indexed), c.reason) << c.name;
    if (c.reason == -1) {
      EXPECT_TRUE(indexed);
      EXPECT_TRUE(run.Log().Has("Indexing filename only for " + path, 0)) << c.name;
      EXPECT_EQ(PipelineRun::Title(), c.name);
      EXPECT_EQ(g_currentPage.fileSize, static_cast<int64_t>(c.size));
    }
  }

  // A failed PDF with a side file is still indexed by its name.
  PipelineRun run([] {
    Configure();
    g_config.PLUGIN_DESCFILES.PDF = 1;
  });
  const std::string path = run.WriteFixture("paper.pdf", "%PDF");
  run.WriteFixture("paper.pdf.desc", "<title>Paper</title>");
  bool indexed = false;
  // Without the side file the same name ended in kSkipPluginFailed in the table above.
  EXPECT_EQ(Process(path, &indexed), -1);
  EXPECT_TRUE(run.Log().Has("Using .desc file found for " + path, 6));
}

TEST_F(FilePipelineRunTest, ConvertedTextStopsAtThePageLimit) {
  PipelineRun run([] { g_config.MAXPAGES_LIMIT = 2; });
  // The count already equals the limit of 2, so the next text must be refused and the run stopped.
  g_runStats.filesIndexed = 2;
  char* text = PipelineRun::Load("converted words");
  EXPECT_FALSE(IndexConvertedText(text, 15, "/d/a.doc", FileType::Doc, FileType::Doc));
  EXPECT_TRUE(StopFlag.load());
  EXPECT_TRUE(run.Log().Has("The maximum number of files to be indexed has been reached", 8));
  EXPECT_EQ(run.Tokens(), "");
  // Both flags outlive the call and are cleared by hand, so that the second half starts as a run
  // that has not been stopped.
  SetStopFlag(false);
  g_maxFilesReached = false;

  g_runStats.filesIndexed = 0;
  // A boost left from another page; the call is expected to set it back to 0.
  g_currentPage.pageBoost = 4;
  text = PipelineRun::Load("converted words");
  EXPECT_TRUE(IndexConvertedText(text, 15, "/d/a.doc", FileType::Doc, FileType::Doc));
  EXPECT_EQ(g_currentPage.pageBoost, 0);
  // There is no closing 0 as in the full runs, because the separator is written by
  // IndexPageFields, which is not part of this call.
  EXPECT_EQ(run.Tokens(), "converted words 1");
}

}  // namespace
