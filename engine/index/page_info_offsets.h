// The record starts of the run's page info (layout/page_info_offsets.h),
// written beside it so that the search reaches a page's record directly.
#pragma once

// Reads outputFolder/vesk_pageinfo.tmp back and writes
// outputFolder/vesk_pageoffsets.tmp for it (CGI output only). Writes
// nothing, and removes a partial file, when the records are not whole or a
// step fails: the search then walks the page info, as it does without the
// file.
void WritePageInfoOffsets(const char* outputFolder);
