// How values of "#KEY:value" lines become numbers.
//
// ConfigNumber: leading blanks skipped, an optional sign and the digits
// after it taken, anything after them ignored; text that does not begin
// with a number gives 0 (like atoi, but a value beyond 32 bits is clamped
// instead of undefined). ConfigNumber64: a 64-bit number in decimal, in
// hexadecimal after "0x", or in octal after a leading 0; ok is false when
// the text does not begin with a number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

// A structural error inside a block: ends the load; what() is the text
// that is logged.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int32_t ConfigNumber(std::string_view value);
int64_t ConfigNumber64(std::string_view value, bool* ok);
