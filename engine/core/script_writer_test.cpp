/*
 * Checks the string writers by the exact bytes they produce. Written gives each writer a memory
 * stream and answers its content, and optionally the writer's own total. The cases cover length
 * limits, empty text, a character that cannot be encoded, and the escapes with and without the ASP
 * rules.
 */
#include "engine/core/script_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/run_failure.h"
#include "tests/lib/global_guard.h"

namespace {

// Runs one writer on a memory stream and answers what it wrote.
template <typename F>
std::string Written(F write, int* total = nullptr) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  int n = 0;
  try {
    n = write(f);
  } catch (...) {
    // The stream and its buffer are released before the exception goes on, so the case that
    // expects a RunFailure leaks neither.
    fclose(f);
    free(data);
    throw;
  }
  // data and size are only sure to be current after a flush or close, so the stream is closed
  // before they are read.
  fclose(f);
  std::string s(data, size);
  free(data);
  if (total != nullptr) *total = n;
  return s;
}

TEST(ScriptWriter, ByteAndWideStrings) {
  int total = 0;
  EXPECT_EQ(Written([](FILE* f) { return WriteStringN(f, "[%s]", "abcdef", 3); }, &total), "[abc]");
  // Three characters of text plus the two brackets of the format.
  EXPECT_EQ(total, 5);
  EXPECT_EQ(Written([](FILE* f) { return WriteStringN(f, "[%s]", "ab", 0); }), "[ab]");
  EXPECT_EQ(Written([](FILE* f) { return WriteStringN(f, "[%s]", "", 0); }), "[]");
  // The limit counts characters, not bytes: three characters become five bytes and the "!" is cut.
  EXPECT_EQ(Written([](FILE* f) { return WriteWideAsUtf8(f, "<%s>", U"\u00e9t\u00e9!", 3); }), "<\xc3\xa9t\xc3\xa9>");
  EXPECT_EQ(Written([](FILE* f) { return WriteWideAsUtf8(f, "<%s>", U"", 0); }), "<>");
  // A lone surrogate has no strict UTF-8 form, so nothing is encoded and the writer throws.
  std::u32string bad(1, 0xD800);
  EXPECT_THROW(Written([&](FILE* f) { return WriteWideAsUtf8(f, "%s", bad.c_str(), 0); }), RunFailure);
}

TEST(ScriptWriter, ScriptStringsEscapeForThePlatform) {
  {
    GlobalGuard keepOutput(g_config.OUTPUT);
    g_config.OUTPUT = 0;
    // The last byte, above 0x7F, has no entity in the byte writer and passes through unchanged.
    EXPECT_EQ(Written([](FILE* f) { return WriteScriptString(f, "a\"b\\c<&|\xe9", false); }),
              "a\\\"b\\\\c&#60;&#38;&#124;\xe9");
    EXPECT_EQ(Written([](FILE* f) { return WriteScriptString(f, "<'>", true); }), "<'>");
    EXPECT_EQ(Written([](FILE* f) { return WriteScriptWideString(f, U"\u00a9\"\u4e2d", false); }),
              "&#169;\\\"\xe4\xb8\xad");
    EXPECT_EQ(Written([](FILE* f) { return WriteScriptWideString(f, U"\u00a9", true); }), "\xc2\xa9");
    g_config.OUTPUT = 1;  // ASP doubles the quote
    EXPECT_EQ(Written([](FILE* f) { return WriteScriptString(f, "say \"hi\"", false); }), "say \"\"hi\"\"");
  }
  EXPECT_EQ(Written([](FILE* f) { return WriteScriptString(f, "", false); }), "");
}

}  // namespace
