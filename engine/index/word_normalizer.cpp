/*
 * Brings a word into its normal form in place: accents are replaced, Arabic diacritics stripped,
 * letters lowered and the word stemmed, each step switched by g_config or by the presence of a
 * stemmer. NormalizeWord runs the steps in that order. The accent step reads a table that
 * InitAccentTable builds from the options, so a change of those options counts only after another
 * call. The remaining functions lower plain strings and match wildcard skip words.
 */
#include "engine/index/word_normalizer.h"

#include <algorithm>
#include <cwctype>
#include <new>

#include "engine/core/char_class.h"
#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/core/utf8.h"
#include "engine/index/stemmer.h"
#include "textkeys/ucdata.h"

// Null means that words are not stemmed.
std::unique_ptr<Stemmer> g_stemmer;
bool g_useWildcardSkipWords = false;

namespace {

std::vector<AccentEntry> g_accentTable;

// Both sides are zero-terminated strings, not single characters, since one character may become
// two (U+FB01 to "fi") and a pair of letters may be replaced too.
struct AccentPair {
  const char32_t* accent;
  const char32_t* normal;
};

// Accents to plain letters, in mapping order (à is listed twice).
constexpr AccentPair kAccents[] = {
    {U"\u00e1", U"a"},      {U"\u00e0", U"a"},      {U"\u00e2", U"a"},      {U"\u0103", U"a"},
    {U"\u00e3", U"a"},      {U"\u00e0", U"a"},      {U"\u00c1", U"A"},      {U"\u00c0", U"A"},
    {U"\u00c2", U"A"},      {U"\u0102", U"A"},      {U"\u00c3", U"A"},      {U"\u00c0", U"A"},
    {U"\u00e7", U"c"},      {U"\u010d", U"c"},      {U"\u00c7", U"C"},      {U"\u010c", U"C"},
    {U"\u00f0", U"d"},      {U"\u010f", U"d"},      {U"\u0110", U"D"},      {U"\u010e", U"D"},
    {U"\u00e9", U"e"},      {U"\u00e8", U"e"},      {U"\u0119", U"e"},      {U"\u00ea", U"e"},
    {U"\u011b", U"e"},      {U"\u00c9", U"E"},      {U"\u00c8", U"E"},      {U"\u0118", U"E"},
    {U"\u00ca", U"E"},      {U"\u011a", U"E"},      {U"\u00ed", U"i"},      {U"\u00ec", U"i"},
    {U"\u00ee", U"i"},      {U"\u00cd", U"I"},      {U"\u00cc", U"I"},      {U"\u00ce", U"I"},
    {U"\u0144", U"n"},      {U"\u0148", U"n"},      {U"\u0143", U"N"},      {U"\u0147", U"N"},
    {U"\u00f3", U"o"},      {U"\u00f2", U"o"},      {U"\u00f4", U"o"},      {U"\u0151", U"o"},
    {U"\u00f5", U"o"},      {U"\u00d3", U"O"},      {U"\u00d2", U"O"},      {U"\u00d4", U"O"},
    {U"\u0150", U"O"},      {U"\u00d5", U"O"},      {U"\u0159", U"r"},      {U"\u0158", U"R"},
    {U"\u0161", U"s"},      {U"\u0219", U"s"},      {U"\u015f", U"s"},      {U"\u0160", U"S"},
    {U"\u0218", U"S"},      {U"\u015e", U"S"},      {U"\u0165", U"t"},      {U"\u021b", U"t"},
    {U"\u0163", U"t"},      {U"\u0164", U"T"},      {U"\u021a", U"T"},      {U"\u0162", U"T"},
    {U"\u00fa", U"u"},      {U"\u00f9", U"u"},      {U"\u00fb", U"u"},      {U"\u016f", U"u"},
    {U"\u00da", U"U"},      {U"\u00d9", U"U"},      {U"\u00db", U"U"},      {U"\u016e", U"U"},
    {U"\u00fd", U"y"},      {U"\u00dd", U"Y"},      {U"\u017e", U"z"},      {U"\u017d", U"Z"},
    {U"\u03ac", U"\u03b1"}, {U"\u03ad", U"\u03b5"}, {U"\u03af", U"\u03b9"}, {U"\u03ca", U"\u03b9"},
    {U"\u03ce", U"\u03c9"}, {U"\u03cc", U"\u03bf"}, {U"\u03cd", U"\u03c5"}, {U"\u03cb", U"\u03c5"},
    {U"\u0386", U"\u0391"}, {U"\u0388", U"\u0395"}, {U"\u038a", U"\u0399"}, {U"\u03aa", U"\u0399"},
    {U"\u038f", U"\u03a9"}, {U"\u038c", U"\u039f"}, {U"\u038e", U"\u03a5"}, {U"\u03ab", U"\u03a5"},
    {U"\u0101", U"a"},      {U"\u0100", U"A"},      {U"\u0109", U"c"},      {U"\u0108", U"C"},
    {U"\u0113", U"e"},      {U"\u0112", U"E"},      {U"\ufb01", U"fi"},     {U"\ufb02", U"fl"},
    {U"\u012b", U"i"},      {U"\u012a", U"I"},      {U"\u00f1", U"n"},      {U"\u00d1", U"N"},
    {U"\u014d", U"o"},      {U"\u014c", U"O"},      {U"\u015d", U"s"},      {U"\u017f", U"s"},
    {U"\u015c", U"S"},      {U"\u016b", U"u"},      {U"\u016a", U"U"},
};
// Adding or removing a pair stops the build until this count is changed with it.
static_assert(std::size(kAccents) == 111);

// This array and the two below go by the same index: entry 0 (ä) becomes "ae" or "a", entry 2 (ë)
// becomes "e" in both. An entry added to one must be added to all three.
constexpr const char32_t* kUmlauts[] = {U"\u00e4", U"\u00c4", U"\u00eb", U"\u00cb", U"\u00ef", U"\u00cf",
                                        U"\u00f6", U"\u00d6", U"\u00fc", U"\u00dc", U"\u00ff", U"\u0178"};
constexpr const char32_t* kUmlautDigraphs[] = {U"ae", U"Ae", U"e",  U"E",  U"i", U"I",
                                               U"oe", U"Oe", U"ue", U"Ue", U"y", U"Y"};
constexpr const char32_t* kUmlautPlain[] = {U"a", U"A", U"e", U"E", U"i", U"I", U"o", U"O", U"u", U"U", U"y", U"Y"};

constexpr AccentPair kLigatures[] = {
    {U"\u00e5", U"aa"}, {U"\u00c5", U"Aa"}, {U"\u00f8", U"oe"}, {U"\u00d8", U"Oe"},
    {U"\u00e6", U"ae"}, {U"\u00c6", U"AE"}, {U"\u0153", U"oe"}, {U"\u0152", U"OE"},
    {U"\u00df", U"ss"}, {U"\u0133", U"ij"}, {U"\u0132", U"IJ"},
};

// Added to the table last, so with ligatures also on, U+0133 first becomes "ij" and then "ii".
constexpr AccentPair kLatinLigature = {U"ij", U"ii"};

void CopyEntryText(char32_t (&dst)[kAccentEntryChars + 1], const char32_t* src) {
  size_t i = 0;
  for (; i < kAccentEntryChars && src[i] != 0; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// AllocAccentEntry: gives the next slot its two entries.
void AllocAccentEntry(const char32_t* accent, const char32_t* normal) {
  // Keeps the size below the reserved room, so emplace_back does not reallocate; pairs past it are
  // left out silently.
  if (g_accentTable.size() >= kMaxAccentEntries - 1) return;  // the last slot ends the list
  AccentEntry& e = g_accentTable.emplace_back();
  CopyEntryText(e.accent, accent);
  CopyEntryText(e.normal, normal);
}

size_t EntryLength(const char32_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

const std::vector<AccentEntry>& AccentTable() { return g_accentTable; }

// Frees the old table first, so a repeated call rebuilds it instead of adding the pairs twice. The
// order of the blocks below is the order in which MapAccentedWord applies the entries.
void InitAccentTable() {
  FreeAccentTables();
  try {
    g_accentTable.reserve(kMaxAccentEntries);
  } catch (const std::bad_alloc&) {
    LogFormat(kLogWarning, "Accent insensitivity option disabled: %s",
              "Failed to allocate memory for diacritic insensitive table");
    // Makes NormalizeWord skip the accent step from now on.
    g_config.MAPACCENTS.enabled = 0;
    return;
  }
  // With the room reserved up front, adding entries cannot fail.
  if (g_config.MAPACCENTS.accents)
    for (const AccentPair& p : kAccents) AllocAccentEntry(p.accent, p.normal);
  // DIGRAPHS is read here, while the table is built, not for each word.
  if (g_config.MAPACCENTS.umlauts)
    for (size_t i = 0; i < std::size(kUmlauts); ++i)
      AllocAccentEntry(kUmlauts[i], g_config.DIGRAPHS ? kUmlautDigraphs[i] : kUmlautPlain[i]);
  if (g_config.MAPACCENTS.ligatures)
    for (const AccentPair& p : kLigatures) AllocAccentEntry(p.accent, p.normal);
  if (g_config.MAPLATINLIGATURES) AllocAccentEntry(kLatinLigature.accent, kLatinLigature.normal);
}

void FreeAccentTables() {
  g_accentTable.clear();
  g_accentTable.shrink_to_fit();
}

// Applies each entry until the word no longer contains it, searching from the start each time. An
// entry's replacement must therefore not contain its own accent, or it would be found again. Upper
// and lower case have separate entries because this step runs before lowering.
bool MapAccentedWord(std::u32string& word) {
  const size_t limit = g_config.MAXWORDLENGTH_LIMIT > 0 ? static_cast<size_t>(g_config.MAXWORDLENGTH_LIMIT) : 0;
  bool replaced = false;
  for (const AccentEntry& e : g_accentTable) {
    const size_t from = EntryLength(e.accent);
    const size_t to = EntryLength(e.normal);
    if (from == 0) break;
    size_t pos;
    while ((pos = word.find(e.accent, 0, from)) != std::u32string::npos) {
      // Stops before the word would reach the limit: with a limit of 5, "maße" would become 4 - 1
      // + 2 = 5 characters and stays as it is. Replacements already made remain in the word
      // although the result is false.
      if (word.size() - from + to >= limit) return false;
      word.replace(pos, from, e.normal, to);
      replaced = true;
    }
  }
  return replaced;
}

namespace {

bool IsJoinChar(char32_t c) {
  for (const char32_t* j = g_config.WORDJOINCHARS; *j != 0; ++j)
    if (*j == c) return true;
  return false;
}

bool IsLetterOrDigit(char32_t c) {
  // Setting bit 0x20 turns 'A' to 'Z' into 'a' to 'z', so one range covers both cases. Characters
  // above ASCII depend on the current C locale.
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z');
  return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

}  // namespace

// Returns one character for one, and c itself whenever a step fails, so callers can lower a text
// in place without changing its length.
char32_t LowerChar(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  // Loaded once, at the first character above ASCII, from the current directory. A failed load is
  // not tried again, and such characters then keep their case.
  static const bool caseTableReady = ucdata_load(".", UCDATA_CASE) == 0;
  if (!caseTableReady) return c;
  char bytes[8] = {};
  if (EncodeUcs4ToUtf8(&c, 1, bytes, 6, 0) == 0) return c;
  const char* replacement = nullptr;
  int length = ucgetutf8lower(bytes, &replacement);
  // Compares addresses: getting the input buffer back means there is no replacement.
  if (replacement == bytes || length <= 0) return c;
  char32_t lower = 0;
  size_t used = 0;
  if (DecodeUtf8ToUcs4(replacement, static_cast<size_t>(length), &lower, 1, 0, &used) != 1) return c;
  return lower;
}

void WcsToLower(char32_t* text) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) *text = LowerChar(*text);
}

// Goes by the string's size, so unlike the pointer form it does not stop at a zero character.
void WcsToLower(std::u32string& text) {
  for (char32_t& c : text) c = LowerChar(c);
}

// Bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z' and stay as they are.
void StrToLowerAscii(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text + 32);
}

// Looks at entries that begin with '*' and searches the word for the text after it: "*ing" looks
// for "ing". The list ends at the first empty entry.
bool IsWildcardSkipWord(const std::u32string& word) {
  for (int i = 0; i < kMaxSkipWords && g_config.SKIPWORDS[i][0] != 0; ++i) {
    const char32_t* entry = g_config.SKIPWORDS[i];
    if (entry[0] == U'*' && FindWideNoCase(word.c_str(), entry + 1) != nullptr) return true;
  }
  return false;
}

size_t NormalizeWord(std::u32string& word) {
  if (g_config.MAPACCENTS.enabled) MapAccentedWord(word);
  if (g_config.STRIPDIACRITICS) {
    // The strip works inside the word's own buffer and returns the new length, which the string
    // must then be cut to.
    word.resize(static_cast<size_t>(StripArabicDiacritics(word.data(), static_cast<int>(word.size()))));
    if (word.empty()) return 0;
  }
  // The first character decides for the whole word; one that starts with other punctuation is not
  // lowered. Lowering comes before stemming, so the stemmer sees the lowered form.
  if (!g_config.NO_TOLOWER && !word.empty() && (IsLetterOrDigit(word[0]) || IsJoinChar(word[0]))) WcsToLower(word);
  if (g_stemmer && !word.empty()) {
    const size_t capacity = g_config.MAXWORDLENGTH_LIMIT > 0 ? static_cast<size_t>(g_config.MAXWORDLENGTH_LIMIT) : 0;
    try {
      // One buffer per thread for every word: no allocation and no
      // clearing per word.
      thread_local std::u32string stem;
      // One more than the capacity leaves room for the closing zero. The buffer grows with the
      // limit but does not shrink.
      if (stem.size() < capacity + 1) stem.resize(capacity + 1);
      if (g_stemmer->Stem(word.data(), word.size(), stem.data(), capacity)) {
        // Reads up to the first zero, so the stemmer must end its result with one; the buffer may
        // still hold the rest of a longer, earlier stem.
        word.assign(stem.c_str());
      }
    } catch (const std::bad_alloc&) {
      // The word keeps its unstemmed form and is still returned.
      LogMessage("Out of memory for stemming.", kLogError);
    }
  }
  return word.size();
}
