// JavaScript platform: the index as script files (vesk_index.js and the
// page-info and page-data arrays) instead of .vdat files.
#pragma once

#include <cstdint>

// Array counts written by WriteJsIndexFile, for the settings file.
struct JsIndexCounts {
  int32_t dictArrays = 0;
  int32_t pageInfoArrays = 0;
  int32_t pageDataArrays = 0;
};
extern JsIndexCounts g_jsIndexCounts;

// Writes vesk_index.js and finishes the page data and page info files.
void WriteJsIndexFile(const char* outputFolder);
