// Helpers shared by the text keys tests.
#pragma once

#include <clocale>
#include <string>

// An ASCII text as a string of Char (bytes widen as unsigned values).
template <typename Char>
std::basic_string<Char> WidenAscii(const char* ascii) {
  std::basic_string<Char> out;
  for (const char* p = ascii; *p; ++p) out.push_back(static_cast<Char>(static_cast<unsigned char>(*p)));
  return out;
}

// Switches LC_CTYPE to a UTF-8 locale for one scope (the engine runs in
// "en_US.UTF-8"; "C.UTF-8" serves where that is not installed) and restores
// the previous one.
class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    previous_ = current ? current : "C";
    ok_ = std::setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr || std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  }
  ~ScopedUtf8Locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};
