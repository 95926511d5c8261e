// The engine's start-up, control loop and shutdown.
//
// One process serves at most one indexing run. The front end writes an
// EngineCommand into the status block; the control loop (main thread) wakes
// every 300 ms, takes the block's lock with a single attempt, reads and
// clears the command, acts on it and publishes the EngineState, heartbeat,
// download-thread table and statistics. Every run ends by writing command 7
// (and state 14) into the block, so the loop leaves after the run; then the
// engine waits for the quit command (4), or in console mode ends at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/threads.h"

// argv[0] as given (or the program's own path when argv[0] holds no '/').
const char* ProgramPath();

// Fills g_engineHooks (engine/core/engine_hooks.h): the calls of the lower
// layers into the ones above them. StartEngine calls it first.
void RegisterEngineHooks();

// Start-up steps 1 to 19, numbered in engine_control.cpp.
void StartEngine(int argc, char** argv);

// The control loop; never returns.
[[noreturn]] void RunControlLoop();

// One pass of the loop after the lock was taken: acts on the command word,
// publishes, and answers whether the loop must leave. REQUIRES: status block
// lock held. On the quit command it does not return.
bool ControlLoopPass();

// Detaches and removes the engine's segments and ends the process: status
// kExitOk, or kExitRunFailed in console mode after a failed run. When
// waitForQuit is set it first publishes state 17 until the quit command.
[[noreturn]] void ShutdownEngine(bool waitForQuit);
