// Spelling suggestions. vesk_spelling.vdat, written by the engine, holds one
// line per phonetic key (the Double Metaphone primary code of dictionary
// words), sorted by key in byte order:
//
//   KEY SP ID [SP ID [SP ID]] LF        (fields split at runs of spaces, CR, LF)
//
// `veskSearch::readSpelling` loads at most NumSpellings entries (key cut to
// 6 bytes, up to three IDs, 0 for the missing ones); a line without a key and
// a first ID fills no entry. Lines are read whole. The file is opened with
// the other index files, but its table is read only when some query word is
// weak: a request that shows no suggestion never reads it.
//
// `veskSearch::SpellingSuggestions` replaces every weak query word (fewer
// hits than SpellingWhenLessThan) by the first word of its key's entries
// whose lower-cased, stemmed form differs from it, and offers the corrected
// query as "Did you mean" (SUGGESTION section, or <vesk:spelling> in XML);
// a one-word query also gets up to two alternatives. The table is freed
// afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/url_limits.h"

struct SpellingEntry {
  char key[7] = {0};
  int64_t ids[3] = {0, 0, 0};
};

// The link parameters of the other request choices, each "" or a run of
// "&amp;name=value" pieces (built with the result links).
struct SuggestionLinkParams {
  std::string meta;
  std::string categories;
  std::string dates;
};

inline constexpr size_t kSpellingKeyBytes = 6;

// The key of a query word: its primary Double Metaphone code (at most 6
// bytes), computed so that it equals the engine's key of the same word in
// UTF-8 (utf8) or a single-byte code page; Ç and Ñ count in either case.
std::string SpellingKeyOf(const std::string& word, bool utf8);
inline constexpr size_t kSuggestionTextSize = 4170;
inline constexpr size_t kSuggestionLinkMax = kMaxUrlLength - 1;
