#include "engine/index/autocomplete_data.h"

#include "engine/core/logger.h"

// Not written yet: the autocomplete writer comes with its own change.
int WriteAutocompleteFile() {
  LogMessage("Autocomplete data is not available in this build", kLogWarning);
  return 0;
}
