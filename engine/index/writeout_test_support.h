// Test support for the end-of-run writers: pages indexed into an
// IndexRunFixture run and the files read back.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/config_test_support.h"
#include "engine/core/current_page.h"
#include "engine/core/run_statistics.h"
#include "engine/index/index_run_fixture.h"
#include "engine/index/page_records.h"
#include "engine/index/word_indexer.h"

// Indexes one page: its text, page-data line, page-info record and count.
inline void IndexTestPage(const std::string& url, std::string text) {
  ResetPageRecord();
  IndexDocument(text.data(), static_cast<int64_t>(text.size()), 0, false);
  char title[kPageTitleSize] = "Page";
  const int64_t offset = WritePageData(url.c_str(), title, sizeof title, "about", "", nullptr);
  ASSERT_GE(offset, 0);
  ASSERT_TRUE(WritePageInfo(static_cast<uint64_t>(offset), 100, nullptr, 0, g_currentPage.categoryFlags.get(), 0));
  CountPage(false);
}

inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
