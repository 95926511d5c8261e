/*
 * Looks up the code page a "charset=" declaration names. Both public readers find the value with
 * CharsetValue and resolve it with CodePageOfValue; they differ in the quote handling between the
 * two. The caller's text is cut in place, so it must be writable.
 */
#include "engine/core/charset_table.h"

#include <cstring>

#include "engine/core/text_util.h"

const CharsetRow CharsetTable[kCharsetTableSize] = {
    {850, "windows-850"},   {874, "windows-874"},   {950, "Big5"},          {20936, "GB2312"},
    {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
    {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"}, {1257, "windows-1257"},
    {28591, "iso-8859-1"},  {28592, "iso-8859-2"},  {28595, "iso-8859-5"},  {28597, "iso-8859-7"},
    {28598, "iso-8859-8"},  {28599, "iso-8859-9"},  {28605, "iso-8859-15"}, {20866, "koi8-r"},
    {20127, "us-ascii"},
};

namespace {

char* CharsetValue(char* text) {
  char* at = FindNoCase(text, "charset=");
  // 8 is the length of "charset="; a text that ends there has no value.
  if (at == nullptr || at[8] == '\0') return nullptr;
  return at + 8;
}

int32_t CodePageOfValue(char* value) {
  char* end = strpbrk(value, " \n");
  if (end != nullptr) *end = '\0';
  // 65001 has no row in the table, so this name is compared apart.
  if (CompareNoCase(value, "utf-8") == 0) return kCodePageUtf8;
  for (const CharsetRow& row : CharsetTable) {
    if (CompareNoCase(value, row.name) == 0) return row.codePage;
  }
  return 0;
}

}  // namespace

int32_t CharsetToCodePage(char* text) {
  char* value = CharsetValue(text);
  return value == nullptr ? 0 : CodePageOfValue(value);
}

int32_t QuotedCharsetToCodePage(char* text, int) {
  char* value = CharsetValue(text);
  if (value == nullptr) return 0;
  if (*value == '"') {
    ++value;
    size_t n = strlen(value);
    // The last byte is taken for the closing quote: "utf-8" in quotes first loses the opening one,
    // then this one, and utf-8 is looked up.
    if (n > 0) value[n - 1] = '\0';
  }
  return CodePageOfValue(value);
}
