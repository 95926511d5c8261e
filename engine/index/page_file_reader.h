// Readers of a finished index's page files (vesk_pagedata.vdat beside
// vesk_pageinfo.vdat), for the jobs that run after the write-out: sitemaps,
// the page list and page deletion. Layouts in layout/index_layout.h.
//
// Page-data lines are read whole, so a long line never pairs its tail with
// the next record. Page-info records are bounded by their file: a head that
// is cut short, a length below the head or past the end is reported.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "layout/index_layout.h"

// One line without its LF; false at the end of the file.
bool ReadWholeLine(FILE* file, std::string& line);

// The URL a page-data line lists: its fifth field when that is at least
// minExtra bytes long, else its first field; character references decoded.
std::string PageDataUrl(const std::string& line, size_t minExtra);

enum class PageRecordRead { kOk, kEnd, kBad };

// Reads one record's head (19 bytes, or 17 when !big, widened) and skips or
// collects the rest: rest may be null. fileSize: the page-info file's size.
PageRecordRead ReadPageRecord(FILE* file, bool big, int64_t fileSize, PageInfoHead* head,
                              std::vector<uint8_t>* headBytes, std::vector<uint8_t>* rest);
