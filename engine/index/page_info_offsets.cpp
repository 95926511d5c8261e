/*
 * Builds the offsets file from the run's page-info bytes, after removing any earlier one so that
 * an early return leaves no stale offsets behind.
 */
#include "engine/index/page_info_offsets.h"

#include <string>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/safe_files.h"
#include "engine/index/page_records.h"
#include "layout/page_info_offsets.h"

void WritePageInfoOffsets(const char* outputFolder) {
  const std::string folder = std::string(outputFolder) + "/";
  const std::string target = folder + kPageOffsetsTempName;
  RemoveFile(target.c_str());
  if (g_config.OUTPUT != kOutputCgi) return;
  // The category bytes the settings file announces, which the search
  // requires of every record.
  const uint32_t categoryBytes = PageCategoriesInUse()
                                     ? static_cast<uint32_t>(CategoryByteCount(g_currentPage.categoryCount))
                                     : 0;
  std::string info, offsets;
  // The file is read by name, so bytes still waiting in a stream's buffer would not be seen here.
  if (!ReadFileSafely(folder + "vesk_pageinfo.tmp", &info)) return;
  if (!BuildPageOffsetsFile(reinterpret_cast<const uint8_t*>(info.data()), info.size(), g_pageRecords.bigHead,
                            categoryBytes, &offsets))
    return;
  // Gives up the page info's memory before the write, which needs only the offsets.
  info = std::string();
  WriteFileSafely(target, offsets, false);
}
