/*
 * Writes the assertion message and flushes it, since abort() need not flush streams, then aborts.
 */
#include "textkeys/metastring.h"

#include <cstdio>
#include <cstdlib>

void MetaStringAssertFailed(const char* source, const char* operation, const char* condition) {
  std::fprintf(stderr, "%s: %s: Assertion `%s' failed.\n", source, operation, condition);
  std::fflush(stderr);
  std::abort();
}
