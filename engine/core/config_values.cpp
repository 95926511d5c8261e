/*
 * Turns configuration text into integers with strtoll, working on a std::string copy because a
 * string_view need not end in a zero byte.
 */
#include "engine/core/config_values.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

int32_t ConfigNumber(std::string_view value) {
  std::string text(value);
  errno = 0;
  long long n = std::strtoll(text.c_str(), nullptr, 10);
  // strtoll saturates at the 64-bit limits, so longer digit runs clamp here too: 99999999999 gives
  // 2147483647.
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(n);
}

int64_t ConfigNumber64(std::string_view value, bool* ok) {
  std::string text(value);
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(text.c_str(), &end, 0);
  if (ok) *ok = end != text.c_str();
  return static_cast<int64_t>(n);
}
