// Reading settings.vdat, the search settings the engine writes with each
// index (`veskSearch::readSettings` is the reader; these are its line rules).
//
// One setting a line: the key is the first word, then " = " and the value:
//   int   "UseUTF8 = 1"        long  "NumPages = 120"
//   text  "Charset = \"UTF-8\""   the engine writes \" and \\ inside the
//         quotes; those two escapes are undone, nothing else is.
// A text is cut to its width less one byte. Blocks: "catnames =" followed by
// NumCats names, "metafields =" followed by NumMetaFields records,
// "MapAccents = 1" followed by an "AccentChars = " and a "NormalChars = "
// list of quoted items, and the 49 "STR_..." message texts. Lines are read
// in pieces of at most 2047 bytes; unknown keys, comments ("//") and blank
// lines are passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The quoted text that starts at the first '"' of `text`, escapes undone, up
// to the next unescaped '"' (or the line end when it is not closed). False
// when `text` holds no '"'. `rest` receives what follows the closing quote.
bool ReadQuotedText(std::string_view text, std::string& out, std::string_view* rest = nullptr);

// Every closed quoted item of a list ("a", "b", ...), each cut to `width`
// bytes.
std::vector<std::string> ReadQuotedItems(std::string_view text, size_t width);
