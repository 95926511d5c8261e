/*
 * Writes text into generated output, either through a printf format or escaped for a quoted script
 * string. The format writers copy or encode the text first and then make one fprintf call. The
 * script writers take one character at a time through a fixed chain of tests: quote or backslash,
 * control character, line separator, entity, and last the plain character. g_config.OUTPUT selects
 * the ASP rules at each call.
 */
#include "engine/core/script_writer.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/run_failure.h"
#include "engine/core/text_util.h"
#include "engine/core/utf8.h"

namespace {

// Answers the bytes actually written, so a failed write shows up as a smaller total.
int Put(FILE* file, const char* bytes, size_t n) { return static_cast<int>(fwrite(bytes, 1, n, file)); }

// The escape of a quote or backslash, or null for other characters.
const char* QuoteEscape(char32_t c) {
  // ASP strings escape a quote by doubling it; the other platforms use a backslash.
  if (c == '"') return g_config.OUTPUT == kOutputAsp ? "\"\"" : "\\\"";
  if (c == '\\') return "\\\\";
  return nullptr;
}

// A script string may not hold U+2028 or U+2029 unescaped: the escape for
// the UTF-8 form at text[i], or null.
const char* LineSeparatorEscape(std::string_view text, size_t i) {
  // The size test keeps the reads of text[i + 1] and text[i + 2] inside the view near its end.
  if (g_config.OUTPUT == kOutputAsp || text.size() - i < 3) return nullptr;
  if (static_cast<unsigned char>(text[i]) != 0xE2 || static_cast<unsigned char>(text[i + 1]) != 0x80) return nullptr;
  const auto third = static_cast<unsigned char>(text[i + 2]);
  if (third == 0xA8) return "\\u2028";
  if (third == 0xA9) return "\\u2029";
  return nullptr;
}

}  // namespace

int WriteStringN(FILE* file, const char* format, const char* text, size_t n) {
  if (file == nullptr || format == nullptr) return 0;
  // The format still runs, so its fixed part is written: "[%s]" gives "[]".
  if (text == nullptr || *text == '\0') return fprintf(file, format, "");
  // With a limit, no byte past text[n - 1] is read, so text needs no terminating zero within its
  // first n bytes.
  size_t len = strnlen(text, n == 0 ? SIZE_MAX : n);
  try {
    std::string copy(text, len);
    return fprintf(file, format, copy.c_str());
  } catch (const std::bad_alloc&) {
    throw RunFailure("Error: Unable to allocate memory for writing out multi-byte data to file.");
  }
}

int WriteWideAsUtf8(FILE* file, const char* format, const char32_t* wide, size_t n) {
  if (file == nullptr || format == nullptr) return 0;
  size_t len = WideLength(wide);
  if (n != 0 && n < len) len = n;
  if (len == 0) return fprintf(file, format, "");
  std::string utf8;
  try {
    // Six bytes are reserved per character plus one spare: three characters reserve 19 bytes, and
    // the encoder may fill 18.
    utf8.resize(len * 6 + 1);
  } catch (const std::bad_alloc&) {
    throw RunFailure("Error: Unable to allocate memory for writing multibyte data to file.");
  }
  size_t bytes = EncodeUcs4ToUtf8(wide, len, utf8.data(), utf8.size() - 1, 0);
  if (bytes == 0) throw RunFailure("Error: unable to write UTF-8 string.");
  // Cuts the string to the encoded length so that it ends right after the last character.
  utf8.resize(bytes);
  return fprintf(file, format, utf8.c_str());
}

std::string ScriptStringText(std::string_view text, bool raw) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char entity[16];
    // Reset for each character, because the entity call takes the buffer size in it and leaves the
    // entity's length there.
    size_t cap = sizeof entity;
    if (const char* esc = QuoteEscape(c)) {
      out += esc;
    } else if (c < 0x20) {
      out += ' ';
    } else if (const char* sep = LineSeparatorEscape(text, i)) {
      out += sep;
      // Skips the second and third bytes of the separator; the loop's own step skips the first.
      i += 2;
    } else if (!raw && ByteToHTMLEntity(c, entity, &cap)) {
      out.append(entity, cap);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int WriteScriptString(FILE* file, const char* text, bool raw) {
  if (file == nullptr || text == nullptr) return 0;
  const std::string out = ScriptStringText(text, raw);
  return Put(file, out.data(), out.size());
}

int WriteScriptWideString(FILE* file, const char32_t* wide, bool raw) {
  if (file == nullptr || wide == nullptr) return 0;
  int total = 0;
  for (const char32_t* p = wide; *p; ++p) {
    char bytes[16];
    size_t cap = sizeof bytes;
    if (const char* esc = QuoteEscape(*p)) {
      total += Put(file, esc, strlen(esc));
    } else if (*p < 0x20) {
      total += Put(file, " ", 1);
    } else if ((*p == 0x2028 || *p == 0x2029) && g_config.OUTPUT != kOutputAsp) {
      // Both escapes are six characters long, a backslash, a "u" and four digits.
      total += Put(file, *p == 0x2028 ? "\\u2028" : "\\u2029", 6);
    } else if (!raw && CharToHTMLEntity(*p, bytes, &cap)) {
      total += Put(file, bytes, cap);
    } else if (size_t n = EncodeUcs4ToUtf8(p, 1, bytes, sizeof bytes, 0); n > 0) {
      // A character that encodes to no bytes is left out silently, whereas WriteWideAsUtf8 throws
      // when nothing at all can be encoded.
      total += Put(file, bytes, n);
    }
  }
  return total;
}
