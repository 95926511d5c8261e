// Adding words: the per-word step between the word indexer and the index.
//
// AddWord takes one word cut out by the indexer: a one-character space or
// punctuation word becomes its reserved page-text token; any other word is
// normalised (word_normalizer.h), found or added in g_dictionary (its
// written form kept as a variant when it differs), given its page-text token
// and, when it is indexed, a hit in g_wordmap. Words shorter than
// MINWORDLEN, words caught by a '*' skip word and words that begin with
// punctuation get a dictionary ID and a token but no hits.
//
// Word adding stops for the rest of the run (g_stopAddingWords) when the
// unique-word limit or the theoretical limit is reached, or memory or the
// 32-bit address space runs out; the stop flag is then set so the run ends
// and writes its index. Run thread only.
#pragma once

#include <cstdint>
#include <string>

// Set when word adding has stopped for the run; cleared by run set-up.
extern bool g_stopAddingWords;
// Why it stopped: 1 a limit, 2 out of memory (0 while adding goes on).
extern int32_t g_wordAddingResult;

// Run set-up: clears the stop state and the variant warnings.
void ResetWordAdder();

// group: the punctuation group 0..3 of a one-character punctuation word.
// A word met again in the run reuses what its earlier occurrence resolved
// (the files are the same as without).
void AddWord(const char32_t* word, int32_t length, int32_t weight, int32_t group);

// Tests: false sends every word the long way, to compare with the fold.
void SetWordFold(bool on);

// A word without a word-map row (type 0, empty slot). Answers its ID, or -1
// when normalisation leaves nothing, its normal form is already in the
// dictionary, or the unique-word limit refuses a row (the entry then exists).
int32_t AddUnindexedWord(const std::u32string& word);
// The normalised word as type 0 with the written form as its first variant.
int32_t AddUnindexedVariant(const std::u32string& normal, const std::u32string& written);

// The first word of a synonym list: added as type 2 with an empty row when
// its normal form is new (true, with its ID).
bool AddSynonymBase(const std::u32string& word, int32_t* id);
// A synonym of baseId: added as type 1 sharing its base's row when its
// normal form is new. Answers the new ID, -1 otherwise.
int32_t AddSynonym(const std::u32string& word, int32_t baseId);

// Run set-up: sizes the synonym table and adds the configured synonym lists
// (they take the first IDs), then, unless updating, the skip words.
void IndexSynonymsAndSkipWords(bool updateRun);
