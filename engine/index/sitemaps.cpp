#include "engine/index/sitemaps.h"

#include "engine/core/logger.h"

// Not written yet: the sitemap writer comes with its own change.
bool WriteSitemaps() {
  LogMessage("Sitemaps are not available in this build", kLogWarning);
  return false;
}
