/*
 * Pins down the path functions with tables of inputs and exact results, most of them edge cases:
 * roots, trailing separators, dots in folder names and missing parts. The character-type locale is
 * set while the program's globals are initialised, before a test body runs, and the join test
 * stops at once if that failed.
 */
#include "engine/core/path_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The engine runs in the UTF-8 character-type locale; so do these tests.
const bool kUtf8Locale = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;

TEST(PathUtil, FileNameOfPath) {
  struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"a/b/c.txt", "c.txt"}, {"/abc", "abc"},      {"c:x", "x"},     {"/", "/"},
      {"a//", "a//"},         {"a/b/sub/", "sub/"}, {"d\\e\\f", "f"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(FileNameOfPath(c.path), c.name) << c.path;
  // The cast picks an overload; a bare nullptr would fit the const and the non-const form equally
  // well.
  EXPECT_EQ(FileNameOfPath(static_cast<const char*>(nullptr)), nullptr);
}

TEST(PathUtil, ExtensionOfPath) {
  // A dot in a folder name is forgotten at '\' or a blank but not at '/', which is why "a.b\c" has
  // no extension and "a.b/c" has ".b/c".
  struct {
    const char* path;
    const char* ext;
  } cases[] = {
      {"dir\\file.tar.gz", ".gz"}, {"a.b\\c", ""},    {"file.txt more", ""},
      {"a.b/c", ".b/c"},           {"x.pdf", ".pdf"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(ExtensionOfPath(c.path), c.ext) << c.path;
}

TEST(PathUtil, JoinPathParts) {
  ASSERT_TRUE(kUtf8Locale);
  // A null or empty name sends the folder straight to Canonical, which lets the later rows test it
  // alone. In the row with the share, the name replaces the folder and both ".." stop at
  // "\\srv\share\", leaving "\\srv\share\x".
  struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"c:\\site\\docs", "..\\img\\a.jpg", "c:\\site\\img\\a.jpg"},
      {"c:\\site\\docs", "\\img\\a.jpg", "c:\\img\\a.jpg"},
      {nullptr, ".\\a", "a"},
      {"c:\\site\\", "a.htm", "c:\\site\\a.htm"},
      {"c:\\site", "d:\\other\\x", "d:\\other\\x"},
      {"c:\\site", "\\\\srv\\share\\..\\..\\x", "\\\\srv\\share\\x"},
      {"\\\\srv\\share\\dir", "\\top", "\\\\srv\\share\\top"},
      {"c:\\a", "..\\..\\..\\b", "c:\\b"},
      {"\\caf\u00e9", "n\u00e9e", "\\caf\u00e9\\n\u00e9e"},
      // Canonical forms alone.
      {"\\a\\..\\..\\b", nullptr, "\\b"},
      {"c:", "", "c:\\"},
      {"a\\.\\b", nullptr, "a\\b"},
      {"..\\x", nullptr, "\\x"},
      {"a\\..\\x", nullptr, "\\x"},
      {"a..b", nullptr, "a..b"},
      {"a\\..b\\c", nullptr, "a\\..b\\c"},
      {"", nullptr, "\\"},
  };
  for (const auto& c : cases) {
    char out[kJoinPathSize];
    EXPECT_STREQ(JoinPathParts(out, c.folder, c.name), c.joined)
        << (c.folder ? c.folder : "(none)") << " + " << (c.name ? c.name : "(none)");
  }
}

TEST(PathUtil, JoinPathPartsFailures) {
  // Starts with text in it, so the next checks show that a failure empties the buffer.
  char out[kJoinPathSize] = "dirty";
  EXPECT_EQ(JoinPathParts(out, nullptr, nullptr), nullptr);
  EXPECT_STREQ(out, "");
  // 1023 characters pass the length check of a single part; adding "x" makes 1024, which leaves no
  // room for the terminator.
  std::string longFolder(1023, 'f');
  EXPECT_EQ(JoinPathParts(out, longFolder.c_str(), "x"), nullptr);
  // Longer than a single part may be, so this fails on decoding, before any joining.
  std::string tooLong(1100, 'g');
  EXPECT_EQ(JoinPathParts(out, tooLong.c_str(), nullptr), nullptr);
  // A relative folder has no root to cut to.
  EXPECT_EQ(JoinPathParts(out, "docs", "\\img"), nullptr);
}

TEST(PathUtil, MakeAndSplitPath) {
  char out[16];
  MakePath(out, sizeof out, nullptr, "/logs", "run", "log");
  EXPECT_STREQ(out, "/logs/run.log");
  // A capacity of 8 holds seven characters and the terminator, so the name is cut after its first
  // letter and the extension is lost.
  MakePath(out, 8, nullptr, "/logs", "run", "log");
  EXPECT_STREQ(out, "/logs/r");

  // A bare name has the folder ".", and a file directly under the root has "/". Only the last '.'
  // starts the extension, so "log.1.txt" gives ".txt".
  struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/data/log.txt", "/data", "log.txt", ".txt"},
      {"log", ".", "log", ""},
      {"/log.1.txt", "/", "log.1.txt", ".txt"},
  };
  for (const auto& c : cases) {
    std::string folder, name, ext;
    SplitPath(c.path, nullptr, &folder, &name, &ext);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(PathUtil, GetFileExtensionTable) {
  // The ".tar.gz" rows lie on both sides of the limit: the last dot is at 5 in "x.tar.gz", at 4 in
  // ".tar.gz" and at 3 in "tar.gz". "q?x=1.html" shows the modes apart: mode 0 sees only "q", mode
  // 2 the whole name.
  const struct {
    const char* name;
    int mode;
    const char* extension;
  } cases[] = {
      {"report.tar.gz", 0, ".tar.gz"},
      {"REPORT.TAR.GZ", 0, ".TAR.GZ"},
      {".tar.gz", 0, ".gz"},
      {"x.tar.gz", 0, ".tar.gz"},
      {"tar.gz", 0, ".gz"},  // fewer than five characters before ".gz"
      {"a.php?x=1.2", 0, ".php"},
      {"dir.d/file", 0, ""},
      {"dir.d\\file", 0, ""},
      {"page.html#top", 0, ""},
      {"noext", 0, ""},
      {"", 0, ""},
      {"/a/b.HTM", 0, ".HTM"},
      {"download.php;jsessionid=1", 0, ".php;jsessionid=1"},
      {"download.php;jsessionid=1", 1, ".php"},
      {"a.asp,v", 1, ".asp"},
      {"q?x=1.html", 2, ".html"},
      {"q?x=1.html", 0, ""},
      {"dir/a.b?c", 2, ".b?c"},
      {"dir.d/q?x", 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileExtension(c.name, c.mode), c.extension) << c.name << " " << c.mode;
  EXPECT_EQ(GetFileExtension(nullptr, 0), "");
}

}  // namespace
