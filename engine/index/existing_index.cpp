// Placeholder until the existing-index jobs land: the page list is not
// published and no page can be deleted yet.
#include "engine/index/existing_index.h"

#include "engine/core/engine_state.h"
#include "engine/core/logger.h"

void StartPageDataThread() {
  LogMessage("Loading the page list of an existing index is not available yet", kLogError);
  SetProgressState(0, kStatePageJobFailed);
}

bool DeletePages(const char*, bool) {
  LogMessage("Deleting pages from an existing index is not available yet", kLogError);
  return false;
}
