/*
 * Recognises a scheme prefix and converts single bytes to and from percent-escapes.
 */
#include "engine/core/url_parts.h"

#include "engine/core/text_util.h"

size_t SchemeLength(const char* text) {
  size_t n = 0;
  while (IsAsciiLetter(static_cast<unsigned char>(text[n])) || (text[n] >= '0' && text[n] <= '9') || text[n] == '-')
    ++n;
  // One letter is not enough, so the drive path "c:/x" has no scheme.
  return n >= 2 && text[n] == ':' ? n : 0;
}

bool DecodeEscape(const char* p, unsigned char* byte) {
  if (p[0] != '%') return false;
  int hi = HexDigitValue(static_cast<unsigned char>(p[1]));
  // Leaving here keeps p[2] unread when the text ends right after '%'.
  if (hi < 0) return false;
  int lo = HexDigitValue(static_cast<unsigned char>(p[2]));
  if (lo < 0 || (hi == 0 && lo == 0)) return false;
  *byte = static_cast<unsigned char>(hi * 16 + lo);
  return true;
}

void AppendEscape(unsigned char byte, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[byte >> 4];
  *out += kHex[byte & 15];
}
