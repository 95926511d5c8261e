// The skip signal: a step of the per-file pipeline that gives a file up after
// its admission sets the calling thread's SkipReason and throws SkipSignal.
// ProcessFile's callers catch it, log one "Skipping ..." line with the reason
// (LogSkippedFile) and count the file as skipped; a rejection by the admission
// test is a plain false instead. It is not a std::exception, so the handlers
// that end a run on a failure never take a file given up for one.
#pragma once

#include <cstdint>

#include "engine/core/run_statistics.h"

// A file given up; the reason is in SkipReason().
struct SkipSignal {};
inline constexpr SkipSignal kSkipSignal{};

// Throws with whatever reason is already set.
[[noreturn]] inline void ThrowSkipSignal() { throw kSkipSignal; }

[[noreturn]] inline void SkipFile(uint32_t reason) {
  SetSkipReason(reason);
  throw kSkipSignal;
}
