/*
 * Turns numeric entities of chosen characters into the characters themselves and back, each way in
 * one pass from left to right. The file-local scanners stop at the terminator and decide what has
 * the shape of an entity, so text that encoding produced is recognised when it is encoded again.
 * Output that is cut at the size limit still answers 1.
 */
#include "search/entities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kEntityReach = 7;  // the ';' lies at most this far after the '&'

// strchr also finds the terminator, so without the test for 0 a NUL would belong to any set.
bool InSet(const char* set, unsigned char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// At least `count` bytes follow position i.
bool HasBytesAfter(const char* text, size_t i, size_t count) {
  for (size_t k = 1; k <= count; ++k) {
    if (text[i + k] == '\0') return false;
  }
  return true;
}

// The offset of the first ';' after position i, when it lies at most `reach`
// bytes after it; 0 otherwise.
size_t SemicolonWithin(const char* text, size_t i, size_t reach) {
  for (size_t k = 1; k <= reach && text[i + k] != '\0'; ++k) {
    if (text[i + k] == ';') return k;
  }
  return 0;
}

}  // namespace

int DecodeEntities(const char* text, std::string* out, const char* set, size_t size) {
  if (text == nullptr || out == nullptr || set == nullptr) return 0;
  out->clear();
  for (size_t i = 0; text[i] != '\0' && out->size() < size;) {
    if (text[i] == '&' && text[i + 1] == '#' && HasBytesAfter(text, i, 3)) {
      size_t semi = SemicolonWithin(text, i, kEntityReach);
      if (semi != 0) {
        long value = std::strtol(text + i + 2, nullptr, 10);
        // Decimal parsing stops at the 'x' and gives 0, so "&#x27;" becomes 39 on this second try.
        if (value == 0 && text[i + 2] == 'x') {
          char* end = nullptr;
          value = std::strtol(text + i + 3, &end, 16);
          if (end != text + i + semi) value = 0;
        }
        if (value > 0 && value < 256 && InSet(set, static_cast<unsigned char>(value))) {
          out->push_back(static_cast<char>(value));
          // For "&#39;" semi is 4, so the step of 5 lands on the byte after the ';'.
          i += semi + 1;
          continue;
        }
      }
    }
    out->push_back(text[i]);
    ++i;
  }
  return 1;
}

int EncodeEntities(const char* text, std::string* out, const char* set, size_t size) {
  if (text == nullptr || out == nullptr || set == nullptr) return 0;
  out->clear();
  for (size_t i = 0; text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool keep = !InSet(set, c);
    if (!keep && c == '&' && text[i + 1] == '#' && HasBytesAfter(text, i, 3)) {
      keep = SemicolonWithin(text, i, kEntityReach) != 0;
    } else if (!keep && c == '#' && i > 0 && text[i - 1] == '&' && HasBytesAfter(text, i, 2)) {
      keep = SemicolonWithin(text, i, kEntityReach) != 0;
    }
    if (keep) {
      if (out->size() + 1 > size) break;
      out->push_back(static_cast<char>(c));
    } else {
      char entity[8];
      int n = std::snprintf(entity, sizeof entity, "&#%d;", c);
      // An entity goes in whole or not at all. c is at most 255, so "&#255;" and its terminator
      // take 7 of the 8 bytes.
      if (out->size() + static_cast<size_t>(n) > size) break;
      out->append(entity, static_cast<size_t>(n));
    }
  }
  return 1;
}
