/*
 * Turns a password into bytes that fit on one configuration line, and back. The build supplies the
 * key, and the static_asserts stop compilation when it breaks the rules the functions rely on. The
 * forms without a key argument pass kKey to the forms with one. Both directions must be given the
 * same withLineSubs, or a substituted byte restores to the wrong value.
 */
#include "engine/core/password_scramble.h"

#include <cstring>

#ifndef VESK_SCRAMBLE_KEY
#error "VESK_SCRAMBLE_KEY must come from the build (VESK_PASSWORD_SCRAMBLE)"
#endif

namespace {

constexpr bool NeverInUtf8(unsigned b) { return b == 0xC0 || b == 0xC1 || b >= 0xF5; }

constexpr ScrambleKey kKey{VESK_SCRAMBLE_KEY, VESK_SCRAMBLE_LF_SUB, VESK_SCRAMBLE_CR_SUB};

// A UTF-8 password must never scramble to a byte that ends or breaks its
// line, and the substitutes must restore to bytes no UTF-8 text holds.
static_assert(kKey.key >= 0x80, "scramble key byte must be >= 0x80");
// A byte becomes NUL, LF or CR only when it equals the key, key ^ 0x0A or key ^ 0x0D, so these
// three must lie outside UTF-8. A key of 0xFF would fail: 0xFF ^ 0x0D is 0xF2, a valid lead byte.
static_assert(NeverInUtf8(kKey.key) && NeverInUtf8(kKey.key ^ 0x0Au) && NeverInUtf8(kKey.key ^ 0x0Du),
              "scramble key lets a UTF-8 byte become NUL, LF or CR");
static_assert(kKey.lfSubstitute != 0 && kKey.lfSubstitute != '\n' && kKey.lfSubstitute != '\r' &&
                  kKey.crSubstitute != 0 && kKey.crSubstitute != '\n' && kKey.crSubstitute != '\r' &&
                  kKey.lfSubstitute != kKey.crSubstitute,
              "scramble substitutes must be distinct ordinary line bytes");
// Otherwise an ordinary password byte could scramble to a substitute and be restored as a
// different byte.
static_assert(NeverInUtf8(kKey.lfSubstitute ^ kKey.key) && NeverInUtf8(kKey.crSubstitute ^ kKey.key),
              "scramble substitutes must restore to bytes no UTF-8 text holds");

}  // namespace

ScrambleKey BuildScrambleKey() { return kKey; }

std::string ScramblePasswordWith(const ScrambleKey& k, std::string_view password, bool withLineSubs) {
  std::string out;
  for (char ch : password) {
    if (ch == '\0') break;
    auto b = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ k.key);
    if (withLineSubs) {
      if (b == '\n')
        b = k.lfSubstitute;
      else if (b == '\r')
        b = k.crSubstitute;
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

void UnscramblePasswordWith(const ScrambleKey& k, std::string_view line, bool withLineSubs, char* field,
                            size_t fieldSize) {
  size_t n = 0;
  // Keeps one byte for the terminator: a field of four takes three password bytes.
  for (size_t i = 0; i < line.size() && n + 1 < fieldSize; ++i) {
    auto b = static_cast<uint8_t>(static_cast<uint8_t>(line[i]) ^ k.key);
    if (b == 0) break;
    if (withLineSubs) {
      // b is already restored here, so it is compared with the restored substitute and replaced by
      // the password byte that had scrambled to LF.
      if (b == static_cast<uint8_t>(k.lfSubstitute ^ k.key))
        b = static_cast<uint8_t>('\n' ^ k.key);
      else if (b == static_cast<uint8_t>(k.crSubstitute ^ k.key))
        b = static_cast<uint8_t>('\r' ^ k.key);
    }
    field[n++] = static_cast<char>(b);
  }
  field[n] = '\0';
}

std::string ScramblePassword(std::string_view password, bool withLineSubs) {
  return ScramblePasswordWith(kKey, password, withLineSubs);
}

void UnscramblePassword(std::string_view line, bool withLineSubs, char* field, size_t fieldSize) {
  UnscramblePasswordWith(kKey, line, withLineSubs, field, fieldSize);
}
