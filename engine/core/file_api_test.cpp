/*
 * Runs the file layer against real files in a temporary folder. The fixture writes and reads files
 * with plain stdio, so a fault in the layer cannot hide itself, while Lines and List drive
 * ReadTextLine and the find calls to their ends and return the results as vectors. The tests cover
 * opening, listing, line reading in bytes and UTF-16, copying, locking and offsets beyond 32 bits,
 * with FIFOs, missing paths and over-long names among the inputs.
 */
#include "engine/core/file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/lib/temp_folder.h"

namespace {

class FileApiTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.File(name); }
  // Returns void because ASSERT_NE leaves the function with a bare return.
  void Write(const std::string& name, const std::string& bytes) const {
    FILE* f = fopen(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string Read(const std::string& name) const {
    FILE* f = fopen(Path(name).c_str(), "rb");
    // A marker text keeps a missing file apart from an empty one, which gives "".
    if (f == nullptr) return "<missing>";
    std::string s;
    // c is an int so that a 0xFF byte differs from EOF.
    for (int c; (c = getc(f)) != EOF;) s += static_cast<char>(c);
    fclose(f);
    return s;
  }
  std::vector<std::string> Lines(const std::string& name, size_t size, bool utf16) const {
    std::string p = Path(name);
    FILE* f = fopen(p.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::vector<std::string> lines;
    // ReadTextLine may store size bytes and then the terminator, hence one more.
    std::vector<char> buf(size + 1);
    while (ReadTextLine(buf.data(), size, f, utf16) != nullptr) lines.emplace_back(buf.data());
    fclose(f);
    return lines;
  }
  // Lists dir/* as "name:attributes" entries.
  std::vector<std::string> List(const std::string& folder) const {
    std::vector<std::string> out;
    FindEntry e;
    std::string pattern = folder + "/*";
    FindHandle h = g_fileApi.FindFirst(pattern.c_str(), &e);
    if (h == InvalidFindHandle()) return out;
    do {
      out.push_back(std::string(e.name) + ":" + std::to_string(e.attributes));
    } while (g_fileApi.FindNext(h, &e));
    // A finished listing must keep answering false, not only the first time.
    EXPECT_FALSE(g_fileApi.FindNext(h, &e));
    EXPECT_EQ(g_fileApi.FindClose(h), 0);
    return out;
  }

  // Must stay above dir_, which is initialised from it; members are initialised in the order of
  // their declaration.
  TempFolder folder_{"vesk_file_api_"};
  const std::string& dir_ = folder_.path();
};

TEST_F(FileApiTest, OpenTakesOneAccessFlagAndTurnsBackslashes) {
  Write("a.txt", "old contents");
  std::string p = Path("a.txt");
  // Both flags together equal neither constant, so Open refuses them, as it refuses 0.
  EXPECT_EQ(g_fileApi.Open(p.c_str(), FileAccessRead | FileAccessWrite), nullptr);
  EXPECT_EQ(g_fileApi.Open(p.c_str(), 0), nullptr);

  std::string back = p;
  for (char& c : back) c = c == '/' ? '\\' : c;
  FILE* f = g_fileApi.Open(back.c_str(), FileAccessRead);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(g_fileApi.GetSize(f), 12);
  char buf[32];
  // Starts at a wrong value to prove that Read overwrites it.
  size_t got = 99;
  EXPECT_TRUE(g_fileApi.Read(f, buf, 3, &got));
  EXPECT_EQ(got, 3u);
  // Two bytes before the end of the 12 in "old contents" leaves "ts".
  EXPECT_EQ(g_fileApi.Seek(f, -2, nullptr, 2), 0);
  EXPECT_TRUE(g_fileApi.Read(f, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "ts");
  EXPECT_EQ(g_fileApi.Seek(f, 4, nullptr, 7), 0);  // unknown origin: from the start
  EXPECT_TRUE(g_fileApi.Read(f, buf, 3, &got));
  EXPECT_EQ(std::string(buf, got), "con");
  g_fileApi.Close(f);
  EXPECT_EQ(back.find('/'), std::string::npos) << "the caller's path stays as written";

  // Opening for writing and closing at once must leave an empty file, with the old contents gone.
  f = g_fileApi.Open(p.c_str(), FileAccessWrite);
  ASSERT_NE(f, nullptr);
  g_fileApi.Close(f);
  EXPECT_EQ(Read("a.txt"), "");
}

TEST_F(FileApiTest, ReadingRefusesFifosAndFolders) {
  std::string fifo = Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No process has the write end open, so a plain blocking open would hang the test here.
  EXPECT_EQ(g_fileApi.Open(fifo.c_str(), FileAccessRead), nullptr);
  EXPECT_EQ(g_fileApi.Open(dir_.c_str(), FileAccessRead), nullptr);
  // A folder can be opened read-only, so the refusal comes from the fstat check, which reports
  // EISDIR.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(g_fileApi.Exists(fifo.c_str()));
  EXPECT_FALSE(CopyFileTo(fifo.c_str(), Path("copy").c_str()));
  // The copy turned down its source before creating the target.
  EXPECT_EQ(Read("copy"), "<missing>");
}

TEST_F(FileApiTest, ExistsIsFalseOnlyForMissingPaths) {
  Write("secret", "x");
  // Existence needs search permission on the folder, not read permission on the file, so mode 0
  // changes nothing.
  chmod(Path("secret").c_str(), 0);
  EXPECT_TRUE(g_fileApi.Exists(Path("secret").c_str()));
  EXPECT_TRUE(FileExists(dir_.c_str()));
  EXPECT_FALSE(FileExists(Path("missing").c_str()));
  EXPECT_TRUE(g_fileApi.IsFolder(dir_.c_str()));
  EXPECT_FALSE(g_fileApi.IsFolder(Path("secret").c_str()));
  // 1,048 letters leave no room for the terminator in the working copy, so the path is one byte
  // too long.
  std::string tooLong(kFileApiPathSize, 'a');
  EXPECT_EQ(g_fileApi.Open(tooLong.c_str(), FileAccessRead), nullptr);
  EXPECT_FALSE(FileExists(tooLong.c_str()));
}

TEST_F(FileApiTest, ListingIsSortedHidesDotNamesAndMarksFolders) {
  // "." and ".." are in the folder but do not match "*", so nothing is listed and FindFirst gives
  // the invalid handle.
  EXPECT_TRUE(List(dir_).empty());
  Write("b.txt", "");
  Write("a.txt", "");
  Write(".hidden", "");
  Write("B.txt", "");
  mkdir(Path("sub").c_str(), 0700);
  // Byte order puts 'B' (0x42) before 'a' (0x61). The folder shows 16, its attribute, and its '/'
  // mark is gone.
  EXPECT_EQ(List(dir_), (std::vector<std::string>{"B.txt:0", "a.txt:0", "b.txt:0", "sub:16"}));
  EXPECT_TRUE(List(Path("missing")).empty());
  FindEntry e;
  EXPECT_FALSE(g_fileApi.FindNext(nullptr, &e));
  EXPECT_EQ(g_fileApi.FindClose(nullptr), 0);
}

TEST_F(FileApiTest, ListingTakesTheFolderLiterally) {
  // Pattern characters in the folder's own name must not be read as a pattern.
  std::string odd = Path("a[1]*?");
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  std::string f = odd + "/x:y.txt";
  fclose(fopen(f.c_str(), "wb"));
  EXPECT_EQ(List(odd), (std::vector<std::string>{"x:y.txt:0"}));
  // A decoy: read as a pattern, "a[1]" would match "a1" and list "wrong" instead of "right".
  mkdir(Path("a1").c_str(), 0700);
  fclose(fopen(Path("a1/wrong").c_str(), "wb"));
  std::string bracket = Path("a[1]");
  mkdir(bracket.c_str(), 0700);
  fclose(fopen((bracket + "/right").c_str(), "wb"));
  EXPECT_EQ(List(bracket), (std::vector<std::string>{"right:0"}));
}

TEST_F(FileApiTest, ReadTextLineEndsLinesAtLf) {
  // The last LF of "\n\nx\n" ends "x" and adds no empty line after it, and an empty file gives no
  // lines at all.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"", {}},
      {"\n\nx\n", {"", "", "x"}},
      {"a\rb\n", {"ab"}},  // a lone CR is dropped and ends nothing
  };
  for (const Case& c : cases) {
    Write("t", c.bytes);
    EXPECT_EQ(Lines("t", 600, false), c.lines) << c.bytes;
  }
}

TEST_F(FileApiTest, ReadTextLineSplitsLongLinesWithoutLosingBytes) {
  Write("t", "abcdefg\nhij\r\nklm\n");
  // With room for 3, 'd' and 'g' are put back and start the next parts. "hij" fills the buffer
  // exactly, and its CR and LF are still consumed, so no empty line follows.
  EXPECT_EQ(Lines("t", 3, false), (std::vector<std::string>{"abc", "def", "g", "hij", "klm"}));
}

TEST_F(FileApiTest, ReadTextLineConvertsUtf16) {
  OpenUtf16Converter();
  // Writes each unit low byte first, whatever the byte order of the machine.
  auto units = [](std::u16string s) {
    std::string b;
    for (char16_t u : s) {
      b += static_cast<char>(u & 0xFF);
      b += static_cast<char>(u >> 8);
    }
    return b;
  };
  Write("u", units(u"ab\r\nc"));
  EXPECT_EQ(Lines("u", 600, true), (std::vector<std::string>{"ab", "c"}));
  // Each part of a long line stays within the buffer in its UTF-8 form:
  // three two-byte letters, a four-byte pair and a three-byte sign.
  Write("u", units(u"\u00e9\u00e9\u00e9\U0001F600\u20ac\n"));
  // With room for 4, two letters of 2 bytes fill the first part. The third letter plus the pair
  // would need 6, so the pair moves on and fills a part alone; the sign, at 3 bytes, comes last.
  EXPECT_EQ(Lines("u", 4, true), (std::vector<std::string>{"\u00e9\u00e9", "\u00e9", "\U0001F600", "\u20ac"}));
  CloseUtf16Converter();
  // Without the shared converter a line still converts.
  Write("u", units(u"x\u00e9") + "\x01");
  // The single byte after the last unit is half a unit: it ends the line and adds nothing to it.
  EXPECT_EQ(Lines("u", 600, true), (std::vector<std::string>{"x\u00e9"}));
}

TEST_F(FileApiTest, CopyReplacesTheTarget) {
  // Larger than the 8,192-byte copy block, so the loop runs for two full blocks and a rest of
  // 3,616 bytes.
  Write("src", std::string(20000, 'q'));
  Write("dst", "old");
  EXPECT_TRUE(CopyFileTo(Path("src").c_str(), Path("dst").c_str()));
  EXPECT_EQ(Read("dst"), std::string(20000, 'q'));
  EXPECT_FALSE(CopyFileTo(Path("none").c_str(), Path("dst").c_str()));
  // The failed copy never reached its target, which keeps its 20,000 bytes.
  EXPECT_EQ(Read("dst").size(), 20000u);
  // Copying a file onto itself keeps it.
  EXPECT_TRUE(CopyFileTo(Path("src").c_str(), Path("src").c_str()));
  EXPECT_EQ(Read("src").size(), 20000u);
  // O_CREAT makes the file but not the folders above it.
  EXPECT_FALSE(CopyFileTo(Path("src").c_str(), Path("no/such/dir").c_str()));
}

TEST_F(FileApiTest, CopyReportsWriteErrors) {
  // Writes to this device fail as if the disk were full. Systems without it skip the test; only
  // the false answer is checked.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Write("src", "data");
  EXPECT_FALSE(CopyFileTo(Path("src").c_str(), "/dev/full"));
}

TEST_F(FileApiTest, RemoveRenameWriteAndLock) {
  std::string p = Path("w");
  // OpenFileRetry changes the path in place, so it needs a writable, terminated copy.
  std::vector<char> buf(p.begin(), p.end());
  buf.push_back('\0');
  for (char& c : buf) c = c == '/' ? '\\' : c;
  FILE* f = OpenFileRetry(buf.data(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(buf.data()), p) << "the caller's path is turned in place";
  EXPECT_TRUE(LockFile(f));
  EXPECT_TRUE(WriteBytes(f, "hello", 5));
  EXPECT_TRUE(UnlockFile(f));
  fclose(f);
  EXPECT_EQ(Read("w"), "hello");
  EXPECT_TRUE(RenameFile(p.c_str(), Path("v").c_str()));
  // After the rename the old name is gone, so removing it must fail.
  EXPECT_FALSE(RemoveFile(p.c_str()));
  EXPECT_TRUE(RemoveFile(Path("v").c_str()));
  EXPECT_FALSE(LockFile(nullptr));
}

TEST_F(FileApiTest, SizesAndSeeksAreSixtyFourBit) {
  std::string p = Path("big");
  FILE* f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // 5 GiB is 5,368,709,120, beyond 32 bits; cut to 32 bits it would read as 1 GiB. The int64_t
  // operand keeps the shift from overflowing an int.
  const int64_t big = int64_t{5} << 30;  // sparse, so it costs no disk space
  ASSERT_EQ(ftruncate(fileno(f), big), 0);
  fclose(f);
  f = g_fileApi.Open(p.c_str(), FileAccessRead);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(g_fileApi.GetSize(f), big);
  EXPECT_EQ(g_fileApi.Seek(f, big - 1, nullptr, 0), 0);
  EXPECT_EQ(ftello(f), big - 1);
  g_fileApi.Close(f);
}

TEST_F(FileApiTest, OpenFileRetryRefusesAFifoAtOnce) {
  std::string p = Path("pipe");
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  std::vector<char> buf(p.begin(), p.end());
  buf.push_back('\0');
  // Neither attempt waits for a writer: the non-blocking open returns and the regular-file check
  // turns the FIFO down.
  EXPECT_EQ(OpenFileRetry(buf.data(), "rb"), nullptr);
}

TEST_F(FileApiTest, OpenFileRetryGivesUpAfterOneRetry) {
  // The parent folder does not exist, so the first attempt and the retry both fail.
  std::string p = Path("missing/file");
  std::vector<char> buf(p.begin(), p.end());
  buf.push_back('\0');
  EXPECT_EQ(OpenFileRetry(buf.data(), "rb"), nullptr);
}

}  // namespace
