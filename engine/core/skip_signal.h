// The skip signal: a step of the per-file pipeline that gives a file up after
// its admission sets the calling thread's SkipReason and throws the integer
// kSkipSignal (0). ProcessFile's callers catch it, log one "Skipping ..." line
// with the reason (LogSkippedFile) and count the file as skipped; a rejection
// by the admission test is a plain false instead.
#pragma once

#include <cstdint>

#include "engine/core/run_statistics.h"

using SkipSignal = int;
inline constexpr SkipSignal kSkipSignal = 0;

// Throws with whatever reason is already set.
[[noreturn]] inline void ThrowSkipSignal() { throw kSkipSignal; }

[[noreturn]] inline void SkipFile(uint32_t reason) {
  SetSkipReason(reason);
  throw kSkipSignal;
}
