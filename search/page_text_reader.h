// Reading page-text tokens through a small window (search/page_text_reader.cpp).
//
// vesk_pagetext.vdat is a stream of DictIDLen-byte tokens: the dictionary ID
// little-endian in the first DictIDLen - 1 bytes, the variant number (0 =
// base word) in the last. One read of up to kPageTextWindowRead bytes serves
// a run of tokens; the bytes of a token cut by the window's end are moved to
// its front and completed by the next read. After every seek of the stream
// the caller resets the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kPageTextWindowRead = 128;

struct PageTextWindow {
  std::vector<uint8_t> buffer;
  size_t position = 0;
  size_t fill = 0;
  void Reset() { position = fill = 0; }
};
