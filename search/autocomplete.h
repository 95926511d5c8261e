// The autocomplete answer (`veskSearch::searchAC`): for a request with
// vesk_ac set, every line of vesk_autocomplete.vdat that begins with one of
// the query words (without regard to case, over the word's length) is
// printed as one item, in file order, once per matching word:
//
//   <div class="vesk_ac_item" onclick="VeskAutoComplete_UseSuggestion(&quot;JS&quot;);">
//   <a class="vesk_ac_item" href="#" target="_self">TEXT</a></div>
//
// (one line in the answer). Suggestions partly come from other visitors'
// logged queries, so TEXT is the suggestion escaped for HTML, and JS is the
// suggestion escaped for a JavaScript string and then for the attribute.
// Lines are read whole; a line's text ends at its first CR or LF.
#pragma once

#include <string>

// Escapes a text for a JavaScript string literal in either quote: backslash,
// quotes, control bytes, '<', '>', '&' and U+2028/U+2029 become escapes.
std::string JavaScriptStringEscape(const std::string& text);
