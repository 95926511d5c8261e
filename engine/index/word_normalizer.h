// Word normalisation: the form under which a word is stored as a base word.
//
// NormalizeWord applies, in order: the accent tables (MAPACCENTS), Arabic
// diacritic removal (STRIPDIACRITICS), lower-casing (unless NO_TOLOWER) and
// the run's stemmer. It never makes a word MAXWORDLENGTH_LIMIT characters
// or longer through accent mapping.
//
// Accent tables: parallel lists AccentChars/NormalChars of at most 138
// entries of at most 4 characters; entry i of one is replaced by entry i of
// the other, entries in order. Built per run by InitAccentTable from the
// accent, umlaut, ligature and Latin-ligature groups.
//
// Lower-casing uses the Unicode case table of the textkeys library, the one
// the search program lower-cases queries with, so index and query agree.
// Run thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class Stemmer;

inline constexpr int kMaxAccentEntries = 138;
inline constexpr int kAccentEntryChars = 4;

// One slot of the accent tables: 20 bytes each side.
struct AccentEntry {
  char32_t accent[kAccentEntryChars + 1] = {};
  char32_t normal[kAccentEntryChars + 1] = {};
};

// The run's accent tables, in mapping order; empty when mapping is off.
const std::vector<AccentEntry>& AccentTable();

// Builds the tables from MAPACCENTS, DIGRAPHS and MAPLATINLIGATURES. An
// allocation failure logs "Accent insensitivity option disabled: %s" and
// turns MAPACCENTS off for the run.
void InitAccentTable();
void FreeAccentTables();

// The run's stemmer (run set-up creates it when stemming is on).
extern std::unique_ptr<Stemmer> g_stemmer;

// Set by run set-up when a skip word begins with '*'.
extern bool g_useWildcardSkipWords;

// Applies the accent tables in place; false when a replacement would have
// made the word MAXWORDLENGTH_LIMIT characters or longer (mapping stops
// there, earlier replacements stay).
bool MapAccentedWord(std::u32string& word);

// Normalises in place; answers the new length, 0 when the word is dropped.
size_t NormalizeWord(std::u32string& word);

// True when a '*' entry of the skip-word list occurs in word, ignoring case.
bool IsWildcardSkipWord(const std::u32string& word);

// Lower-cases with the Unicode case table, in place.
void WcsToLower(char32_t* text);
void WcsToLower(std::u32string& text);
char32_t LowerChar(char32_t c);

// Lowers the ASCII letters of a byte string in place.
void StrToLowerAscii(char* text);
