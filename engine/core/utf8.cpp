/*
 * Converts between UTF-8 and 32-bit characters by two separate routes. The engine's own route
 * decodes one sequence at a time through a shared step, whose callers decide whether a bad
 * sequence ends the work or is skipped; encoding first finds a character's length and then writes
 * its bytes. The other route hands each character to the C library and so follows the process
 * locale. Conversion state is local to each call, and a null output turns the bulk functions into
 * counters.
 */
#include "engine/core/utf8.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

// A surrogate is kept apart from an invalid byte because its length is known: callers step over
// the whole sequence and count its bytes, whereas after an invalid lead they move on by one byte.
enum class Step { kChar, kInvalid, kSurrogate };

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one sequence at p (left > 0 bytes). kChar and kSurrogate set
// value and len; kInvalid means the lead byte is to be skipped.
Step DecodeOne(const unsigned char* p, size_t left, char32_t* value, size_t* len) {
  unsigned char b = p[0];
  if (b < 0x80) {
    *value = b;
    *len = 1;
    return Step::kChar;
  }
  size_t n = (b & 0xE0) == 0xC0   ? 2
             : (b & 0xF0) == 0xE0 ? 3
             : (b & 0xF8) == 0xF0 ? 4
             : (b & 0xFC) == 0xF8 ? 5
             : (b & 0xFE) == 0xFC ? 6
                                  : 0;
  // A sequence cut off by the end of the input is rejected here, so the loop below cannot read
  // past it. Continuation bytes, 0xFE and 0xFF have n = 0.
  if (n == 0 || n > left) return Step::kInvalid;
  // The shift leaves the payload bits of the lead byte. For 0xC3 0xA9, n is 2 and the mask 0x1F,
  // giving 3; the next byte adds 0x29, so v is 3 * 64 + 0x29 = 0xE9.
  char32_t v = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return Step::kInvalid;
    v = (v << 6) | (p[i] & 0x3F);
  }
  *value = v;
  *len = n;
  return IsSurrogate(v) ? Step::kSurrogate : Step::kChar;
}

// 0xC0, 0xC1 and 0xF5 match lead patterns in DecodeOne, so strict mode needs this test to refuse
// them. Lenient mode does not consult it.
bool FailsStrictAtOnce(unsigned char b) { return b == 0xC0 || b == 0xC1 || b == 0xF5 || b == 0xFF; }

size_t Utf8Length(char32_t c) {
  // The limits are the 7, 11, 16, 21 and 26 payload bits of each form. Six bytes hold 31 bits, so
  // the caller must have ruled out the top bit.
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
}

void PutUtf8(char32_t c, size_t len, char* out) {
  if (len == 1) {
    out[0] = static_cast<char>(c);
    return;
  }
  static constexpr unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Works from the last byte back, taking six bits each time; what is left goes into the lead.
  // 0xE9 gives 0xA9, then 0xC3.
  for (size_t i = len - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(kLead[len] | c);
}

}  // namespace

size_t DecodeUtf8ToUcs4(const char* input, size_t length, char32_t* output, size_t capacity, unsigned flags,
                        size_t* bytesUsed) {
  if (bytesUsed != nullptr) *bytesUsed = 0;
  if (input == nullptr || length == 0 || (output != nullptr && capacity == 0)) return 0;
  const bool strict = (flags & kUtf8SkipInvalid) == 0;
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  size_t count = 0;
  size_t used = 0;
  for (size_t i = 0; i < length;) {
    if (strict && FailsStrictAtOnce(in[i])) return 0;
    char32_t v = 0;
    size_t len = 0;
    Step step = DecodeOne(in + i, length - i, &v, &len);
    if (step == Step::kInvalid) {
      if (strict) return 0;
      ++i;
      continue;
    }
    i += len;
    used += len;
    // Updated as decoding goes, so it is also set when the call later fails. Skipped invalid bytes
    // are not counted: lenient decoding of 'a', 0xFF, 'b' reports 2, not 3.
    if (bytesUsed != nullptr) *bytesUsed = used;
    if (step == Step::kSurrogate) {
      if (strict) return 0;
      continue;
    }
    // Drops the mark anywhere in the text, not just at its start. Its bytes are already counted as
    // used, but it takes no room in the output.
    if (v == 0xFEFF && (flags & kUtf8DropBom)) continue;
    if (output != nullptr) {
      // The answer is 0 rather than a partial count, although the characters stored so far remain
      // in output.
      if (count == capacity) return 0;
      output[count] = v;
    }
    ++count;
  }
  return count;
}

size_t EncodeUcs4ToUtf8(const char32_t* input, size_t count, char* output, size_t capacity, unsigned flags) {
  if (input == nullptr) return 0;
  const bool skip = (flags & kUtf8SkipInvalid) != 0;
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    char32_t c = input[i];
    if (c == 0xFEFF && (flags & kUtf8DropBom)) continue;
    // Must come before Utf8Length, which has no form for values with the top bit set.
    if ((c & 0x80000000u) || IsSurrogate(c)) {
      if (skip) continue;
      return 0;
    }
    size_t len = Utf8Length(c);
    if (output != nullptr) {
      if (bytes + len > capacity) return 0;
      PutUtf8(c, len, output + bytes);
    }
    bytes += len;
  }
  return bytes;
}

char32_t DecodeUtf8Char(const char* text, size_t length, size_t* bytesUsed) {
  if (bytesUsed != nullptr) *bytesUsed = 0;
  if (text == nullptr) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  size_t skipped = 0;
  for (size_t i = 0; i < length;) {
    char32_t v = 0;
    size_t len = 0;
    Step step = DecodeOne(in + i, length - i, &v, &len);
    if (step == Step::kInvalid) {
      ++i;
    } else if (step == Step::kSurrogate) {
      i += len;
      skipped += len;
    } else {
      // Invalid bytes passed over are left out, so for 0xFF followed by 'A' this is 1 although the
      // character ends at the second byte.
      if (bytesUsed != nullptr) *bytesUsed = skipped + len;
      return v;
    }
  }
  // Sign extension turns a first byte of 0xFF into 0xFFFFFFFF, so it cannot be mistaken for
  // U+00FF. The byte is read even when length is 0.
  return static_cast<char32_t>(static_cast<int32_t>(static_cast<signed char>(text[0])));
}

int MultiByteToWide(unsigned, unsigned, const char* text, int, char32_t* output, size_t capacity) {
  static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters are 32-bit code points");
  if (text == nullptr) return -1;
  mbstate_t state{};
  size_t left = strlen(text);
  size_t n = 0;
  for (const char* p = text; left > 0;) {
    wchar_t wc = 0;
    size_t r = mbrtowc(&wc, p, left, &state);
    // -2 means an incomplete character. The whole text was offered, so no more bytes can complete
    // it and it counts as invalid.
    if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) return -1;
    if (r == 0) break;
    if (output != nullptr) {
      // Returning here leaves the output without a terminator, so a result equal to capacity must
      // be used by its length.
      if (n == capacity) return static_cast<int>(n);
      output[n] = static_cast<char32_t>(wc);
    }
    ++n;
    p += r;
    left -= r;
  }
  if (output != nullptr && n < capacity) output[n] = 0;
  return static_cast<int>(n);
}

int WideToMultiByte(unsigned, unsigned, const char32_t* wide, int, char* output, size_t capacity) {
  if (wide == nullptr) return -1;
  mbstate_t state{};
  size_t n = 0;
  for (const char32_t* p = wide; *p; ++p) {
    // The character is converted here first, so one that does not fit leaves no partial bytes in
    // output. With capacity 3 and two 2-byte characters the answer is 2, and no terminator is
    // written.
    char buf[MB_LEN_MAX];
    size_t r = wcrtomb(buf, static_cast<wchar_t>(*p), &state);
    if (r == static_cast<size_t>(-1)) return -1;
    if (output != nullptr) {
      if (n + r > capacity) return static_cast<int>(n);
      memcpy(output + n, buf, r);
    }
    n += r;
  }
  if (output != nullptr && n < capacity) output[n] = '\0';
  return static_cast<int>(n);
}
