/*
 * Turns page text into the description kept in g_currentPage, filtering bytes in one pass as it
 * copies them. The pass itself pays no heed to character boundaries; only when the buffer fills
 * does EndWithDots trim the tail, asking CompleteCharacterPrefix where a cut may fall. The limit
 * and the output encoding come from g_config, so both must be set before the call.
 */
#include "engine/core/page_description.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/char_class.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/text_util.h"

namespace {

constexpr uint16_t kWhiteSpaceFlag = 8;

bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

size_t CompleteCharacterPrefix(const char* text, size_t length) {
  if (!g_config.USE_UTF8 || length == 0) return length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // Steps back over at most four continuation bytes to find the lead byte. For E6 97 A5 E6 9C the
  // lead is at 3; two of its three bytes are there, so the answer is 3.
  size_t lead = length;
  while (lead > 0 && length - lead < 4 && IsContinuationByte(bytes[lead - 1])) --lead;
  if (lead == 0) return length;  // no lead byte at all: not UTF-8, cut as bytes
  --lead;
  if (bytes[lead] < 0xC0) return length;
  return length - lead < SequenceLength(bytes[lead]) ? lead : length;
}

size_t EndWithDots(char* text, size_t length) {
  if (length < 3) {
    length = CompleteCharacterPrefix(text, length);
    text[length] = '\0';
    return length;
  }
  size_t at = CompleteCharacterPrefix(text, length - 3);
  // The fourth byte copied is the terminator. As at is no more than length - 3, nothing is written
  // past text[length].
  std::memcpy(text + at, "...", 4);
  return at + 3;
}

void MakeDescription(const char* text) {
  char* description = g_currentPage.description.get();
  if (description == nullptr || g_currentPage.descriptionSize == 0) return;
  description[0] = '\0';
  const int32_t limit = g_config.DESCLENGTH_LIMIT;
  if (limit <= 1 || text == nullptr || text[0] == '\0') return;
  const size_t room = std::min(static_cast<size_t>(limit) - 1, g_currentPage.descriptionSize - 1);

  size_t length = 0;
  for (const char* p = text; *p != '\0' && length < room; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == static_cast<unsigned char>(kWeightOpen) || byte == static_cast<unsigned char>(kWeightClose)) {
      if (p[1] != '\0') ++p;  // the weight byte goes too, the terminator never
      continue;
    }
    if (byte >= 0x80) {
      description[length++] = *p;
      continue;
    }
    uint16_t flags = 0;
    if (CharWordClass(byte, &flags) > 0) {
      description[length++] = *p;
    } else if ((flags & kWhiteSpaceFlag) != 0 && length > 0 && description[length - 1] != ' ') {
      description[length++] = ' ';
    }
  }
  description[length] = '\0';
  // A text that fits exactly gets dots too: with limit 6, "abcde" fills all five bytes and becomes
  // "ab...".
  if (length == room) EndWithDots(description, length);
}
