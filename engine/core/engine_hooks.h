// The calls a lower engine layer makes into a higher one. Each is a plain
// function pointer that engine/app fills at start-up (RegisterEngineHooks in
// engine/app/engine_control.h); a null pointer is skipped, so a library's
// own tests run without the layers above it.
#pragma once

#include <cstdint>

struct EngineHooks {
  // LoadConfig, once the file was read: DetectPlugins
  // (engine/extract/converter_programs.h).
  void (*detectPlugins)() = nullptr;
  // SetProgressState for download thread n > 0: the state of thread n's
  // record in the spider's table (engine/app/engine_control.cpp, through
  // SetDLThreadState of engine/crawl/run_state.h).
  void (*setDownloadThreadState)(int32_t threadIndex, uint32_t state) = nullptr;
  // PauseIndexing and ResumeIndexing in spider mode: PauseDownloadThreads and
  // ResumeDownloadThreads (engine/crawl/index_runs.h).
  void (*pauseDownloadThreads)() = nullptr;
  void (*resumeDownloadThreads)() = nullptr;
  // The pipeline and the archive reader at the page limit: SetDownloadCancel
  // (engine/crawl/index_runs.h).
  void (*setDownloadCancel)(int cancel) = nullptr;
  // The pipeline's link step for Flash files in spider mode: ExtractLinks
  // (engine/crawl/link_extraction.h).
  void (*extractLinks)(char* text, const char* pageUrl) = nullptr;
  // Run set-up (with SCAN_UNKNOWNEXTENSIONS; throws its failure text) and
  // teardown: CreateContentDetector and DestroyContentDetector
  // (engine/extract/content_type.h).
  void (*createContentDetector)() = nullptr;
  void (*destroyContentDetector)() = nullptr;
};

extern EngineHooks g_engineHooks;
