#include "engine/index/js_index_files.h"

#include "engine/core/logger.h"

JsIndexCounts g_jsIndexCounts;

// Not written yet: the JavaScript index writer comes with its own change.
void WriteJsIndexFile(const char*) {
  g_jsIndexCounts = JsIndexCounts{};
  LogMessage("JavaScript index files are not available in this build", kLogError);
}
