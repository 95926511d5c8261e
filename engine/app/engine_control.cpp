#include "engine/app/engine_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app/command_line.h"
#include "engine/core/config_file.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/shared_memory.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/link_extraction.h"
#include "engine/crawl/offline_run.h"
#include "engine/crawl/run_state.h"
#include "engine/extract/content_type.h"
#include "engine/extract/converter_programs.h"
#include "engine/index/existing_index.h"
#include "engine/index/run_summary.h"
#include "engine/index/score_weights.h"

namespace {

constexpr size_t kMaxProgramPath = 1055;
constexpr uint32_t kLoopIntervalMs = 300;
constexpr uint32_t kAllBitsCommand = 0xFFFFFFFFu;

std::string g_programPath;

// The program's own path when argv[0] does not say where it lies.
std::string ProgramPathFrom(const char* argv0) {
  if (strchr(argv0, '/') != nullptr) return std::string(argv0, strnlen(argv0, kMaxProgramPath));
  char self[kMaxProgramPath + 1];
  ssize_t n = readlink("/proc/self/exe", self, kMaxProgramPath);
  if (n <= 0) return argv0;
  return std::string(self, static_cast<size_t>(n));
}

void SetTextLocale() {
  // Other threads convert text later; the locale is set here only.
  if (setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr) setlocale(LC_CTYPE, "C.UTF-8");
}

// Takes the logger off the shared buffer before the segment goes away.
void DetachLoggerBuffer() {
  if (OutputLogger* logger = EngineLogger()) {
    logger->AttachBuffer(nullptr, 0, 0);
    logger->SetSharedLock(false);
  }
}

// Quit while threads still work: remove the segments and end the process
// without freeing anything they use.
[[noreturn]] void QuitAtOnce() {
  DetachLoggerBuffer();
  RemoveSharedStatus();
  RemoveSharedLogBuffer();
  fflush(nullptr);
  _exit(kExitOk);
}

void StartCommand() {
  g_updateRun = StatusStartOption(1) == 1;
  [[maybe_unused]] bool secondOption = StatusStartOption(2) == 1;  // read, not used
  if (RunIsActive()) {
    LogMessage("Core engine has already started", kLogDebug);
    return;
  }
  if (g_updateRun) {
    // Nothing merges an update run's pages into the old index, so such a run
    // would only end with an index that lacks every old page.
    LogMessage("Incremental update of an existing index is not available; run a full index instead.", kLogError);
    LogMessage("Indexing failed", kLogInfoBox);
    g_updateRun = false;
    WriteStatusCommand(kCommandExit);
    return;
  }
  SetStopFlag(false);
  if (g_config.CURRENTMODE == 1 || g_commandLine.spider) {
    StartSpiderThread();
  } else {
    StartOfflineThread();
  }
}

void PublishThreadTable() {
  DLThreadStatus* table = g_dlThreadStatus;
  const int32_t count = table == nullptr ? 0 : std::clamp<int32_t>(g_dlThreadCount, 0, kMaxStatusThreads);
  // Published also when it falls to 0: a front end must not keep showing
  // the threads of a finished run.
  SetStatusThreadCount(static_cast<uint32_t>(count));
  size_t urlOffset = 0;
  for (int i = 0; i < count; ++i) {
    DLThreadStatus& thread = table[i];
    uint32_t state;
    {
      std::lock_guard lock(thread.mutex);
      state = GetSessionState(thread.session.get());
      urlOffset = SetStatusThreadUrl(urlOffset, thread.url);
    }
    SetStatusThreadEntry(i, static_cast<uint32_t>(thread.bytesDownloaded), static_cast<uint32_t>(thread.bytesTotal),
                         state);
  }
  for (int i = count; i < kMaxStatusThreads; ++i) {
    urlOffset = SetStatusThreadUrl(urlOffset, "");
    SetStatusThreadEntry(i, 0, 0, 0);
  }
}

// SetProgressState for download thread n > 0, when the thread table exists.
void SetDownloadThreadState(int32_t threadIndex, uint32_t state) {
  DLThreadStatus* table = g_dlThreadStatus;
  if (table == nullptr || threadIndex < 0 || threadIndex > g_config.DLTHREADS) return;
  SetDLThreadState(&table[threadIndex - 1], state);
}

}  // namespace

const char* ProgramPath() { return g_programPath.c_str(); }

void RegisterEngineHooks() {
  g_engineHooks.detectPlugins = DetectPlugins;
  g_engineHooks.setDownloadThreadState = SetDownloadThreadState;
  g_engineHooks.pauseDownloadThreads = PauseDownloadThreads;
  g_engineHooks.resumeDownloadThreads = ResumeDownloadThreads;
  g_engineHooks.setDownloadCancel = SetDownloadCancel;
  g_engineHooks.extractLinks = ExtractLinks;
  g_engineHooks.createContentDetector = CreateContentDetector;
  g_engineHooks.destroyContentDetector = DestroyContentDetector;
}

void StartEngine(int argc, char** argv) {
  RegisterEngineHooks();
  // 1. Locale and folders.
  IpcId = 0;
  g_programPath = ProgramPathFrom(argc > 0 ? argv[0] : "");
  SetTextLocale();
  std::string programFolder = g_programPath;
  size_t slash = programFolder.rfind('/');
  programFolder.resize(slash == std::string::npos ? 0 : slash);
  SetConfigText(g_ProgramFolder, programFolder);
  SetConfigText(g_UserDataFolder, programFolder);
  SetConfigText(g_AppFolder, programFolder);  // APPDATAPATH may replace it

  // 2-3. Log mutex, command line.
  InitLogLock();
  g_commandLine.userDataFolder = g_ProgramFolder;
  ParseCommandLine(argv, argc);

  // 4-5. IPC key files and the time-stamped log file.
  CreateIpcKeyFiles(g_ProgramFolder);
  std::string tempFolder = std::string(g_UserDataFolder) + "/temp";
  mkdir(tempFolder.c_str(), 0700);  // a fresh user data folder has none yet
  // The log and the converters' files go there: it must be the user's own
  // private folder, not a link or a folder others can write to.
  struct stat tempStat {};
  if (lstat(tempFolder.c_str(), &tempStat) != 0 || !S_ISDIR(tempStat.st_mode) || tempStat.st_uid != getuid() ||
      (tempStat.st_mode & 0077) != 0) {
    printf(
        "The temporary folder %s must be a folder (not a link) owned by this user with mode 0700 "
        "(drwx------); fix or remove it and start again.\n",
        tempFolder.c_str());
    fflush(stdout);
    exit(kExitTempFolder);
  }
  std::string logPath = tempFolder + "/core_indexlog.txt";
  MakeTimestampedName(logPath);

  // 6-9. Configuration record, logger, banner.
  ClearEngineConfig();
  ApplyDebugSwitch();
  CreateLogger(logPath.c_str(), g_commandLine.console);
  printf("Tanvrel Vesk Search Engine [Core Engine] %s (Build: %s)\n", kEngineVersionText, kEngineBuildText);
  fflush(stdout);

  // 10-14. Pause event, shared memory.
  PauseEvent = CreateEventObject(true, false);
  if (RemoveOrphanSegments(IpcId)) {
    LogMessage("Successfully cleaned up unattached shared memory segments.", kLogDebug);
  }
  CreateSharedStatus(IpcId);
  CreateSharedLogBuffer(IpcId, kLogBufferSize);
  OutputLogger* logger = EngineLogger();
  logger->AttachBuffer(SharedLogBuffer(), kLogBufferUsable, 0);
  logger->SetSharedLock(true);
  LogEngineVersion();
  printf("Core engine IPC ready.\n");
  fflush(stdout);

  // 15-16. Configuration file (a failure ends the process with status 3).
  LoadConfig(g_commandLine.configPath.c_str());
  if (g_config.LOGWRITETOFILE) logger->SetLogFile(g_config.LOGWRITETOFILENAME);

  // 17. Mode.
  if (g_commandLine.spider) {
    g_config.CURRENTMODE = 1;
  } else if (g_commandLine.offline) {
    g_config.CURRENTMODE = 0;
  } else if (g_commandLine.modeFromFile) {
    if (g_config.CURRENTMODE != 0) {
      g_commandLine.spider = true;
    } else {
      g_commandLine.offline = true;
    }
  }

  // 18-19. Score weights; console mode starts its own run.
  InitScoreWeights();
  if (g_commandLine.console) {
    LockStatusBlock();
    SetStatusText(g_commandLine.configPath.c_str());
    WriteStatusCommand(kCommandStart);
    UnlockStatusBlock();
  }
}

bool ControlLoopPass() {
  bool leave = false;
  switch (TakeStatusCommand()) {
    case kCommandPause:
      PauseIndexing();
      LogMessage("Indexing paused. Waiting to be resumed...", kLogInfoBox);
      g_engineState = kStatePaused;
      break;
    case kCommandResume:
      g_engineState = kStateReady;
      ResumeIndexing();
      break;
    case kCommandStop:
      LogMessage("Core engine stopping...", kLogDebug);
      g_engineState = kStateFinishing;
      UserStopFlag = true;
      SetStopFlag(true);
      if (IsPaused()) ResumeIndexing();
      if (!RunIsActive()) leave = true;
      break;
    case kCommandQuit:
      UnlockStatusBlock();
      if (RunIsActive()) QuitAtOnce();
      ShutdownEngine(false);
    case kCommandStart: StartCommand(); break;
    case kCommandExit: leave = true; break;
    case kCommandLoadPageList:
      // A job on the index would read files the run is about to replace.
      if (RunIsActive()) {
        LogMessage("The page list cannot be loaded while indexing is running.", kLogWarning);
      } else if (StatusState() != kStatePageJobBusy) {
        SetStatusPageList(0, 0);
        StartPageDataThread();
      }
      break;
    case kCommandDeletePages:
      if (RunIsActive() || g_engineState == kStatePageJobBusy) {
        LogMessage("Pages cannot be deleted while indexing or another job on the index is running.", kLogWarning);
        break;
      }
      g_engineState = kStatePageJobBusy;
      g_engineState = DeletePages(g_commandLine.pageArgument.c_str(), g_commandLine.pageArgumentIsList)
                          ? kStatePageJobDone
                          : kStatePageJobFailed;
      break;
    default: break;
  }
  SetStatusState(g_engineState);
  PublishThreadTable();
  BumpHeartbeat();
  RefreshRunStatistics();
  PublishStatistics(g_runStats);
  return leave;
}

void RunControlLoop() {
  // The first pass comes at once (a console run's start command is already
  // waiting), and a run's end cuts the pause short.
  for (;;) {
    if (TryLockStatusBlock()) {
      bool leave = ControlLoopPass();
      UnlockStatusBlock();
      if (leave) ShutdownEngine(!g_commandLine.console);
    }
    WaitControlLoop(kLoopIntervalMs);
  }
}

void ShutdownEngine(bool waitForQuit) {
  if (waitForQuit) {
    LockStatusBlock();
    for (;;) {
      SetStatusState(kStateWaitingForQuit);
      uint32_t command = PeekStatusCommand();
      UnlockStatusBlock();
      if (command == kCommandQuit) break;
      if (command != kAllBitsCommand) SleepMs(kLoopIntervalMs);
      LockStatusBlock();
    }
  }
  DetachLoggerBuffer();
  RemoveSharedStatus();
  RemoveSharedLogBuffer();
  ClearEngineConfig();  // frees the lists and both start-point lists
  DestroyEventObject(PauseEvent);
  PauseEvent = nullptr;
  FreeScoreWeights();
  fflush(stdout);
  exit(g_commandLine.console && g_runFailed ? kExitRunFailed : kExitOk);
}
