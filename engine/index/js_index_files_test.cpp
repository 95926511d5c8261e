/*
 * Drives the script index writers and checks either the exact bytes on disk or what node makes of
 * them. The buffer test compares a small array's file with text built by hand. The run tests add
 * pages through WritePageData and WritePageInfo, finish with WriteJsIndexFile, which has to come
 * after the last page, and then read the temporary files in the run's folder. Loading those files
 * into one script context lets a test ask for lengths, holes and values. Tests that need node are
 * skipped where it is absent.
 */
#include "engine/index/js_index_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/index/index_data.h"
#include "engine/index/index_run_fixture.h"
#include "engine/index/page_records.h"

namespace {

// The script goes through a file, so the shell never has to quote it. Standard error is merged
// into the result, so a script error shows up in the failed comparison. An empty string can also
// mean that popen failed.
std::string RunNode(const std::string& script) {
  TempFolder folder;
  WriteFileBytes(folder.File("check.js"), script);
  std::FILE* p = popen(("node " + folder.File("check.js") + " 2>&1").c_str(), "r");
  std::string out;
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

bool HaveNode() { return std::system("command -v node > /dev/null 2>&1") == 0; }

// Points the descriptor this process holds open on path at device instead.
bool RedirectOpenFile(const std::string& path, const char* device) {
  // The links under /proc/self/fd hold resolved paths, so the path has to be made canonical before
  // it can match.
  const std::string real = std::filesystem::canonical(path).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() != real) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int replacement = open(device, O_WRONLY);
    if (replacement < 0) return false;
    // dup2 keeps the descriptor's number, so the FILE that owns it goes on writing as before, now
    // to the device.
    const bool moved = dup2(replacement, fd) == fd;
    close(replacement);
    return moved;
  }
  return false;
}

// Evaluates the script files in one context and prints expression's value.
std::string Evaluate(const std::vector<std::string>& files, const std::string& expression) {
  TempFolder folder;
  WriteFileBytes(folder.File("expression.js"), expression);
  std::string script = "const fs = require('fs'), vm = require('vm'); const ctx = {}; vm.createContext(ctx);\n";
  for (const std::string& f : files) script += "vm.runInContext(fs.readFileSync('" + f + "', 'utf8'), ctx);\n";
  script += "process.stdout.write(String(vm.runInContext(fs.readFileSync('" + folder.File("expression.js") +
            "', 'utf8'), ctx)));\n";
  return RunNode(script);
}

TEST(StrArrayTest, ContentDoesNotDependOnWhereTheBufferIsFlushed) {
  constexpr size_t kCapacity = 32;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"a", "b", "c"},
      {std::string(kCapacity - 6, 'x'), "y"},           // fits with the room kept
      {std::string(kCapacity - 5, 'x'), "y"},           // needs a flush first
      {"a", std::string(kCapacity, 'L'), "b"},          // the buffer's size
      {"a", std::string(3 * kCapacity, 'L'), "b", ""},  // longer than the buffer
  };
  for (const auto& elements : cases) {
    TempFolder folder;
    StrArray array(kCapacity);
    ASSERT_TRUE(array.Open(folder.File("a.tmp").c_str()));
    array.Begin("list");
    std::string expected = "list = [";
    for (size_t i = 0; i < elements.size(); ++i) {
      EXPECT_TRUE(array.Add(elements[i]));
      if (i > 0) expected += ",\n\t";
      // Without the quotes an empty element would leave a hole in the array.
      expected += elements[i].empty() ? "\"\"" : elements[i];
    }
    array.End();
    EXPECT_TRUE(array.Flush());
    array.Close();
    EXPECT_FALSE(array.Failed());
    EXPECT_EQ(ReadFileBytes(folder.File("a.tmp")), expected + "];\n") << elements.size();
    EXPECT_EQ(array.Elements(), static_cast<int32_t>(elements.size()));
  }
  StrArray array(kCapacity);
  TempFolder folder;
  EXPECT_FALSE(array.Open((folder.path() + "/" + std::string(1100, 'n')).c_str()));
}

class JsRunTest : public ::testing::Test {
 protected:
  static void JsConfig() {
    SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
    g_config.OUTPUT = 2;
    g_config.MAXPAGES_LIMIT = 65500;
    g_config.RESULTOPTIONS.DATE = 1;
    g_config.RESULTOPTIONS.FILESIZE = 1;
    MetaFieldEntry text;
    text.name = "note";
    text.type = 1;
    g_config.METAFIELDS.emplace();
    g_config.METAFIELDS->push_back(text);
  }
  static void AddPage(int n, const std::string& note = "") {
    char title[kPageTitleSize];
    std::snprintf(title, sizeof title, "Page %d", n);
    const std::string url = "http://site.test/p" + std::to_string(n);
    const int64_t offset = WritePageData(url.c_str(), title, sizeof title, "about", "", nullptr);
    if (!note.empty()) {
      (*g_config.METAFIELDS)[0].pageValueNotSet = false;
      (*g_config.METAFIELDS)[0].pageText = note;
    }
    // Date and boost follow from n, so a test can tell which page an element came from: page 0 has
    // date 1000 and boost -1, stored as 9; page 1 has date 1001 and boost 0, stored as 0.
    const int64_t date = 1000 + n;
    ASSERT_TRUE(WritePageInfo(static_cast<uint64_t>(offset), 7, &date, n % 3 - 1, nullptr, 0));
  }
};

TEST_F(JsRunTest, ArraysSplitAtBothBoundaries) {
  if (!HaveNode()) GTEST_SKIP() << "node is not installed";
  CapturingLog log;
  IndexRunFixture run(JsConfig);
  // One full array of 65,535 and two pages more. With the hole, pageinfo0 has length 3 and its
  // first date, 1000 + 65535 = 66535, sits at index 1; pagedata0 has length 2 and starts at index
  // 0.
  constexpr int kPages = 65537;
  for (int n = 0; n < kPages; ++n) AddPage(n);
  WriteJsIndexFile(run.Folder().c_str());
  EXPECT_EQ(g_jsIndexCounts.pageInfoArrays, 2);
  EXPECT_EQ(g_jsIndexCounts.pageDataArrays, 2);
  EXPECT_EQ(g_jsIndexCounts.dictArrays, 1);
  const std::vector<std::string> files = {run.PathOf("vesk_pageinfo.tmp"), run.PathOf("vesk_pagedata.tmp"),
                                          run.PathOf(kJsIndexTempName)};
  // Page info: 65,535 elements, then a numbered array that begins with a hole.
  EXPECT_EQ(Evaluate(files,
                     "JSON.stringify([pageinfo.length, pageinfo0.length, 0 in pageinfo0, pageinfo0[1][0], "
                     "pageinfo0[2][0], pageinfo[0]])"),
            "[65535,3,false,66535,66536,[1000,7,9,0,null,null]]");
  // Page data: the numbered array continues without a hole.
  EXPECT_EQ(Evaluate(files, "JSON.stringify([pagedata.length, pagedata0.length, pagedata0[0][1], pagedata0[1][0]])"),
            "[65535,2,\"Page 65535\",\"http://site.test/p65536\"]");
  EXPECT_EQ(Evaluate(files, "typeof dictwords + typeof skipwords"), "objectobject");
}

TEST_F(JsRunTest, HostileMetaValueInjectsNothingAndReadsBack) {
  if (!HaveNode()) GTEST_SKIP() << "node is not installed";
  CapturingLog log;
  IndexRunFixture run(JsConfig);
  std::string hostile;
  while (hostile.size() < 70000) hostile += "\"\\</script>\xe2\x80\xa8\xe2\x80\xa9<b>&";
  AddPage(0, hostile);
  // A page without a note right after the hostile one shows that the value is cleared between
  // records: its last element must be null.
  AddPage(1);
  WriteJsIndexFile(run.Folder().c_str());
  // Cut at a character boundary below 65,536 bytes.
  size_t cut = 65535;
  while ((static_cast<unsigned char>(hostile[cut]) & 0xC0) == 0x80) --cut;
  // The pattern is 21 bytes long and 65,535 is 3,120 repeats plus 15, which falls inside U+2029.
  // The cut therefore steps back one byte and 65,534 bytes are expected.
  const std::string expected = hostile.substr(0, cut);
  const std::vector<std::string> files = {run.PathOf("vesk_pageinfo.tmp")};
  EXPECT_EQ(Evaluate(files, "JSON.stringify([pageinfo.length, pageinfo[1]])"), "[2,[1001,7,0,0,null,null]]");
  const std::string value = Evaluate(files, "pageinfo[0][5].replace(/&#(\\d+);/g, (m, c) => String.fromCharCode(+c))");
  EXPECT_EQ(value.size(), expected.size());
  EXPECT_TRUE(value == expected);
  const std::string raw = ReadFileBytes(run.PathOf("vesk_pageinfo.tmp"));
  // The raw bytes are searched because evaluating the script would hide the escapes. A literal
  // closing tag would end an inline script block.
  EXPECT_EQ(raw.find("</script>"), std::string::npos);
  EXPECT_EQ(raw.find("\xe2\x80\xa8"), std::string::npos);
}

TEST_F(JsRunTest, AFailedPageInfoWriteRemovesItsFile) {
  CapturingLog log;
  IndexRunFixture run(JsConfig, false);
  InitIndexDataTable();
  AddPage(0);
  // Every write to the page-info file fails once its buffer is written: the
  // descriptor the run holds now writes to a full device.
  ASSERT_TRUE(RedirectOpenFile(run.PathOf("vesk_pageinfo.tmp"), "/dev/full"));
  WriteJsIndexFile(run.Folder().c_str());
  EXPECT_TRUE(log.Has("Unable to write to vesk_pageinfo.tmp", kLogError));
  // symlink_status looks at the name itself, so even a dangling link left behind would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(run.PathOf("vesk_pageinfo.tmp"))));
  EXPECT_TRUE(std::filesystem::exists(run.PathOf(kJsIndexTempName)));
}

}  // namespace
