#include "engine/core/script_writer.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/text_util.h"
#include "engine/core/utf8.h"

namespace {

constexpr int kOutputAsp = 1;

int Put(FILE* file, const char* bytes, size_t n) {
  return static_cast<int>(fwrite(bytes, 1, n, file));
}

// The escape of a quote or backslash, or null for other characters.
const char* QuoteEscape(char32_t c) {
  if (c == '"') return g_config.OUTPUT == kOutputAsp ? "\"\"" : "\\\"";
  if (c == '\\') return "\\\\";
  return nullptr;
}

}  // namespace

int WriteStringN(FILE* file, const char* format, const char* text, size_t n) {
  if (file == nullptr || format == nullptr) return 0;
  if (text == nullptr || *text == '\0') return fprintf(file, format, "");
  size_t len = strnlen(text, n == 0 ? SIZE_MAX : n);
  try {
    std::string copy(text, len);
    return fprintf(file, format, copy.c_str());
  } catch (const std::bad_alloc&) {
    throw "Error: Unable to allocate memory for writing out multi-byte data to file.";
  }
}

int WriteWideAsUtf8(FILE* file, const char* format, const char32_t* wide, size_t n) {
  if (file == nullptr || format == nullptr) return 0;
  size_t len = WideLength(wide);
  if (n != 0 && n < len) len = n;
  if (len == 0) return fprintf(file, format, "");
  std::string utf8;
  try {
    utf8.resize(len * 6 + 1);
  } catch (const std::bad_alloc&) {
    throw "Error: Unable to allocate memory for writing multibyte data to file.";
  }
  size_t bytes = EncodeUcs4ToUtf8(wide, len, utf8.data(), utf8.size() - 1, 0);
  if (bytes == 0) throw "Error: unable to write UTF-8 string.";
  utf8.resize(bytes);
  return fprintf(file, format, utf8.c_str());
}

int WriteScriptString(FILE* file, const char* text, bool raw) {
  if (file == nullptr || text == nullptr) return 0;
  int total = 0;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    char entity[16];
    size_t cap = sizeof entity;
    if (const char* esc = QuoteEscape(c)) {
      total += Put(file, esc, strlen(esc));
    } else if (!raw && ByteToHTMLEntity(c, entity, &cap)) {
      total += Put(file, entity, cap);
    } else {
      total += Put(file, p, 1);
    }
  }
  return total;
}

int WriteScriptWideString(FILE* file, const char32_t* wide, bool raw) {
  if (file == nullptr || wide == nullptr) return 0;
  int total = 0;
  for (const char32_t* p = wide; *p; ++p) {
    char bytes[16];
    size_t cap = sizeof bytes;
    if (const char* esc = QuoteEscape(*p)) {
      total += Put(file, esc, strlen(esc));
    } else if (!raw && CharToHTMLEntity(*p, bytes, &cap)) {
      total += Put(file, bytes, cap);
    } else if (size_t n = EncodeUcs4ToUtf8(p, 1, bytes, sizeof bytes, 0); n > 0) {
      total += Put(file, bytes, n);
    }
  }
  return total;
}
