/*
 * Ends index runs in real temporary folders and checks what a search would then find there. Most
 * tests configure a run through IndexRunFixture, index a few pages, write the temporary files and
 * let FinalizeIndexFiles install them; the JavaScript tests write the temporaries by hand. Answers
 * come from the installed search program itself, started as a CGI process. The stop tests fork a
 * child that exits after a chosen swap step, search the folder as it was left, then let
 * PrepareOutputFolder recover it. All of this shares the global g_config, g_runStats and index
 * tables, so each test sets them up again before it writes.
 */
#include "engine/crawl/finalize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/output_files.h"
#include "engine/core/safe_files.h"
#include "engine/index/existing_index.h"
#include "engine/index/index_data.h"
#include "engine/index/index_writer.h"
#include "engine/index/settings_writer.h"
#include "engine/index/writeout_test_support.h"
#include "layout/index_swap.h"

namespace {

namespace fs = std::filesystem;

// The base settings for a CGI run. Tests call it first in their configuration lambda, because it
// assigns OUTPUT, OUTPUT_OS and USE_UTF8 and would undo values set earlier. OUTPUT_OS 4 installs
// the 64-bit Linux program as search.cgi, the name RunSearch starts.
void CgiProgramFolder() {
  SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
  g_config.OUTPUT = kOutputCgi;
  g_config.OUTPUT_OS = 4;
  g_config.USE_UTF8 = 1;
}

// The end of a run as the runs do it, over the given pages.
void EndRun(const IndexRunFixture& run) {
  // The order matters: both writers need the index data still in memory, and FinalizeIndexFiles
  // can rename only temporaries that are already on disk. Its result is dropped here, so tests
  // that need it call the steps themselves.
  WriteIndexFiles(run.Folder().c_str());
  WriteSettingsFile(run.Folder().c_str());
  CleanupIndexMemory();
  FinalizeIndexFiles();
}

bool Exists(const IndexRunFixture& run, const char* name) { return fs::exists(run.PathOf(name)); }

// Runs the output folder's search program for one GET request.
std::string RunSearch(const IndexRunFixture& run, const std::string& query) {
  // The program is started inside the output folder, as a web server would start it. The query
  // stands in single shell quotes and so must not contain one. 2>&1 puts error messages into the
  // returned text, where the tests look for them.
  const std::string command = "cd '" + run.Folder() + "' && env REQUEST_METHOD=GET QUERY_STRING='" + query +
                              "' REMOTE_ADDR=127.0.0.1 SCRIPT_NAME=/search.cgi ./search.cgi 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  // A failed start gives an empty page, which then fails the callers' check for "Content-type:".
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// The files a plain CGI run must install. Spelling and recommended links add files of their own
// when those options are set, so they are checked separately.
const char* const kIndexFiles[] = {"vesk_dictionary.vdat", "vesk_wordmap.vdat",  "vesk_pagedata.vdat",
                                   "vesk_pagetext.vdat",   "vesk_pageinfo.vdat", "settings.vdat"};

// The whole path on real program files: index, write, install, then search. The spelling and
// recommended options are on so that their optional files take part in the renames too.
TEST(FinalizeTest, ARunLeavesACompleteCgiFolderTheSearchProgramReads) {
  CapturingLog log;
  IndexRunFixture run([] {
    CgiProgramFolder();
    g_config.SPELLING = 1;
    g_config.RECOMMENDED.emplace();
    g_config.RECOMMENDED->push_back({"fruit", "http://site/fruit.html", "Fruit", "All fruit", ""});
  });
  IndexTestPage("http://site/a.html", "Apple pie and APPLE juice");
  IndexTestPage("http://site/b.html", "Pears and apples");
  EndRun(run);

  for (const char* name : kIndexFiles) EXPECT_TRUE(Exists(run, name)) << name;
  EXPECT_TRUE(Exists(run, "vesk_spelling.vdat"));
  EXPECT_TRUE(Exists(run, "vesk_recommended.vdat"));
  // A file still named .tmp would mean that a rename was skipped or a temporary was forgotten.
  for (const auto& entry : fs::directory_iterator(run.Folder()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

  struct stat st {};
  ASSERT_EQ(stat(run.PathOf("search.cgi").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions. A web server cannot
  // start the script without the execute bits.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  const std::string templ = ReadFileBytes(run.PathOf("search_template.html"));
  // The marker must be gone and the charset line must stand in its place; UTF-8 follows from
  // USE_UTF8 being 1.
  EXPECT_EQ(templ.find("<!--VESKINIT"), std::string::npos);
  EXPECT_NE(templ.find("<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\" />\n"),
            std::string::npos);
  EXPECT_TRUE(log.Has("Created search template file: " + run.PathOf("search_template.html"), 3));
  EXPECT_TRUE(log.Has("Copied search script to: " + run.PathOf("search.cgi"), 3));

  // The real search program reads the settings, opens every index file and
  // loads the dictionary without a complaint.
  const std::string page = RunSearch(run, "vesk_query=apple");
  EXPECT_NE(page.find("Content-type:"), std::string::npos) << page;
  EXPECT_EQ(page.find("Error"), std::string::npos) << page;
  // Leaving out the first letter catches both "Error:" and "error:".
  EXPECT_EQ(page.find("rror:"), std::string::npos) << page;
  EXPECT_NE(page.find("Search this site"), std::string::npos) << page;
}

// Puts categories, both kinds of meta field and accent mapping into the settings at once: a
// settings file that the search program could not parse would show up as an error in its page.
TEST(FinalizeTest, TheSearchProgramReadsCategoriesAndMetaFieldsOfTheRun) {
  IndexRunFixture run([] {
    CgiProgramFolder();
    g_config.USECATS = 1;
    g_config.USEDEFCATNAME = 1;
    // The pattern matches the /news/ part of the page's address below. As the first category it
    // has index 0, which the query passes as vesk_cat=0.
    g_config.CATEGORIES = {{"News", "", "*news*", 0}};
    MetaFieldEntry list;
    list.name = "colour";
    list.type = 2;
    list.options = {"red", "green"};
    MetaFieldEntry text;
    text.name = "author";
    text.type = 1;
    g_config.METAFIELDS.emplace(std::vector<MetaFieldEntry>{list, text});
    g_config.MAPACCENTS = {1, 1, 1, 1};
  });
  // The two escaped bytes are a UTF-8 e with an acute accent, fitting USE_UTF8 = 1 and giving
  // MAPACCENTS a letter to work on.
  IndexTestPage("http://site/news/a.html", "Caf\xC3\xA9 news");
  EndRun(run);
  const std::string page = RunSearch(run, "vesk_query=news&vesk_cat=0");
  EXPECT_NE(page.find("Content-type:"), std::string::npos) << page;
  EXPECT_EQ(page.find("rror"), std::string::npos) << page;
  EXPECT_NE(page.find("News"), std::string::npos) << page;  // the category list of the form
}

// The template on disk declares UTF-8 while the run uses code page 1252. Its owner may have edited
// it, so the run must leave it alone and report the mismatch.
TEST(FinalizeTest, AnExistingTemplateIsKeptAndOnlyWarnedAbout) {
  CapturingLog log;
  IndexRunFixture run([] {
    CgiProgramFolder();
    g_config.USE_UTF8 = 0;
    g_config.CODEPAGE = 1252;
  });
  WriteFileBytes(
      run.PathOf("search_template.html"),
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n</head></html>\n");
  IndexTestPage("http://site/a.html", "word");
  EndRun(run);
  EXPECT_EQ(ReadFileBytes(run.PathOf("search_template.html")).substr(0, 6), "<html>");
  bool warned = false;
  // The label must open the message and the run's own charset must appear in it. Other log lines
  // may come before or after.
  for (const LoggedLine& l : log.lines)
    warned |= l.type == 7 && l.text.find("[Template file has different charset]") == 0 &&
              l.text.find("(\"windows-1252\")") != std::string::npos;
  EXPECT_TRUE(warned);
}

// No page is indexed, so although EndRun writes new temporaries, the old files must keep their
// contents and neither the script nor the template may appear.
TEST(FinalizeTest, ARunThatIndexedNothingLeavesThePreviousSearchInPlace) {
  IndexRunFixture run(CgiProgramFolder);
  WriteFileBytes(run.PathOf("vesk_dictionary.vdat"), "old");
  WriteFileBytes(run.PathOf("settings.vdat"), "old settings");
  EndRun(run);
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_dictionary.vdat")), "old");
  EXPECT_EQ(ReadFileBytes(run.PathOf("settings.vdat")), "old settings");
  EXPECT_FALSE(Exists(run, "search.cgi"));
  EXPECT_FALSE(Exists(run, "search_template.html"));
}

// The counterpart of the previous test: no page is indexed by hand here either, but one
// recommended link is enough for the run to count as having pages and replace the old settings.
TEST(FinalizeTest, ARunWhosePagesAreRecommendedLinksInstallsItsFolder) {
  IndexRunFixture run([] {
    CgiProgramFolder();
    g_config.RECOMMENDED.emplace();
    g_config.RECOMMENDED->push_back({"fruit", "http://site/fruit.html", "Fruit", "All fruit", ""});
  });
  WriteFileBytes(run.PathOf("settings.vdat"), "old settings");
  EndRun(run);
  EXPECT_NE(ReadFileBytes(run.PathOf("settings.vdat")), "old settings");
  EXPECT_TRUE(Exists(run, "vesk_recommended.vdat"));
  EXPECT_TRUE(Exists(run, "search.cgi"));
}

TEST(FinalizeTest, PhpAndAspRunsNameTheFilesTheSiteProvidesOnce) {
  // A new log and folder for each platform keep the counts apart; a warning from the PHP pass
  // would otherwise be counted again for ASP.
  for (int platform : {kOutputPhp, kOutputAsp}) {
    CapturingLog log;
    IndexRunFixture run([platform] {
      CgiProgramFolder();
      g_config.OUTPUT = platform;
    });
    IndexTestPage("http://site/a.html", "word");
    EndRun(run);
    // The settings file's name depends on OUTPUT, so it is asked for instead of being written out.
    EXPECT_TRUE(Exists(run, SettingsFileName())) << SettingsFileName();
    EXPECT_TRUE(Exists(run, "vesk_dictionary.vdat"));
    const std::string script = platform == kOutputPhp ? "search.php" : "search.asp";
    int warnings = 0, errors = 0;
    for (const LoggedLine& l : log.lines) {
      if (l.type == kLogError) ++errors;
      if (l.type == kLogWarning &&
          l.text.find("the site must provide " + script + " and search_template.html") != std::string::npos)
        ++warnings;
    }
    // Exactly one warning and no error: the missing script is left to the site, so it must be
    // reported once without making the run look failed.
    EXPECT_EQ(warnings, 1) << script;
    EXPECT_EQ(errors, 0) << script;
  }
}

// EndRun cannot be used here, because the file has to disappear after the writers have finished
// and before the install begins.
TEST(FinalizeTest, AMissingTemporaryFileKeepsTheWholeOldSet) {
  CapturingLog log;
  IndexRunFixture run(CgiProgramFolder);
  WriteFileBytes(run.PathOf("vesk_dictionary.vdat"), "old");
  WriteFileBytes(run.PathOf("settings.vdat"), "old settings");
  IndexTestPage("http://site/a.html", "word");
  WriteIndexFiles(run.Folder().c_str());
  WriteSettingsFile(run.Folder().c_str());
  CleanupIndexMemory();
  fs::remove(run.PathOf("vesk_pagetext.tmp"));
  EXPECT_FALSE(FinalizeIndexFiles());
  // The dictionary's own temporary was present, yet the old one stays: renaming just the files
  // that exist would mix two runs, and a dictionary of one run does not fit the word map of
  // another.
  EXPECT_EQ(ReadFileBytes(run.PathOf("vesk_dictionary.vdat")), "old");
  EXPECT_EQ(ReadFileBytes(run.PathOf("settings.vdat")), "old settings");
  // The failed run leaves none of its temporaries behind.
  EXPECT_FALSE(Exists(run, "vesk_dictionary.tmp"));
  EXPECT_FALSE(log.Has("Successfully created all required files", kLogFileWrite));
  EXPECT_TRUE(log.Has("Index files not replaced: vesk_pagetext.tmp is missing. The previous search files are kept.",
                      8));
}

TEST(FinalizeTest, SearchProgramsByPlatform) {
  TempFolder scripts;
  for (const char* name : {"Win32_search.cgi", "Linux_search.cgi", "OSX_search.cgi", "Linux64_search.cgi"})
    WriteFileBytes(scripts.File(name), name);
  // OUTPUT_OS 3 installs three programs under separate names and no plain search.cgi; 4 installs
  // the 64-bit Linux one as search.cgi; 1 with ISDOTNET set copies none.
  struct Case {
    int os;
    uint8_t dotNet;
    std::vector<std::pair<const char*, const char*>> present;  // output name, content
    std::vector<const char*> absent;
  } cases[] = {
      {3,
       0,
       {{"search_win32.cgi", "Win32_search.cgi"},
        {"search_linux.cgi", "Linux_search.cgi"},
        {"search_osx.cgi", "OSX_search.cgi"}},
       {"search.cgi"}},
      {4, 0, {{"search.cgi", "Linux64_search.cgi"}}, {}},
      {1, 1, {}, {"search.cgi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os);
    IndexRunFixture run([&] {
      CgiProgramFolder();
      g_config.OUTPUT_OS = c.os;
      g_config.ISDOTNET = c.dotNet;
      g_config.USESRCPATH = 1;
      SetConfigText(g_config.USESRCPATH_SCRIPT, scripts.path());
    });
    IndexTestPage("http://site/a.html", "word");
    EndRun(run);
    for (const auto& [name, content] : c.present) EXPECT_EQ(ReadFileBytes(run.PathOf(name)), content);
    for (const char* name : c.absent) EXPECT_FALSE(Exists(run, name)) << name;
    // Template and renames happen whatever is copied.
    EXPECT_TRUE(Exists(run, "search_template.html"));
    EXPECT_TRUE(Exists(run, "vesk_dictionary.vdat"));
  }
}

// Code page 28592 has to become the charset name iso-8859-2 in the template, and the check has to
// read that name back as the same code page.
TEST(FinalizeTest, TemplateCharsetLineAndCheck) {
  TempFolder folder;
  ClearEngineConfig();
  g_config.OUTPUT = kOutputCgi;
  g_config.CODEPAGE = 28592;
  // The marker has other text before and after it, to show that its whole line is replaced: "<x>",
  // "</x>" and "tail" are all absent from the expected output.
  WriteFileBytes(folder.File("src.html"), "<head>\n  <x><!--VESKINIT--></x> tail\n<title>t</title>\n</head>\n");
  ASSERT_TRUE(CopyTemplateWithCharset(folder.File("out.html").c_str(), folder.File("src.html").c_str()));
  EXPECT_EQ(ReadFileBytes(folder.File("out.html")),
            "<head>\n<meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-2\" />\n"
            "<title>t</title>\n</head>\n");
  EXPECT_TRUE(CheckTemplateCharset(folder.File("out.html").c_str(), 28592));
  EXPECT_FALSE(CheckTemplateCharset(folder.File("out.html").c_str(), 65001));
  EXPECT_TRUE(CheckTemplateCharset(folder.File("src.html").c_str(), 65001));  // no declaration

  CapturingLog log;
  EXPECT_FALSE(CopyTemplateWithCharset(folder.File("x.html").c_str(), folder.File("none.html").c_str()));
  EXPECT_TRUE(log.Has("Could not open source template file: " + folder.File("none.html"), 8));
  // The source is opened before the destination is created, so a failed copy leaves no empty
  // template, which a later run would find and keep.
  EXPECT_FALSE(fs::exists(folder.File("x.html")));
}

}  // namespace

namespace {

// JavaScript output has no binary index files: page info, page data and recommended links are
// joined into one script, and the other temporaries just take their final names.
TEST(FinalizeTest, JavaScriptJoinsThePageFilesAndMakesNoVdat) {
  TempFolder folder;
  ClearEngineConfig();
  SetDefaultSettings();
  SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
  SetConfigText(g_config.OUTDIR, folder.path());
  g_config.OUTPUT = kOutputJavaScript;
  g_config.RECOMMENDED.emplace();
  g_config.RECOMMENDED->push_back({"k", "http://site/k", "K", "", ""});
  WriteFileBytes(folder.File("vesk_pageinfo.tmp"), "pageinfo = [ ];\n");
  WriteFileBytes(folder.File("vesk_pagedata.tmp"), "pagedata = [ ];\n");
  WriteFileBytes(folder.File("vesk_recommended.tmp"), "recommended = [ ];\n");
  WriteFileBytes(folder.File("settings.js.tmp"), "var UseUTF8 = 0;\n");
  WriteFileBytes(folder.File("vesk_index.js.tmp"), "dictwords = [];\n");
  // No page is really indexed, so the count is set by hand; with 0 nothing would be installed. It
  // goes back to 0 afterwards because later tests share the global.
  g_runStats.pagesProcessed = 1;
  FinalizeIndexFiles();
  g_runStats.pagesProcessed = 0;
  // The parts must follow one another in this order, each keeping its own line end, or the script
  // would not match.
  EXPECT_EQ(ReadFileBytes(folder.File("vesk_pageinfo.js")), "pageinfo = [ ];\npagedata = [ ];\nrecommended = [ ];\n");
  EXPECT_EQ(ReadFileBytes(folder.File("settings.js")), "var UseUTF8 = 0;\n");
  EXPECT_EQ(ReadFileBytes(folder.File("vesk_index.js")), "dictwords = [];\n");
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    EXPECT_NE(entry.path().extension(), ".vdat") << entry.path();
  }
  g_config.RECOMMENDED.reset();
}

}  // namespace

namespace {

// Indexes `pages` pages that hold the word "planted" and ends the run.
void PlantedSet(int pages) {
  // Leaves the set as temporaries; the caller decides when to install it. CleanupIndexMemory
  // releases the index data, so call InitIndexDataTable before using this again in the same
  // process. Each page holds the word once, which makes the page count the expected result count.
  for (int i = 0; i < pages; ++i) IndexTestPage("http://site/p" + std::to_string(i) + ".html", "planted words");
  WriteIndexFiles(g_config.OUTDIR);
  WriteSettingsFile(g_config.OUTDIR);
  CleanupIndexMemory();
}

// What a search for "planted" answers: "2", "3" results, or the page when
// it shows no count.
std::string PlantedCount(const IndexRunFixture& run) {
  // The text match is loose: "12 results" would also answer "2", so sets must stay at 2 or 3
  // pages. Returning the page otherwise lets a failed test show what the program said.
  const std::string page = RunSearch(run, "vesk_query=planted");
  for (const char* count : {"2", "3"}) {
    if (page.find(std::string(count) + " results") != std::string::npos) return count;
  }
  return page;
}

// In a child process: prepare, then the job, ended by _exit after the
// stop-th step of a swap (stop 0: right after prepare). True when the job
// ran every step.
bool RunStoppedAfterStep(int stop, const std::function<void()>& prepare, const std::function<void()>& job) {
  // The child works on a copy of the memory and shares just the files on disk, so its settings,
  // index data and hook do not reach the parent.
  const pid_t child = fork();
  // Failures answer true because the callers loop until a job finishes; false would make them try
  // again without end.
  if (child < 0) {
    ADD_FAILURE() << "fork";
    return true;
  }
  if (child == 0) {
    // Runs before the hook is set, so steps made while preparing are not counted.
    if (prepare) prepare();
    if (stop == 0) _exit(0);
    int step = 0;
    TestOutputFileHooks().afterSwapStep = [stop, &step](const char*) {
      // _exit runs no destructors and flushes no streams, so the folder stays as a killed process
      // would leave it. With stop 3, steps 1 and 2 return normally and the third ends the child.
      if (++step == stop) _exit(0);
    };
    job();
    _exit(7);  // every step passed
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the child did not exit";
    return true;
  }
  // Status 7 means the job ran past its last step; a stop exits with 0.
  return WEXITSTATUS(status) == 7;
}

TEST(FinalizeTest, AStopAtAnyStepOfTheSwapLeavesTheOldOrTheNewSet) {
  // The set with 2 pages is the old one and the child's set with 3 is the new one, so the result
  // count alone tells which set a search reads.
  IndexRunFixture run(CgiProgramFolder);
  PlantedSet(2);
  ASSERT_TRUE(FinalizeIndexFiles());
  ASSERT_EQ(PlantedCount(run), "2");
  const std::string folder = run.Folder();

  // Step 0 stops before the swap (the temporaries written); step n stops
  // after the swap's n-th step; a step past the last lets the run finish.
  int old_answers = 0, new_answers = 0, errors = 0;
  bool finished = false;
  // The number of steps is not written down anywhere: stop grows until the child outlasts its last
  // step, so a longer swap is covered without changing the test.
  for (int stop = 0; !finished; ++stop) {
    SCOPED_TRACE(stop);
    finished = RunStoppedAfterStep(
        stop,
        [&folder] {
          // The child sets up its run from the start, because the parent's index data was released
          // when its own set was written.
          TestRunDefaults(folder);
          CgiProgramFolder();
          InitIndexDataTable();
          PlantedSet(3);
        },
        [] { FinalizeIndexFiles(); });

    // The search comes before any recovery, since visitors may search a site between the stop and
    // the next run.
    const std::string answer = PlantedCount(run);
    if (answer == "2") {
      ++old_answers;
    } else if (answer == "3") {
      ++new_answers;
    } else {
      ++errors;
      ADD_FAILURE() << answer;
    }
    // The next start finishes the swap and leaves a clean folder.
    PrepareOutputFolder();
    EXPECT_FALSE(Exists(run, "vesk_swap.pending"));
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    const std::string after = PlantedCount(run);
    EXPECT_TRUE(after == "2" || after == "3") << after;
    // A set that searches have already seen must not be taken back. After an old answer either set
    // is allowed, as recovery may drop the new files or finish installing them.
    if (answer == "3") {
      EXPECT_EQ(after, "3");
    }

    // Back to the old set for the next stop.
    InitIndexDataTable();
    PlantedSet(2);
    ASSERT_TRUE(FinalizeIndexFiles());
    ASSERT_EQ(PlantedCount(run), "2");
  }
  std::printf("stop-at-every-step: %d stops, answers old %d, new %d, errors %d\n", old_answers + new_answers + errors,
              old_answers, new_answers, errors);
  EXPECT_EQ(errors, 0);
  // Both answers must occur. If all stops fell on one side of the switch, the test would pass
  // without having tried the other.
  EXPECT_GT(old_answers, 0);
  EXPECT_GT(new_answers, 0);
}

// A file of the folder as the search program reads it: from its temporary
// name while a pending journal names one that still exists.
std::string ReadAsSearch(const std::string& folder, const std::string& name) {
  // Each journal pair is a temporary name and its final name. If the temporary is gone, its rename
  // has already happened and the final name holds the new content. Without a readable journal the
  // final name is read directly.
  std::string journal;
  vesk::SwapPairs pairs;
  if (ReadFileSafely(folder + "/vesk_swap.pending", &journal) && vesk::ParseSwapJournal(journal, &pairs)) {
    for (const auto& [temporary, final_name] : pairs)
      if (final_name == name && fs::exists(folder + "/" + temporary)) return ReadFileBytes(folder + "/" + temporary);
  }
  return ReadFileBytes(folder + "/" + name);
}

// Like PlantedSet, with a page date, which a sitemap entry needs.
void DatedPlantedSet(int pages) {
  // Goes through the page steps by hand because the date is an argument of WritePageInfo.
  // WritePageData must come first: it returns the offset that the page info record stores.
  for (int i = 0; i < pages; ++i) {
    ResetPageRecord();
    std::string text = "planted words";
    IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false);
    char title[kPageTitleSize] = "Page";
    const std::string url = "http://site/p" + std::to_string(i) + ".html";
    const int64_t offset = WritePageData(url.c_str(), title, sizeof title, "about", "", nullptr);
    int64_t date = 1700000000;
    ASSERT_TRUE(WritePageInfo(static_cast<uint64_t>(offset), 100, &date, 0, g_currentPage.categoryFlags.get(), 0));
    CountPage(false);
  }
  WriteIndexFiles(g_config.OUTDIR);
  WriteSettingsFile(g_config.OUTDIR);
  CleanupIndexMemory();
}

// Counts matches that do not overlap, moving on by the length of part, which must not be empty or
// the search would stay in one place.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The page deletion replaces the word map and page info as one set, then
// the sitemaps as another: a stop after any step leaves a search and a
// crawler reading the folder one whole set of each.
TEST(FinalizeTest, AStopAtAnyStepOfAPageDeletionLeavesWholeSets) {
  IndexRunFixture run([] {
    CgiProgramFolder();
    g_config.SITEMAP_XML = 1;
    g_config.SITEMAP_TXT = 1;
    SetConfigText(g_config.SITEMAP_BASEURL, "http://site/");
  });
  const std::string folder = run.Folder();
  int old_answers = 0, new_answers = 0;
  bool finished = false;
  // Starts at 1, since a stop before the deletion would leave the folder unchanged. Each pass
  // builds and installs the 3 pages again, because the previous pass may have removed one.
  for (int stop = 1; !finished; ++stop) {
    SCOPED_TRACE(stop);
    InitIndexDataTable();
    DatedPlantedSet(3);
    ASSERT_TRUE(FinalizeIndexFiles());
    ASSERT_EQ(PlantedCount(run), "3");
    // Nothing to prepare: the forked child inherits the settings and works on the set just
    // installed. Deleting p1 leaves 2 pages.
    finished = RunStoppedAfterStep(stop, {}, [] { DeletePages("http://site/p1.html", false); });

    const std::string answer = PlantedCount(run);
    EXPECT_TRUE(answer == "3" || answer == "2") << answer;
    (answer == "3" ? old_answers : new_answers) += 1;
    const std::string urls = ReadAsSearch(folder, "urllist.txt");
    const std::string sitemap = ReadAsSearch(folder, "sitemap.xml");
    // The closing tag at the very end shows that the file was not cut short.
    EXPECT_TRUE(sitemap.ends_with("</urlset>\n")) << sitemap;
    EXPECT_TRUE(ReadAsSearch(folder, "sitemap_index.xml").ends_with("</sitemapindex>\n"));
    const size_t listed = Occurrences(urls, "\n");
    EXPECT_TRUE(listed == 3 || listed == 2) << urls;
    // urllist.txt has one address per line and sitemap.xml one url element per page, so equal
    // counts show that both come from the same set.
    EXPECT_EQ(Occurrences(sitemap, "<url>"), listed) << urls << sitemap;
    // While the index still has 3 pages the sitemaps must have 3 as well. With 2 in the index they
    // may show either number, as their set is replaced second.
    if (answer == "3") {
      EXPECT_EQ(listed, 3u);  // the sitemaps follow the index
    }

    // The next start finishes what was begun and leaves a clean folder.
    PrepareOutputFolder();
    EXPECT_FALSE(Exists(run, "vesk_swap.pending"));
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    // Once the deletion is visible to searches, recovery must keep it.
    if (answer == "2") {
      EXPECT_EQ(PlantedCount(run), "2");
    }
  }
  std::printf("stop-at-every-deletion-step: answers old %d, new %d\n", old_answers, new_answers);
  EXPECT_GT(old_answers, 0);
  EXPECT_GT(new_answers, 0);
}

// A join that cannot be made keeps the previous JavaScript set and leaves
// none of the run's temporaries.
TEST(FinalizeTest, AFailedJavaScriptJoinLeavesTheOldSetAndNoTemporaries) {
  TempFolder folder;
  CapturingLog log;
  ClearEngineConfig();
  SetDefaultSettings();
  SetConfigText(g_ProgramFolder, VESK_DIST_DIR);
  SetConfigText(g_config.OUTDIR, folder.path());
  g_config.OUTPUT = kOutputJavaScript;
  // Old files with contents of their own, so that replacing any one of them would show.
  WriteFileBytes(folder.File("vesk_pageinfo.js"), "old pages\n");
  WriteFileBytes(folder.File("vesk_index.js"), "old index\n");
  WriteFileBytes(folder.File("settings.js"), "old settings\n");
  WriteFileBytes(folder.File("vesk_pageinfo.tmp"), "pageinfo = [ ];\n");
  // vesk_pagedata.tmp is missing: the run's page data never got written.
  WriteFileBytes(folder.File("settings.js.tmp"), "var UseUTF8 = 0;\n");
  WriteFileBytes(folder.File("vesk_index.js.tmp"), "dictwords = [];\n");
  g_runStats.pagesProcessed = 1;
  // The missing part concerns the joined page file alone, but index and settings must stay old
  // too, because the three scripts are used together.
  EXPECT_FALSE(FinalizeIndexFiles());
  g_runStats.pagesProcessed = 0;
  EXPECT_TRUE(log.Has("Index files not replaced: vesk_pagedata.tmp is missing. The previous search files are kept.",
                      kLogError));
  EXPECT_EQ(ReadFileBytes(folder.File("vesk_pageinfo.js")), "old pages\n");
  EXPECT_EQ(ReadFileBytes(folder.File("vesk_index.js")), "old index\n");
  EXPECT_EQ(ReadFileBytes(folder.File("settings.js")), "old settings\n");
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A run that indexed nothing installs nothing and removes what it wrote.
TEST(FinalizeTest, ARunThatIndexedNothingLeavesNoTemporaries) {
  IndexRunFixture run(CgiProgramFolder);
  PlantedSet(2);
  ASSERT_TRUE(FinalizeIndexFiles());
  // Starts the page count again; otherwise the 2 pages of the installed set could count as pages
  // of this empty run.
  InitIndexDataTable();
  PlantedSet(0);
  EXPECT_FALSE(FinalizeIndexFiles());
  for (const auto& entry : fs::directory_iterator(run.Folder()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  // The set installed first must still answer searches, not merely exist.
  EXPECT_EQ(PlantedCount(run), "2");
}

}  // namespace
