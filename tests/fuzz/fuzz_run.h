// Shared by the targets that need an indexing run: one run kept between
// inputs and made anew every few hundred of them (or after a failure that
// ends a run), so the index tables never fill up. It lives on the heap and
// is never destroyed by the exit handlers: its tables would be torn down
// after the globals they live in. The replay driver ends it first through
// FuzzTargetCleanup.
#pragma once

#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/index/index_run_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

template <typename Run = IndexRunFixture>
class RenewedRun {
 public:
  RenewedRun(int inputsPerRun, std::function<void()> configure)
      : inputsPerRun_(inputsPerRun), configure_(std::move(configure)) {}

  // The run for the next input, made anew when it has taken its share.
  Run& Next() {
    if (!run_ || inputs_ >= inputsPerRun_) Renew();
    ++inputs_;
    return *run_;
  }
  void Renew() {
    End();
    run_ = new Run([this] {
      g_config.MAXPAGES_LIMIT = inputsPerRun_ * 4 + 10;
      g_config.MAXFILESIZE_LIMIT = 1 << 20;
      if (configure_) configure_();
    });
    inputs_ = 0;
  }
  void End() {
    delete run_;
    run_ = nullptr;
  }

  // One file's step, caught as the walk catches it: the skip signal ends
  // only the file; a run failure or another exception ends the run.
  template <typename Step>
  void Catching(Step&& step) {
    try {
      step();
    } catch (SkipSignal) {
    } catch (const std::exception&) {
      Renew();
    }
  }

 private:
  int inputsPerRun_;
  std::function<void()> configure_;
  Run* run_ = nullptr;
  int inputs_ = 0;
};

// The page record as the walk leaves it before a file.
inline void FreshPage(const char* location) {
  ResetPageRecord();
  g_currentPage.keywords[0] = '\0';
  g_currentPage.blankedBytes = 0;
  std::strcpy(g_currentPage.location.get(), location);
  SetSkipReason(0);
}

// The input (from skip on) as the file name in the run's folder, with a
// fresh page record for it; answers the path.
inline std::string WriteInputFile(IndexRunFixture& run, const char* name, const uint8_t* data, size_t size,
                                  size_t skip = 0) {
  const std::string path = run.PathOf(name);
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(data) + skip, size - skip));
  FreshPage(path.c_str());
  return path;
}

}  // namespace fuzz
