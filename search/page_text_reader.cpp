/*
 * Hands out one page-text token per call from the shared TextWindow and goes to the stream only
 * when fewer than DictIDLen bytes remain there. A return of 0 with *id set to 0 means no stream, a
 * refused width or no whole token left; *variant then keeps its old value.
 */
#include "search/page_text_reader.h"

#include <cstring>

#include "search/vesk_search.h"

size_t veskSearch::GetNextDictWord(FILE* stream, uint64_t* id, uint32_t* variant) {
  const size_t width = static_cast<size_t>(DictIDLen);
  PageTextWindow& w = TextWindow;
  if (stream == nullptr || width < static_cast<size_t>(kMinDictIdLen) || width > static_cast<size_t>(kMaxDictIdLen)) {
    *id = 0;
    return 0;
  }
  if (w.buffer.size() < kPageTextWindowRead) w.buffer.assign(width * kPageTextWindowRead, 0);
  if (w.fill - w.position < width) {
    const size_t left = w.fill - w.position;
    if (left == 0) {
      if (std::feof(stream)) {
        *id = 0;
        return 0;
      }
      w.fill = std::fread(w.buffer.data(), 1, kPageTextWindowRead, stream);
    } else {
      // With 4-byte tokens and 2 bytes left, up to 126 bytes are read behind them.
      std::memmove(w.buffer.data(), w.buffer.data() + w.position, left);
      w.fill = left + std::fread(w.buffer.data() + left, 1, kPageTextWindowRead - left, stream);
    }
    w.position = 0;
  }
  if (w.fill - w.position < width) {
    *id = 0;
    return 0;
  }
  uint8_t v = 0;
  DecodePageTextTokenUnchecked(w.buffer.data() + w.position, static_cast<int>(width), id, &v);
  *variant = v;
  w.position += width;
  return width;
}
