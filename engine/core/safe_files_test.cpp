/*
 * Tests the install path of an output: CreateStreamSafely makes the temporary and FinishFileSafely
 * renames it over the target. One case succeeds despite a link planted at the temporary name, the
 * other fails at the rename, and both check what is left on disk.
 */
#include "engine/core/safe_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/lib/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SafeFilesTest : public ::testing::Test {
 protected:
  TempFolder folder_{"vesk_safe_"};
  // Declared after folder_ because members are initialised in that order and this one takes its
  // path from it.
  const fs::path root_{folder_.path()};
};

// A new output: made beside its target, never through a link planted at the
// temporary name, and renamed over the target whole.
TEST_F(SafeFilesTest, AnOutputIsWrittenNewAndRenamedIntoPlace) {
  const fs::path target = root_ / "out.txt";
  const fs::path temporary = root_ / "out.txt.tmp";
  const fs::path victim = root_ / "victim";
  // The unnamed stream closes at the end of the statement, so the content is in the file before
  // the next step.
  std::ofstream(target) << "old";
  std::ofstream(victim) << "victim";
  fs::create_symlink(victim, temporary);
  FILE* out = CreateStreamSafely(temporary.string(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs("new", out);
  ASSERT_TRUE(FinishFileSafely(out, temporary.string(), target.string()));
  EXPECT_EQ(Read(target), "new");
  EXPECT_FALSE(fs::is_symlink(target));
  // Had the link been followed, "new" would have landed in this file.
  EXPECT_EQ(Read(victim), "victim");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(SafeFilesTest, AFailedInstallKeepsTheTargetAndRemovesTheTemporary) {
  // A folder at the target's name cannot be renamed over.
  const fs::path target = root_ / "taken";
  fs::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  const fs::path temporary = root_ / "taken.tmp";
  FILE* out = CreateStreamSafely(temporary.string(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs("new", out);
  EXPECT_FALSE(FinishFileSafely(out, temporary.string(), target.string()));
  EXPECT_TRUE(fs::is_directory(target));
  // The failed rename must leave the folder's content alone as well as the folder.
  EXPECT_EQ(Read(target / "inside"), "kept");
  EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
