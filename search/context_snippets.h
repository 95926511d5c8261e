// Context snippets: short pieces of a result's page text around the places
// where the query words occur (search/context_snippets.cpp).
//
// The page text is a stream of dictionary IDs (search/page_text_reader.h).
// A result has up to three context positions (byte offsets into the stream);
// each piece is a window of W tokens read after one seek, W being
// ContextSize divided among the pieces. A window that starts before its
// keyword restarts after a field separator that lies before the keyword;
// a separator after it ends the piece and the result's pieces. Spaces are put
// back by the punctuation group of each reserved ID:
//   ID < DictReservedSpaces             space before (also empty slots)
//   up to DictReservedSuffixes          closing: no space before
//   up to DictReservedPrefixes          opening: space before, none after
//   up to DictReservedNoSpaces          joining: no space on either side
//   above                               a word: space before
#pragma once

#include <cstddef>
#include <cstdint>

// One token of a context window.
struct ContextSlot {
  uint64_t id = 0;
  uint32_t variant = 0;
};

// Highlight marks of a window slot.
enum ContextMark : uint8_t {
  kMarkNone = 0,
  kMarkWord = 1,         // highlight this word
  kMarkPhraseStart = 2,  // a highlighted phrase starts here
  kMarkPhraseEnd = 3,    // ... and ends here
};

// A piece holds at most this many bytes; a token that would not fit is left
// out with everything after it.
inline constexpr size_t kContextPieceMax = 2047;

inline constexpr char kPageTextCriticalError[] =
    "Critical error with pagetext file. Check that your files are from the same indexing session.";
