/*
 * Runs the file operations on real files in a temporary folder and uses the hooks to produce the
 * held and read-only files that Linux would not report. The fixture points OUTDIR at that folder,
 * records requested pauses instead of sleeping and captures log lines, so attempts, waits and
 * messages can be compared exactly. A test sets its hook after SetUp has emptied them and before
 * the call it is meant to influence.
 */
#include "engine/core/output_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"

namespace {

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfigForTest();
    SetConfigText(g_config.OUTDIR, folder_.path());
    // Empties all the hooks at once, so it has to come before the sleep hook is set.
    TestOutputFileHooks() = {};
    TestOutputFileHooks().sleep = [this](uint32_t ms) { sleeps_.push_back(ms); };
  }
  // The hooks are global while their lambdas refer to this fixture and to locals of a test, so
  // they must not outlive it.
  void TearDown() override { TestOutputFileHooks() = {}; }

  // Joins type and text, as in "8 Failed to ...", so that one comparison covers the type, wording
  // and order of the lines.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> out;
    for (const LoggedLine& l : log_.lines) out.push_back(std::to_string(l.type) + " " + l.text);
    return out;
  }

  TempFolder folder_;
  CapturingLog log_;
  std::vector<uint32_t> sleeps_;
};

TEST_F(OutputFilesTest, ReplaceWithoutFinalFileRenamesQuietly) {
  WriteFileBytes(folder_.File("a.tmp"), "new");
  ASSERT_TRUE(ReplaceOutputFile("a.tmp", "a.vdat"));
  EXPECT_EQ(ReadFileBytes(folder_.File("a.vdat")), "new");
  EXPECT_FALSE(FileExists(folder_.File("a.tmp").c_str()));
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(OutputFilesTest, ReplaceOverExistingFileIsOneRename) {
  WriteFileBytes(folder_.File("a.tmp"), "new");
  WriteFileBytes(folder_.File("a.vdat"), "old");
  // A reader that opened the old file keeps reading the old bytes.
  FILE* reader = fopen(folder_.File("a.vdat").c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(ReplaceOutputFile("a.tmp", "a.vdat"));
  // Three bytes are read into four, and the last one stays zero to end the string for
  // EXPECT_STREQ.
  char old[4] = {};
  EXPECT_EQ(fread(old, 1, 3, reader), 3u);
  fclose(reader);
  EXPECT_STREQ(old, "old");
  EXPECT_EQ(ReadFileBytes(folder_.File("a.vdat")), "new");
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(OutputFilesTest, HeldOpenTwiceThenReplacedLogsTheRetry) {
  WriteFileBytes(folder_.File("a.tmp"), "new");
  WriteFileBytes(folder_.File("a.vdat"), "old");
  int asked = 0;
  // Answers EBUSY to the first two questions and 0 to the third, which makes two logged waits
  // before the rename. The closing line of type 12 appears only because there was a wait.
  TestOutputFileHooks().releaseFinal = [&](const char*) { return ++asked <= 2 ? EBUSY : 0; };
  ASSERT_TRUE(ReplaceOutputFile("a.tmp", "a.vdat"));
  const std::string final = folder_.File("a.vdat");
  const std::vector<std::string> expected = {
      "8 Failed to delete existing file " + final + " (File may be held open by search engine - attempt 1 of 3)",
      "8 Failed to delete existing file " + final + " (File may be held open by search engine - attempt 2 of 3)",
      "12 Retry attempt was successful in overwriting existing file at " + final,
  };
  EXPECT_EQ(ErrorTexts(), expected);
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{500, 500}));
  EXPECT_EQ(ReadFileBytes(final), "new");
}

TEST_F(OutputFilesTest, ReplaceFailuresKeepBothFiles) {
  const std::string final = folder_.File("a.vdat");
  const struct {
    const char* name;
    int error;  // what the final file answers every time
    std::string message;
  } cases[] = {
      {"held open for good", EBUSY,
       "8 Failed to delete existing file " + final + " (File is held open by another application)"},
      {"read-only", EACCES, "8 Failed to delete existing file " + final + " (File is read-only)"},
      {"other error", EIO, "8 Failed to delete existing file " + final + " (Error: Input/output error)"},
  };
  for (const auto& c : cases) {
    // Log and files are set up anew for each case, so a message or content left by the case before
    // cannot satisfy the checks.
    log_.lines.clear();
    WriteFileBytes(folder_.File("a.tmp"), "new");
    WriteFileBytes(final, "old");
    TestOutputFileHooks().releaseFinal = [&](const char*) { return c.error; };
    EXPECT_FALSE(ReplaceOutputFile("a.tmp", "a.vdat")) << c.name;
    ASSERT_FALSE(log_.lines.empty()) << c.name;
    // Only the last line is compared, because the EBUSY case logs its three attempts before the
    // final message.
    EXPECT_EQ(ErrorTexts().back(), c.message) << c.name;
    EXPECT_EQ(ReadFileBytes(final), "old") << c.name;
    EXPECT_EQ(ReadFileBytes(folder_.File("a.tmp")), "new") << c.name;
  }
}

TEST_F(OutputFilesTest, MissingTemporaryFileKeepsTheOldFile) {
  WriteFileBytes(folder_.File("a.vdat"), "old");
  // The "%s" in the name must come out unchanged in the log, which shows that the finished text is
  // not used as a format again.
  EXPECT_FALSE(ReplaceOutputFile("a%s.tmp", "a.vdat"));
  EXPECT_EQ(ErrorTexts(),
            (std::vector<std::string>{"8 Failed to rename file from a%s.tmp to " + folder_.File("a.vdat")}));
  EXPECT_EQ(ReadFileBytes(folder_.File("a.vdat")), "old");
}

TEST_F(OutputFilesTest, RenameRetriesOnlyWhileTheFileIsHeld) {
  int calls = 0;
  // Fails twice and succeeds on the third call, so exactly two pauses are expected.
  TestOutputFileHooks().rename = [&](const char*, const char*) { return ++calls < 3 ? ETXTBSY : 0; };
  EXPECT_TRUE(RenameWithRetry("x", "y"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sleeps_, (std::vector<uint32_t>{83, 83}));

  calls = 0;
  sleeps_.clear();
  TestOutputFileHooks().rename = [&](const char*, const char*) {
    ++calls;
    return EBUSY;
  };
  EXPECT_FALSE(RenameWithRetry("x", "y"));
  EXPECT_EQ(calls, 7);  // the first try and 6 more

  // ENOENT is no sharing violation, so a second try would be wrong here.
  calls = 0;
  TestOutputFileHooks().rename = [&](const char*, const char*) {
    ++calls;
    return ENOENT;
  };
  EXPECT_FALSE(RenameWithRetry("x", "y"));
  EXPECT_EQ(calls, 1);
}

TEST_F(OutputFilesTest, OpenRetriesAndReportsTheFirstError) {
  WriteFileBytes(folder_.File("f.txt"), "abc");
  int calls = 0;
  TestOutputFileHooks().openFailure = [&](const char*) { return ++calls <= 2 ? EBUSY : 0; };
  int error = 0;
  FILE* f = OpenFileWithRetry(folder_.File("f.txt").c_str(), FileAccessRead, &error);
  ASSERT_NE(f, nullptr);
  fclose(f);
  // The stream is valid and the code is still EBUSY, since the first failure is what gets
  // reported.
  EXPECT_EQ(error, EBUSY);
  EXPECT_EQ(sleeps_.size(), 2u);

  // With the hook emptied the real open runs again and fails by itself. The two recorded pauses
  // are those of the first half.
  TestOutputFileHooks().openFailure = {};
  EXPECT_EQ(OpenFileWithRetry(folder_.File("none").c_str(), FileAccessRead, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(sleeps_.size(), 2u);  // a missing file is not retried
}

TEST_F(OutputFilesTest, FileSizeOrSkipSignal) {
  WriteFileBytes(folder_.File("f.txt"), "12345");
  EXPECT_EQ(GetFileSizeChecked(folder_.File("f.txt").c_str()), 5);

  const std::string missing = folder_.File("none");
  // The reason is global, so it is cleared to make sure that the value checked below comes from
  // this call.
  SetSkipReason(0);
  EXPECT_THROW(GetFileSizeChecked(missing.c_str()), SkipSignal);
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipUnreadable));
  EXPECT_EQ(ErrorTexts().back(), "8 Error: Could not open file: " + missing + " (Error: No such file or directory)");

  // The file exists and could be opened, so the locked-file message can only come from the
  // injected error. The hook fails the retries as well.
  TestOutputFileHooks().openFailure = [](const char*) { return EBUSY; };
  EXPECT_THROW(GetFileSizeChecked(folder_.File("f.txt").c_str()), SkipSignal);
  EXPECT_EQ(ErrorTexts().back(),
            "8 Error: File has been locked by external application. Could not open file: " + folder_.File("f.txt"));
}

TEST_F(OutputFilesTest, CopyIntoDataFileAppendsAndDeletesTheSource) {
  const std::string data = folder_.File("data.js");
  WriteFileBytes(data, "head;");
  // 10,000 bytes need three blocks. The markers sit on the last byte of the first block and on the
  // last byte of all, where a slip at a block edge or a lost tail would show.
  std::string big(10000, 'x');
  big[4095] = 'A';
  big[9999] = 'Z';
  WriteFileBytes(folder_.File("part"), big);
  // An empty source adds nothing to the data file but must still succeed and be deleted.
  WriteFileBytes(folder_.File("empty"), "");
  FILE* out = fopen(data.c_str(), "ab");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(CopyIntoDataFile(out, folder_.File("part").c_str()));
  EXPECT_TRUE(CopyIntoDataFile(out, folder_.File("empty").c_str()));
  // Closed before the data file is read back and compared.
  fclose(out);
  EXPECT_EQ(ReadFileBytes(data), "head;" + big);
  EXPECT_FALSE(FileExists(folder_.File("part").c_str()));
  EXPECT_FALSE(FileExists(folder_.File("empty").c_str()));
}

TEST_F(OutputFilesTest, CopyIntoDataFileKeepsTheSourceOnFailure) {
  WriteFileBytes(folder_.File("part"), "abc");
  // A stream open for reading only: the write fails.
  FILE* readOnly = fopen(folder_.File("part").c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  // The same file serves as source and destination through separate streams. The source itself
  // opens normally, so this covers a failure that comes later, after which the source must still
  // exist.
  EXPECT_FALSE(CopyIntoDataFile(readOnly, folder_.File("part").c_str()));
  fclose(readOnly);
  EXPECT_TRUE(FileExists(folder_.File("part").c_str()));

  // Nothing reaches stdout, because the missing source already ends the call.
  EXPECT_FALSE(CopyIntoDataFile(stdout, folder_.File("none").c_str()));
  EXPECT_EQ(ErrorTexts().back(),
            "8 Failed to create data file from " + folder_.File("none") + " (Error: No such file or directory)");
}

}  // namespace
