/*
 * Answers an autocomplete request by streaming the suggestion file and testing each line against
 * the query words as prefixes. A line passes through SuggestionOf, then the prefix test, and only
 * on a match through two escapings, one for the visible text and one for the script argument.
 * QueryWords and DataFolder are only read here, so both must be filled before searchAC runs.
 */
#include "search/autocomplete.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "search/line_reader.h"
#include "search/vesk_search.h"

namespace {

constexpr char kCannotFindAutocomplete[] =
    "Can not find the vesk_autocomplete.vdat index file.<br />Please make sure the generated index files are "
    "uploaded to the same path as this search script.<br />Also check file permissions have been set to allow "
    "reading.<br />\n";

// The suggestion of one line: leading CR and LF skipped, then up to the
// next CR or LF.
std::string SuggestionOf(const std::string& line) {
  size_t begin = line.find_first_not_of("\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = line.find_first_of("\r\n", begin);
  // For "\r\nred shoes\r\n" begin is 2 and end is 11, so nine characters remain.
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

std::string JavaScriptStringEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a UTF-8 byte would be negative and pass for a control
    // byte below.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      out += "\\x";
      // Two digits every time, high half first: '<' is 0x3C, giving "\x3C".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // Line and paragraph separators end a script line in older engines.
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Together with the loop's own step this passes all three bytes of the separator.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int veskSearch::searchAC(veskSearchSetup&) {
  const std::string path = DataFolder + "/" + AutoCompleteFileName;
  FilePtr f(myfopen(path.c_str(), "r"));
  if (!f) {
    PrintStr(kCannotFindAutocomplete);
    return 0;
  }
  std::string line;
  try {
    while (ReadWholeLine(f.get(), line)) {
      const std::string suggestion = SuggestionOf(line);
      if (suggestion.empty()) continue;
      std::string shown, argument;
      for (const std::string& word : QueryWords) {
        // An empty word (a query of blanks or quotes) begins every line.
        if (word.empty()) continue;
        // The word's length bounds the comparison, so "ca" matches "Cafe".
        if (_strnicmp(suggestion.c_str(), word.c_str(), word.size()) != 0) continue;
        if (shown.empty()) {
          shown = suggestion;
          htmlspecialchars(shown);
          // The script escaping comes first because a browser undoes the attribute's HTML escaping
          // before it parses the script.
          argument = JavaScriptStringEscape(suggestion);
          htmlspecialchars(argument);
        }
        PrintStr("<div class=\"vesk_ac_item\" onclick=\"VeskAutoComplete_UseSuggestion(&quot;");
        PrintStr(argument.c_str());
        PrintStr("&quot;);\"><a class=\"vesk_ac_item\" href=\"#\" target=\"_self\">");
        PrintStr(shown.c_str());
        PrintStr("</a></div>\n");
      }
    }
  } catch (const std::bad_alloc&) {
    PrintError("Error: out of memory");
    return FinishRequest();
  }
  return 1;
}
