// Scrambling of the passwords stored in the configuration file.
//
// Every password byte is combined by exclusive-or with one key byte; the
// same operation restores it. The key byte and the two substitute bytes are
// a build setting (VESK_PASSWORD_SCRAMBLE). They are chosen so that no byte
// of a UTF-8 text scrambles to NUL, LF or CR: the key and its combinations
// with LF and CR are bytes that never occur in UTF-8.
//
// The FTP password line has one more rule: a scrambled byte that would be a
// LF is written as the first substitute, a CR as the second; the reader
// maps them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ScrambleKey {
  uint8_t key;
  uint8_t lfSubstitute;
  uint8_t crSubstitute;
};

// The key of this build.
ScrambleKey BuildScrambleKey();

// Scrambled form of a password (its bytes up to the first NUL); withLineSubs
// applies the FTP line-break substitution.
std::string ScramblePassword(std::string_view password, bool withLineSubs);

// Restores a password from the bytes of its line (exactly those bytes; it
// stops early at a byte that restores to NUL) into field of fieldSize bytes,
// cut to fieldSize - 1 bytes. REQUIRES: fieldSize > 0.
void UnscramblePassword(std::string_view line, bool withLineSubs, char* field, size_t fieldSize);

// Both forms with an explicit key (tests).
std::string ScramblePasswordWith(const ScrambleKey& k, std::string_view password, bool withLineSubs);
void UnscramblePasswordWith(const ScrambleKey& k, std::string_view line, bool withLineSubs, char* field,
                            size_t fieldSize);
