// The engine program end to end: start-up, console runs and the control loop
// driven through the shared-memory protocol by a front-end double.
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lib/frontend_double.h"

using vesk_test::EngineProcess;
using vesk_test::FrontEnd;
using vesk_test::RunEngine;
using vesk_test::TempFolder;

namespace {

// Compared whole by a start-up test and as the beginning of the output by a console test, so its
// line feed counts too.
const char kBanner[] = "Tanvrel Vesk Search Engine [Core Engine] Version 7.1 (Build: 1004 for Linux)\n";

// A user data folder with a configuration for an offline run.
struct Site {
  TempFolder folder;
  std::string config;
  Site() {
    std::string out = folder.path() + "/out";
    std::string docs = folder.path() + "/docs";
    mkdir(out.c_str(), 0700);
    mkdir(docs.c_str(), 0700);
    // A run that installs no index ends with a failure status.
    folder.Write("docs/index.html", "<html><title>Home</title><body>welcome</body></html>");
    config = folder.Write("vesk.vcfg",
                          vesk_test::MinimalConfig({"#STARTDIR:" + docs, "#OUTDIR:" + out,
                                                    "#BASEURL:http://www.example.com/", "#CURRENTMODE:0",
                                                    "#MAXPAGES_LIMIT:1000", "#MAXFILESIZE_LIMIT:1048576",
                                                    "#EXTENSIONS_START", ".html|FILETYPE:0", "#EXTENSIONS_END"}));
  }
  // Joins the contents of the run logs in the temp folder in whatever order readdir gives them, so
  // the result is fit for searching but not for checks of order between files. With no temp folder
  // the text is empty and such a search fails.
  std::string LogText() const {
    std::string temp = folder.path() + "/temp";
    std::string text;
    if (DIR* dir = opendir(temp.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("core_indexlog_", 0) == 0) text += vesk_test::ReadWholeFile(temp + "/" + name);
      }
      closedir(dir);
    }
    return text;
  }
};

// Claims an IPC id for the test and removes what a failed start-up left.
struct SegmentGuard {
  // Declared before frontEnd, because members are initialised in this order and frontEnd is built
  // from the id. Each test asserts that it is not negative before going on.
  int32_t id;
  FrontEnd frontEnd;
  SegmentGuard() : id(vesk_test::ClaimIpcId()), frontEnd(id) {}
  ~SegmentGuard() { frontEnd.RemoveOrphanSegments(); }
  std::string Id() const { return std::to_string(id); }
};

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// Compares the whole output, so the engine may print nothing after the ready line before it ends
// with status 3.
TEST(EngineStartup, WithoutConfigurationEndsWithStatusThreeAfterIpcReady) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  TempFolder udp;
  std::string out;
  EXPECT_EQ(RunEngine({"-udp", udp.path(), "-p", guard.Id()}, udp.path(), &out), 3);
  EXPECT_EQ(out, std::string(kBanner) + "Core engine IPC ready.\n");
}

// The first message is compared whole, so no banner may come before it; the second is compared
// only from its start. The statuses differ: 1 for options that exclude each other, 3 for a missing
// one.
TEST(EngineStartup, UsageErrorsEndBeforeAnySegmentExists) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  TempFolder udp;
  std::string p = guard.Id();
  std::string out;
  EXPECT_EQ(RunEngine({"-o", "-u", "vesk.vcfg", "-p", p, "-udp", udp.path()}, udp.path(), &out), 1);
  EXPECT_EQ(out, "[Illegal parameter combination] Incremental update is not available for offline mode.\n");
  EXPECT_EQ(RunEngine({"-c", "vesk.vcfg"}, udp.path(), &out), 3);
  EXPECT_EQ(out.rfind("[Missing command line parameters] Console mode requires an auto-run option", 0), 0u) << out;
  EXPECT_FALSE(guard.frontEnd.StatusBlockExists());
}

TEST(EngineConsole, RunsTheRunItselfAndEndsWithStatusZero) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  Site site;
  std::string out;
  EXPECT_EQ(RunEngine({"-c", "-o", "-udp", site.folder.path(), "-p", guard.Id(), site.config}, site.folder.path(),
                      &out),
            0)
      << out;
  EXPECT_EQ(out.rfind(kBanner, 0), 0u) << out;
  EXPECT_NE(out.find("\nCore engine IPC ready.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] Indexing completed at "), std::string::npos) << out;
  // The same message is looked for twice, since the console puts it after a closing bracket and
  // the log file after a '|'.
  std::string log = site.LogText();
  EXPECT_NE(log.find("|Indexing completed at "), std::string::npos) << log;
  EXPECT_NE(log.find("07|"), std::string::npos) << log;  // the version line
  EXPECT_FALSE(guard.frontEnd.StatusBlockExists());
  EXPECT_FALSE(guard.frontEnd.LogBufferExists());
}

TEST(EngineConsole, ProgramNamedWithoutFolderStillFindsItsKeyFiles) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  Site site;
  std::string out;
  EXPECT_EQ(RunEngine({"-c", "-o", "-udp", site.folder.path(), "-p", guard.Id(), site.config}, site.folder.path(), &out,
                      vesk_test::EngineFileName()),
            0)
      << out;
}

// Starts an engine that waits for its front end, and attaches to it.
struct DrivenEngine {
  // The order of the members matters: process is started with paths from site and is destroyed
  // before it, so the folder outlasts the process object. The front end belongs to the test's
  // guard, which must therefore be declared before this object.
  Site site;
  FrontEnd& frontEnd;
  EngineProcess process;
  DrivenEngine(FrontEnd& fe, int32_t id)
      : frontEnd(fe),
        process({"-o", "-udp", site.folder.path(), "-p", std::to_string(id), site.config},
                site.folder.path() + "/stdout.txt") {}
  // Tries up to 1500 times with 20 ms between, about 30 seconds, and gives up early once the
  // engine has exited. A heartbeat above 0 is also required, so that a test starts with the
  // control loop running.
  bool Attach() {
    for (int i = 0; i < 1500; ++i) {
      if (frontEnd.Attach()) return frontEnd.WaitForHeartbeatAbove(0);
      if (process.Exited()) return false;
      usleep(20000);
    }
    return false;
  }
};

// Commands and the states awaited here: 1 pauses (16), 2 resumes (0), 5 starts the run (17 once it
// is over) and 4 quits. Each state is awaited before the next command goes out, as there is one
// command word and a second write could replace the first.
TEST(EngineControlLoop, PauseResumeThenStartRunsAndTheEngineWaitsForQuit) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  DrivenEngine engine(guard.frontEnd, guard.id);
  ASSERT_TRUE(engine.Attach());
  EXPECT_EQ(guard.frontEnd.Word(vesk_test::kState), 0u);
  guard.frontEnd.SendCommand(99);  // no such command: cleared and ignored
  uint32_t beat = guard.frontEnd.Word(vesk_test::kHeartbeat);
  ASSERT_TRUE(guard.frontEnd.WaitForHeartbeatAbove(beat));
  EXPECT_EQ(guard.frontEnd.Word(vesk_test::kCommand), 0u);

  guard.frontEnd.SendCommand(1);
  ASSERT_TRUE(guard.frontEnd.WaitForWord(vesk_test::kState, 16));
  std::vector<std::string> log = guard.frontEnd.TakeLog();
  EXPECT_TRUE(Contains(log, std::string("Core Engine: Version 7.1 (Build: 1004 for Linux)") +
                                (sizeof(void*) == 8 ? " 64-bit" : "") + " on Linux"));
  EXPECT_TRUE(Contains(log, "Indexing paused. Waiting to be resumed..."));
  guard.frontEnd.SendCommand(2);
  ASSERT_TRUE(guard.frontEnd.WaitForWord(vesk_test::kState, 0));

  guard.frontEnd.SendCommand(5);
  ASSERT_TRUE(guard.frontEnd.WaitForWord(vesk_test::kState, 17));
  EXPECT_FALSE(engine.process.Exited());
  log = guard.frontEnd.TakeLog();
  EXPECT_TRUE(Contains(log, "Indexing completed at "));
  guard.frontEnd.SendCommand(4);
  EXPECT_EQ(engine.process.Wait(), 0);
  EXPECT_FALSE(guard.frontEnd.StatusBlockExists());
}

// Stop reaches state 17 although no run was started; the quit command then ends the engine with
// status 0.
TEST(EngineControlLoop, StopWithoutRunLeavesTheLoop) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  DrivenEngine engine(guard.frontEnd, guard.id);
  ASSERT_TRUE(engine.Attach());
  guard.frontEnd.SendCommand(3);
  ASSERT_TRUE(guard.frontEnd.WaitForWord(vesk_test::kState, 17));
  guard.frontEnd.SendCommand(4);
  EXPECT_EQ(engine.process.Wait(), 0);
}

// No state is awaited: from idle the engine goes straight to its end and must leave neither
// segment behind.
TEST(EngineControlLoop, QuitWhileIdleEndsAtOnce) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  DrivenEngine engine(guard.frontEnd, guard.id);
  ASSERT_TRUE(engine.Attach());
  guard.frontEnd.SendCommand(4);
  EXPECT_EQ(engine.process.Wait(), 0);
  EXPECT_FALSE(guard.frontEnd.StatusBlockExists());
  EXPECT_FALSE(guard.frontEnd.LogBufferExists());
}

TEST(EngineControlLoop, HeldLockStopsCommandsAndHeartbeat) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  DrivenEngine engine(guard.frontEnd, guard.id);
  ASSERT_TRUE(engine.Attach());
  guard.frontEnd.Lock();
  // The unlocked accessors are used here because the test itself holds the lock.
  uint32_t beat = guard.frontEnd.WordUnlocked(vesk_test::kHeartbeat);
  guard.frontEnd.WriteWordUnlocked(vesk_test::kCommand, 3);
  usleep(1000 * 1000);  // about three loop passes find the lock held
  EXPECT_EQ(guard.frontEnd.WordUnlocked(vesk_test::kHeartbeat), beat);
  EXPECT_EQ(guard.frontEnd.WordUnlocked(vesk_test::kCommand), 3u);
  guard.frontEnd.Unlock();
  // The command was not sent again: the 3 left in the word is carried out once the lock is free.
  ASSERT_TRUE(guard.frontEnd.WaitForWord(vesk_test::kState, 17));
  guard.frontEnd.SendCommand(4);
  EXPECT_EQ(engine.process.Wait(), 0);
}

TEST(EngineStartup, SecondEngineWithTheSameIdEndsWithStatusTen) {
  SegmentGuard guard;
  ASSERT_GE(guard.id, 0);
  DrivenEngine first(guard.frontEnd, guard.id);
  ASSERT_TRUE(first.Attach());
  TempFolder udp;
  // The second engine has a data folder of its own and shares the id and the configuration. Its
  // failure must leave the first one's status block in place, and the first must still obey quit.
  EXPECT_EQ(RunEngine({"-udp", udp.path(), "-p", guard.Id(), first.site.config}, udp.path(), nullptr), 10);
  EXPECT_TRUE(guard.frontEnd.StatusBlockExists());
  guard.frontEnd.SendCommand(4);
  EXPECT_EQ(first.process.Wait(), 0);
}

}  // namespace
