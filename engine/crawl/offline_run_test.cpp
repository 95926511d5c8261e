#include "engine/crawl/offline_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/extension_settings.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/threads.h"
#include "engine/core/url_list.h"
#include "engine/index/index_run_fixture.h"
#include "engine/index/wordmap.h"

namespace fs = std::filesystem;

namespace {

// What the stand-in pipeline saw, and the names it refuses.
std::vector<std::string> g_seen;
std::vector<FileType> g_seenTypes;
// Matched against the bare file name, so an entry refuses that name in whichever folder it turns
// up.
std::set<std::string> g_refuse;

// Indexes every file as an HTML page titled by its name, except ".desc"
// files (refused by the extension list, as the pipeline does) and names in
// g_refuse (refused with reason 2 too).
bool FakeProcessFile(const char* path, int64_t* fileTime, FileType* type) {
  // Path and type are recorded before the refusal check, so refused files appear in g_seen as
  // well. The type must be taken here, because a successful call overwrites it with HTML further
  // down and the value the walk passed in would be lost.
  g_seen.push_back(path);
  g_seenTypes.push_back(*type);
  std::string name = fs::path(path).filename().string();
  if (g_refuse.count(name) || fs::path(path).extension() == ".desc") {
    // The reason has to be set before returning false: the text in brackets of the "Skipping ..."
    // line comes from it.
    SetSkipReason(kSkipExtensionList);
    return false;
  }
  std::snprintf(g_currentPage.title.get(), kPageTitleSize, "Title of %s", name.c_str());
  *fileTime = 1000;
  *type = FileType::HTML;
  return true;
}

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<html><title>x</title>text</html>";
}

// One offline run in the test's own process: a tree folder and an output
// folder in a fresh temporary folder, the run thread's body called directly.
class OfflineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree_);
    fs::create_directories(out_);
    TestRunDefaults(out_.string());
    // Set anew for each test, because a run overwrites STARTDIR with the folder it walks.
    SetConfigText(g_config.STARTDIR, tree_.string());
    SetConfigText(g_config.BASEURL, "http://example.com/docs");
    // The finished run copies the search program, template and language
    // text from the program folder.
    SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
    SetConfigText(g_AppFolder, VESK_DIST_DIR);
    g_seen.clear();
    g_seenTypes.clear();
    g_refuse.clear();
    previous_ = SetLocalFileProcessor(FakeProcessFile);
  }
  void TearDown() override {
    // The processor and the configuration are globals that outlive the fixture. Without the reset
    // of ADDSTARTDIRS, AddStartDir in a later test would append to this test's list and the walk
    // would visit its folders too.
    SetLocalFileProcessor(previous_);
    g_config.ADDSTARTDIRS.reset();
  }

  // As the start command does before it starts the run thread.
  void Run() {
    SetStopFlag(false);
    // A plain call on the test's own thread: it returns when the run is over, so no joining or
    // waiting is needed before the checks.
    OfflineIndexThread(nullptr);
  }

  // Creates the list on first use and appends after that. The order of the calls is the order in
  // which the run walks the start points, following STARTDIR.
  void AddStartDir(const std::string& path, const char* base) {
    if (!g_config.ADDSTARTDIRS) g_config.ADDSTARTDIRS = std::make_unique<StartURLList>();
    g_config.ADDSTARTDIRS->Add(path.c_str(), 0, nullptr, base, 0, nullptr, 0, 0, 0);
  }

  // The seen paths relative to the root folder.
  std::vector<std::string> Seen() const {
    std::vector<std::string> out;
    for (const auto& p : g_seen) out.push_back(fs::relative(p, root_).string());
    return out;
  }

  // The page-data file the finished run left in the output folder.
  std::string PageData() const {
    // A page-data file that was not written reads as an empty string, so a search for a URL in it
    // fails the test instead of stopping it.
    std::ifstream in(out_ / "vesk_pagedata.vdat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Compares whole lines, unlike a search for a part of the text, and ignores the log type.
  // Repeated messages add up over several runs unless the test clears the lines.
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : log_.lines) n += l.text == text;
    return n;
  }

  CapturingLog log_;
  TempFolder folder_{"vesk_offline_"};
  // The order of declaration matters: tree_ and out_ are built from root_, which is built from
  // folder_, and members are initialised in the order they are declared.
  const fs::path root_{folder_.path()}, tree_{root_ / "tree"}, out_{root_ / "out"};
  LocalFileProcessor previous_ = nullptr;
};

TEST_F(OfflineRunTest, WalksInByteOrderAndSkipsWhatItMust) {
  // Created out of order; the listing must sort them.
  for (const char* name :
       {"zeta.htm", "beta/sub/deep.htm", "b.htm", "Alpha.htm", "beta/one.htm", ".hidden.htm", ".dotdir/x.htm",
        "_private/p.htm", "skipme/s.htm", "a[1]/inside.htm", "doc.desc", "empty/.keep"})
    Touch(tree_ / name);
  // The link leads back to the tree itself, so a walk that entered it would go on through
  // loop/loop/... and repeat the files.
  fs::create_directory_symlink(tree_, tree_ / "loop");
  g_config.SKIPUNDERSCORE = 1;
  SetConfigText(g_config.SKIPPAGES[0], "skipme");

  Run();

  // Byte order puts "Alpha.htm" before the lower-case names and "b.htm" before "beta", since '.'
  // sorts below 'e'. Everything below beta comes before doc.desc, because a sub-folder is finished
  // before the next entry.
  EXPECT_EQ(Seen(),
            (std::vector<std::string>{"tree/Alpha.htm", "tree/a[1]/inside.htm", "tree/b.htm", "tree/beta/one.htm",
                                      "tree/beta/sub/deep.htm", "tree/doc.desc", "tree/zeta.htm"}));
  const std::string t = tree_.string();
  EXPECT_TRUE(log_.Has("Skipping directory " + t + "/_private (Blocked by beginning underscore)", kLogSkipped));
  EXPECT_TRUE(log_.Has("Skipping directory " + t + "/skipme (Blocked by page skip list)", kLogSkipped));
  EXPECT_TRUE(log_.Has("Skipping directory " + t + "/loop (Symbolic link)", kLogSkipped));
  // doc.desc reached the pipeline and was refused, yet no log line may mention it. A refused file
  // with another extension does get its line, as the test with bad.xyz shows.
  for (const auto& l : log_.lines) EXPECT_EQ(l.text.find("doc.desc"), std::string::npos) << l.text;
  EXPECT_EQ(g_runStats.filesSkipped, 3);
  // Seven files were seen and doc.desc was refused, which leaves six.
  EXPECT_EQ(g_runStats.filesIndexed, 6);
  EXPECT_TRUE(log_.Has("Start indexing (offline mode)", kLogRunStartEnd));
  EXPECT_TRUE(log_.Has("Indexing completed", kLogRunStartEnd));

  const std::string data = PageData();
  // The base URL has no trailing slash, so the run must add one. The square brackets of the folder
  // a[1] have to appear escaped, as %5B and %5D.
  for (const char* url : {"http://example.com/docs/Alpha.htm", "http://example.com/docs/a%5B1%5D/inside.htm",
                          "http://example.com/docs/beta/sub/deep.htm"})
    EXPECT_NE(data.find(url), std::string::npos) << url;
  EXPECT_NE(data.find("Title of deep.htm"), std::string::npos);
  for (const char* name : {"vesk_dictionary.vdat", "vesk_pageinfo.vdat", "settings.vdat"})
    EXPECT_TRUE(fs::exists(out_ / name)) << name;
}

// The folder of a run over real pages, read back file by file.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>());
  }
  return files;
}

TEST_F(OfflineRunTest, FlushedAndMergedWordMapGivesTheSameFolder) {
  SetLocalFileProcessor(previous_);
  AddExtension(".html", nullptr);
  // Numbering from 10 gives p10 to p20, all of the same length, so byte order equals page order.
  // With names p0 to p10 the last page would come right after p1 and the parts would hold other
  // pages.
  for (int i = 0; i < 11; ++i) {
    const fs::path page = tree_ / ("p" + std::to_string(10 + i) + ".html");
    std::ofstream(page) << "<html><head><title>Page " << i << "</title></head><body>common word" << i << " shared "
                        << (i % 3 == 0 ? "third" : "other") << "</body></html>";
  }
  g_config.OUTPUT = 3;
  g_config.OUTPUT_OS = 4;
  const int64_t interval = g_wordmap.FlushInterval();
  Run();
  const auto single = FolderFiles(out_);
  // The first run is the reference and must not have flushed; otherwise two flushed runs would be
  // compared and the test would show nothing.
  ASSERT_EQ(g_wordmap.FlushCount(), 0);

  // Emptied so that files left by the first run cannot stand in for ones the second run failed to
  // write.
  fs::remove_all(out_);
  fs::create_directories(out_);
  g_wordmap.SetFlushInterval(3);
  // STARTDIR can be used again as it is: there are no further start points or sub-folders, so it
  // still names the tree.
  Run();
  g_wordmap.SetFlushInterval(interval);
  EXPECT_TRUE(log_.Has("Indexing completed", kLogRunStartEnd));
  EXPECT_EQ(Count("Flushing index data to disk ..."), 4);  // pages 3, 6, 9 and the end
  EXPECT_EQ(Count("Merging all flushed wordmap data files ..."), 1);
  const auto flushed = FolderFiles(out_);
  ASSERT_TRUE(single.count("vesk_wordmap.vdat"));
  for (const auto& [name, bytes] : single) {
    if (name == "settings.vdat") continue;  // holds the run's date
    ASSERT_TRUE(flushed.count(name)) << name;
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a mismatch from printing whole binary
    // files; the file name is enough.
    EXPECT_TRUE(flushed.at(name) == bytes) << name;
  }
  for (const auto& entry : flushed) EXPECT_NE(fs::path(entry.first).extension(), ".tmp") << entry.first;

  // The output folder's search program finds a word of every part.
  for (int i : {0, 4, 10}) {
    // Runs the search program from inside the output folder with its request in CGI environment
    // variables. For i = 4 the query is word4, which occurs in p14.html alone, so that name must
    // be in the answer.
    const std::string command = "cd '" + out_.string() + "' && env REQUEST_METHOD=GET QUERY_STRING='vesk_query=word" +
                                std::to_string(i) + "' REMOTE_ADDR=127.0.0.1 SCRIPT_NAME=/search.cgi ./search.cgi";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string page;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) page.append(buffer, n);
    pclose(p);
    EXPECT_NE(page.find("p" + std::to_string(10 + i) + ".html"), std::string::npos) << i << page;
  }
}

TEST_F(OfflineRunTest, RefusedFileIsLoggedAndCounted) {
  Touch(tree_ / "bad.xyz");
  Touch(tree_ / "good.htm");
  g_refuse = {"bad.xyz"};
  Run();
  EXPECT_TRUE(log_.Has("Skipping " + (tree_ / "bad.xyz").string() + " (Blocked by extensions list)", kLogSkipped));
  EXPECT_EQ(g_runStats.filesSkipped, 1);
  EXPECT_EQ(g_runStats.filesIndexed, 1);
}

TEST_F(OfflineRunTest, PerStartPointLimitEndsOnlyThatStartPoint) {
  for (const char* name : {"a.htm", "b.htm", "sub/c.htm", "sub/d.htm"}) Touch(tree_ / name);
  for (const char* name : {"e.htm", "f.htm", "g.htm"}) Touch(root_ / "two" / name);
  AddStartDir((root_ / "two").string(), "http://two.example");
  g_config.USE_MAXPAGES_PER_STARTPT_LIMIT = 1;
  g_config.MAXPAGES_PER_STARTPT_LIMIT = 2;

  Run();

  // With a limit of 2, tree ends after b.htm, before the walk reaches sub, and the second start
  // point gets a fresh count of 2, which leaves out g.htm. The limit message is therefore expected
  // twice.
  EXPECT_EQ(Seen(), (std::vector<std::string>{"tree/a.htm", "tree/b.htm", "two/e.htm", "two/f.htm"}));
  EXPECT_EQ(Count("Max. number of files to be indexed for this start point (2) has been reached"), 2);
  EXPECT_TRUE(log_.Has("Moving on to next start point: " + (root_ / "two").string(), kLogQueue));
  EXPECT_NE(PageData().find("http://two.example/e.htm"), std::string::npos);
  EXPECT_EQ(g_runStats.startPointsIndexed, 2);
}

TEST_F(OfflineRunTest, TotalPageLimitCompletesTheRun) {
  for (const char* name : {"a.htm", "b.htm", "c.htm"}) Touch(tree_ / name);
  Touch(root_ / "two" / "d.htm");
  AddStartDir((root_ / "two").string(), "http://two.example");
  g_config.MAXPAGES_LIMIT = 2;
  Run();
  // The total limit is used up within the first start point, so d.htm of the second one is never
  // visited. The run still counts as completed, not as stopped by the user.
  EXPECT_EQ(Seen(), (std::vector<std::string>{"tree/a.htm", "tree/b.htm"}));
  EXPECT_TRUE(log_.HasText("The maximum number of files to be indexed has been reached"));
  EXPECT_TRUE(log_.Has("Indexing completed", kLogRunStartEnd));
  EXPECT_FALSE(log_.HasText("Partial indexing completed (stopped by user)"));
}

TEST_F(OfflineRunTest, SingleFileStartPointGetsItsFolderAsStart) {
  Touch(tree_ / "a.htm");
  Touch(root_ / "files" / "single.htm");
  Touch(root_ / "files" / "other.htm");
  AddStartDir((root_ / "files" / "single.htm").string(), "http://files.example/");
  Run();
  // other.htm lies beside the named file and must stay unseen. The URL is built from the path
  // below the file's own folder, and the base's trailing slash must not be doubled.
  EXPECT_EQ(Seen(), (std::vector<std::string>{"tree/a.htm", "files/single.htm"}));
  EXPECT_NE(PageData().find("http://files.example/single.htm"), std::string::npos);
  EXPECT_TRUE(log_.Has("Indexing completed", kLogRunStartEnd));
}

// Here the refused file is itself a start point, and the run is expected to fail. A refused file
// met while walking a folder is just skipped.
TEST_F(OfflineRunTest, RefusedSingleFileStartPointFailsTheRun) {
  Touch(root_ / "files" / "single.bin");
  AddStartDir((root_ / "files" / "single.bin").string(), "http://files.example/");
  g_refuse = {"single.bin"};
  Run();
  EXPECT_TRUE(log_.Has("Failed to complete indexing", kLogError));
  EXPECT_TRUE(log_.Has("Indexing failed", kLogInfoBox));
  EXPECT_FALSE(log_.HasText("Indexing completed"));
}

TEST_F(OfflineRunTest, MissingStartFoldersAreReportedAndTheRunCompletes) {
  const std::string missing = (root_ / "nowhere").string();
  SetConfigText(g_config.STARTDIR, missing);
  AddStartDir((root_ / "gone").string(), "http://gone.example");
  AddStartDir("unallocatedclusters://0", "http://u.example");
  // This folder is missing as well, but its base URL is empty, and no "Unable to find start point"
  // line is expected for it.
  AddStartDir((root_ / "nobase").string(), "");
  Run();
  EXPECT_TRUE(log_.Has("Invalid folder (does not exist): " + missing, kLogError));
  EXPECT_TRUE(log_.Has("Unable to find start point: " + (root_ / "gone").string(), kLogError));
  EXPECT_TRUE(log_.Has("Invalid folder (does not exist): unallocatedclusters://0", kLogError));
  EXPECT_FALSE(log_.HasText("Unable to find start point: " + (root_ / "nobase").string()));
  EXPECT_TRUE(log_.Has("No files found to index in unallocatedclusters://0", kLogWarning));
  EXPECT_TRUE(log_.Has("Check that the path exists and that files satisfies configuration settings", kLogWarning));
  EXPECT_TRUE(log_.Has("Indexing completed", kLogRunStartEnd));
}

TEST_F(OfflineRunTest, EmptyFolderAndOverLongNamesAreHandled) {
  std::string longName(200, 'n');
  // Each step adds 101 characters, so deep ends between 150 and 50 characters below the bound and
  // can itself be walked. The file adds a slash, 200 letters and ".htm", 205 characters, which
  // takes the full path at least 55 past the bound.
  fs::path deep = tree_;
  while (deep.string().size() < MaxWalkPathLength() - 150) deep /= longName.substr(0, 100);
  Touch(deep / (longName + ".htm"));  // the full path passes the bound
  fs::create_directories(tree_ / "empty");
  Run();
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(log_.Has("Invalid file found, path name too long: " + (deep / (longName + ".htm")).string(), kLogError));
}

TEST_F(OfflineRunTest, RecycleBinInformationFilesGetTheirOwnType) {
  // The marker is looked for from the path's fourth character on.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  Touch(root_ / "ab" / "$Recycle.Bin" / "$Iabc.txt");
  Touch(root_ / "ab" / "$Recycle.Bin" / "$Rabc.txt");
  // A relative start folder keeps the path short enough to put the '$' of $Recycle.Bin exactly on
  // the fourth character, the first position looked at. An absolute temporary path would not test
  // that edge.
  SetConfigText(g_config.STARTDIR, "ab/$Recycle.Bin");
  Run();
  // Must be an ASSERT, as the next lines index the vector. "$Iabc.txt" sorts before "$Rabc.txt",
  // so element 0 belongs to the information file.
  ASSERT_EQ(g_seenTypes.size(), 2u);
  EXPECT_EQ(ToInt(g_seenTypes[0]), 32);
  EXPECT_EQ(g_seenTypes[1], FileType::Unknown);
}

TEST_F(OfflineRunTest, ChecksRefuseARunWithoutFolders) {
  struct Case {
    const char* name;
    // Damages one setting of an otherwise valid configuration. The lambdas capture nothing, so
    // they convert to plain function pointers and work on the global configuration.
    void (*spoil)();
    const char* caption;
    const char* failure;
  };
  const Case cases[] = {
      {"no start", [] { g_config.STARTDIR[0] = '\0'; }, "No start directory",
       "No start directory specified for offline mode indexing"},
      {"no base", [] { g_config.BASEURL[0] = '\0'; }, "No base URL specified", "No base URL specified for indexing"},
      {"no output", [] { g_config.OUTDIR[0] = '\0'; }, "No output directory",
       "No output directory specified for generating data files"},
      {"missing output", [] { SetConfigText(g_config.OUTDIR, "/nonexistent/vesk/out"); },
       "Output directory does not exist", "Output directory does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Done afresh for each case, because the previous one left its damaged setting behind.
    TestRunDefaults(out_.string());
    SetConfigText(g_config.STARTDIR, tree_.string());
    SetConfigText(g_config.BASEURL, "http://example.com/");
    c.spoil();
    log_.lines.clear();
    Run();
    bool boxShown = false;
    // The box text starts with its caption in square brackets; rfind with position 0 tests for
    // that prefix and nothing further along.
    for (const auto& l : log_.lines)
      boxShown |= l.type == kLogInfoBox && l.text.rfind(std::string("[") + c.caption + "]", 0) == 0;
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(log_.Has(c.failure, kLogError));
    EXPECT_TRUE(log_.Has("Indexing failed", kLogInfoBox));
    // The checks must refuse the run before it announces its start.
    EXPECT_FALSE(log_.HasText("Start indexing (offline mode)"));
  }
}

bool ThrowOutOfMemory(const char*, int64_t*, FileType*) { throw RunFailure("Out of memory reading a file"); }
bool ThrowOtherFailure(const char*, int64_t*, FileType*) { throw RunFailure("Disk went away"); }

TEST_F(OfflineRunTest, PipelineFailureEndsTheRunAndMemoryOnesSetState15) {
  Touch(tree_ / "a.htm");
  Touch(tree_ / "b.htm");
  struct Case {
    LocalFileProcessor processor;
    const char* text;
    bool state15;
  };
  // Both failures are RunFailure and differ in their text alone, so the state has to follow from
  // the text. The memory case goes first on purpose of the check: if its state survived into the
  // next run, the second case would fail.
  for (auto [processor, text, state15] : {Case{ThrowOutOfMemory, "Out of memory reading a file", true},
                                          Case{ThrowOtherFailure, "Disk went away", false}}) {
    SCOPED_TRACE(text);
    log_.lines.clear();
    // The returned processor can be ignored, since previous_ still holds the one TearDown puts
    // back.
    SetLocalFileProcessor(processor);
    Run();
    EXPECT_TRUE(log_.Has(text, kLogError));
    EXPECT_TRUE(log_.Has("Indexing failed", kLogInfoBox));
    EXPECT_FALSE(log_.HasText("Indexing completed"));
    EXPECT_EQ(g_engineState == kStateOutOfMemory, state15);
  }
  EXPECT_FALSE(fs::exists(out_ / "vesk_pagedata.vdat"));
}

TEST(NormalizeFilterPaths, TurnsBackslashesInSkipListAndCategories) {
  ClearEngineConfig();
  SetDefaultSettings();
  SetConfigText(g_config.SKIPPAGES[0], "a\\b");
  SetConfigText(g_config.SKIPPAGES[1], "c\\d\\");
  // SKIPPAGES[2] stays empty and ends the conversion, so this entry must keep its backslash.
  SetConfigText(g_config.SKIPPAGES[3], "after\\empty");  // beyond the first empty entry
  // The category patterns are converted when USECATS is set, so the "docs\*" check depends on this
  // line.
  g_config.USECATS = 1;
  g_config.CATEGORIES.push_back({"cat", "", "docs\\*", 0});
  NormalizeFilterPaths();
  EXPECT_STREQ(g_config.SKIPPAGES[0], "a/b");
  EXPECT_STREQ(g_config.SKIPPAGES[1], "c/d/");
  EXPECT_STREQ(g_config.SKIPPAGES[3], "after\\empty");
  EXPECT_EQ(g_config.CATEGORIES[0].patterns, "docs/*");
}

}  // namespace
