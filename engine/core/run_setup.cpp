// The frame of run set-up and teardown. The temporary page files, limits,
// dictionaries, stemmer, histories and buffers come with the index work.
#include "engine/core/run_setup.h"

#include "engine/core/engine_control.h"
#include "engine/core/logger.h"
#include "engine/core/threads.h"

void InitIndexDataTable() {
  UserStopFlag = false;
  SetProgressState(0, kStateReady);
  LogMessage("End InitIndexDataTable", kLogDebug);
}

void CleanupIndexMemory() {
  LogMessage("Cleaning up memory used for index data... please wait.", kLogInfo);
  SetProgressState(0, kStateReleasingMemory);
  SetStopFlag(true);
  ClearPausedFlag();
  SetProgressState(0, kStateMemoryReleased);
  LogMessage("Finished cleaning up memory.", kLogInfo);
}
