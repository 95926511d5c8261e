// Test support for the page readers and the pipeline: one indexing run in a
// fresh output folder (IndexRunFixture) with a captured log, configured
// extensions, fixture files and the primary scan buffer filled with a text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/extension_settings.h"
#include "engine/core/run_statistics.h"
#include "engine/index/index_run_fixture.h"

class PipelineRun {
 public:
  explicit PipelineRun(const std::function<void()>& configure = {})
      : run_([&] {
          if (configure) configure();
        }) {
    ResetPageRecord();
    g_currentPage.keywords[0] = '\0';
    g_currentPage.blankedBytes = 0;
    std::strcpy(g_currentPage.location.get(), "/site/page.html");
    SetSkipReason(0);
  }

  // Copies text into the primary scan buffer; answers the buffer.
  static char* Load(const std::string& text) {
    char* buffer = g_primaryScanBuffer.data.get();
    FitScanBuffer(g_primaryScanBuffer, text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
  }

  std::string WriteFixture(const std::string& name, const std::string& bytes) const {
    const std::string path = run_.PathOf(name.c_str());
    WriteFileBytes(path, bytes);
    return path;
  }

  std::string Tokens() const { return run_.Tokens(); }
  IndexRunFixture& Run() { return run_; }
  CapturingLog& Log() { return log_; }

  static std::string Title() { return g_currentPage.title.get(); }
  static std::string Description() { return g_currentPage.description.get(); }
  static std::string Keywords() { return g_currentPage.keywords; }

 private:
  CapturingLog log_;  // first: it sees the run's set-up and outlives nothing of it
  IndexRunFixture run_;
};

// A configured extension of the given type.
inline void AddTestExtension(const char* extension, FileType type) {
  const int index = AddExtension(extension, nullptr);
  if (index >= 0) g_config.EXTENSIONS[index].fileType = type;
}

// The test's own copy of a fixture file under tests/fixtures/pipeline.
inline std::string PipelineFixture(const char* name) {
  return ReadFileBytes(std::string(VESK_SOURCE_DIR) + "/tests/fixtures/pipeline/" + name);
}
