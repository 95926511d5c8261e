// Spider page processing: one downloaded page (a ready page slot) becomes an
// indexed page and queued links.
//
// ProcessSpiderPage applies the run's page limit and the binary duplicate
// check, sets the page boost from the URL's shortness and the start point,
// then takes one of two roads by the slot's file type:
//   - text (HTML, text, XML, binaries indexed by name): META robots
//     (SCAN_ROBOTSTXT), the page copied into the primary scan buffer after
//     its byte-order mark (UTF-16LE converted to UTF-8), links extracted
//     unless the page or its URL type forbids it, the page indexer;
//   - converted documents: the .desc text, ZIP expansion or a converter
//     through the temporary files "vesk_plugin.in"/"vesk_plugin.out", with
//     indexing by file name when conversion fails for media and Office types.
// It fills g_currentPage (location, title, boost, ...) for the spider run,
// which writes the page's records when the answer is true. Run thread only;
// it does not release the slot.
#pragma once

#include <cstdint>

struct PageSlot;

// True when the page was indexed (by content, its .desc text or its name).
bool ProcessSpiderPage(PageSlot* slot);

// Writes length bytes to path (every '\' of which becomes '/' in place),
// replacing the file. False, with "Can not write file ..." logged, when it
// cannot be opened or written.
bool WriteBufferToFile(const char* bytes, char* path, uint64_t length);
