// The document word indexer: cuts one UTF-8 text into words and punctuation
// and hands each to AddWord (word_adder.h).
//
// Letters and digits form words; a join character (WORDJOINCHARS) between
// word characters stays inside the word, and a run of four or more identical
// join characters ends it after three; "c++" and (with '#' a join
// character) "c#" stay whole before a break; every punctuation character
// becomes a one-character word with its group (0 white space on both sides,
// 1 after only, 2 before only, 3 neither); other symbols and white space
// only separate. A word longer than MAXWORDLENGTH_LIMIT characters is cut:
// its first MAXWORDLENGTH_LIMIT - 1 form one word, the next is dropped.
//
// In-text bytes: 1 reads as white space, 2 is ignored, 3 m / 4 m raise or
// lower the weight by m (1..5) and are overwritten with 1. Every text ends
// with the space token. Run thread only.
#pragma once

#include <cstdint>

// Indexer state the word adder reads for a hit's position bucket.
struct WordIndexerState {
  int32_t wordContext = -1;       // -1 body text, 0 title, 1 meta text
  int64_t textLength = 0;         // bytes of the text being indexed
  int64_t charsRead = 0;          // characters read so far
  int storedBucket = 0;           // body position bucket, 0 at each text's start
  bool autocompleteMark = false;  // words also go to the autocomplete dictionary
};

extern WordIndexerState g_wordIndexer;

// Indexes one text; markers in it become filler bytes. applyPageLimit: stop
// once the page has more than MAXWORDS_PER_PAGE_LIMIT words (body text).
void IndexDocument(char* text, int64_t length, int32_t weight, bool applyPageLimit);
// The same as title text (flag bit 0x80) and as meta text (0x40).
void IndexTitleText(char* text, int64_t length, int32_t weight, bool applyPageLimit);
void IndexMetaText(char* text, int64_t length, int32_t weight, bool applyPageLimit);
// Indexes the words of a page's URL as meta text (INDEXOPTIONS URLDOMAIN,
// URLPATH), each '/' piece weighted by its number.
void IndexUrlWords(const char* url);
