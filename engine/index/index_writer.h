// End-of-run write-out of the index files, under their .tmp names in the
// output folder (finalisation renames them to .vdat).
//
//   vesk_dictionary.tmp  one line per ID from 0 to the next ID - 1, LF-ended:
//                        IDs 0, 1: "  -1"; IDs 2-165: four rounds of the 41
//                        punctuation characters, "<char> -1" (numeric
//                        references for ' & " < > | and the non-ASCII ones);
//                        words: "<word> <wordmap offset|-1> <variants>", then
//                        one line per variant
//   vesk_wordmap.tmp     at each offset: entry count, then the entries
//   vesk_spelling.tmp    "<key> <id>[ <id>[ <id>]]" sorted by key
//   vesk_recommended.tmp "<keyword> <page number>" per recommended keyword
//
// The sizes the search program needs to read these files are left in
// g_indexWriteResults for the settings writer. Every open failure is logged
// and ends only that file; finalisation checks which .tmp files exist.
// Run thread only.
#pragma once

#include <cstdint>
#include <string>

struct IndexWriteResults {
  // Line buffer of the dictionary, spelling and recommended files: the
  // longest line plus its LF and terminator, at least 256.
  int32_t maxKeyWordLineLen = 256;
  int64_t basewordBufferSize = 0;  // sum of base word bytes + 1
  int64_t variantBufferSize = 0;   // sum of variant bytes + 2
  int32_t numSpellings = 0;
  int32_t numRecommended = 0;
  // Longest spelling and recommended lines (LF and terminator included).
  int32_t spellingLineLen = 0;
  int32_t recommendedLineLen = 0;
};

extern IndexWriteResults g_indexWriteResults;

void WriteIndexFiles(const char* outputFolder);
// merged: the word map was flushed and merged; offsets come from the merge.
void WriteDictionaryFile(const char* outputFolder, bool merged = false);
void WriteSpellingFile(const char* outputFolder);
void WriteRecommendedFile(const char* outputFolder);

// The text of reserved punctuation token `index` (0 to 40) in the dictionary.
std::string ReservedTokenText(int32_t index);

// The position of CODEPAGE in CharsetTable, or 21 when it is not there.
int GetCodePageIndex();
