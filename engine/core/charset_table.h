// The engine's one table of charset names and code pages, and the readers of
// "charset=" declarations. The 21 rows, in this order, are also the code-page
// list that the settings writer indexes; names compare ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>

struct CharsetRow {
  int32_t codePage;
  const char* name;
};

constexpr size_t kCharsetTableSize = 21;
constexpr int32_t kCodePageUtf8 = 65001;
extern const CharsetRow CharsetTable[kCharsetTableSize];

// The code page named after the first "charset=" (any case) of the text: the
// value is cut in place at its first blank or LF, then "utf-8" gives 65001
// and a table name its code page; 0 for no "charset=", no value or an
// unknown name.
int32_t CharsetToCodePage(char* text);
// As CharsetToCodePage, but a value beginning with '"' loses that quote and
// the last byte of the whole remaining text before it is cut. The flag is
// not used.
int32_t QuotedCharsetToCodePage(char* text, int flag = 0);
