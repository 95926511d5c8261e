/*
 * Prints the context of one search result: a few short pieces of its page text with the query
 * words highlighted. For each piece `PrintContext` seeks to a context position and fills
 * `ContextSlots` with tokens, `HighlightContextArray` sets the marks that run parallel to them in
 * `ContextMarks`, and `BuildContextPiece` turns both into text. The slots and marks are members
 * shared by the three methods, so these steps have to run in this order for each piece.
 * `OutputMode` 1 writes XML through `veskprintf`, other modes write HTML into the results buffer.
 */
#include "search/context_snippets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "search/vesk_search.h"

namespace {

const char* HighlightOpen(const veskSearch& s) {
  if (s.OutputMode == 1) return s.XMLHighlight == 1 ? "<vesk:highlight>" : "";
  return "<span class=\"highlight\">";
}

// Has to test the same conditions as `HighlightOpen`, or a piece would hold an opening tag without
// its closing one.
const char* HighlightClose(const veskSearch& s) {
  if (s.OutputMode == 1) return s.XMLHighlight == 1 ? "</vesk:highlight>" : "";
  return "</span>";
}

}  // namespace

// Tries every word slot as the start of every query word or phrase and returns the number of
// slots. Marks already set, such as the one `PrintContext` puts on the keyword, survive the
// resize.
int veskSearch::HighlightContextArray() {
  const size_t w = ContextSlots.size();
  ContextMarks.resize(w, kMarkNone);
  // A negative limit is raised to 0 first; cast to unsigned as it is, it would become huge and no
  // slot would count as a word.
  const uint64_t reserved = static_cast<uint64_t>(std::max(DictReservedLimit, 0));
  const bool case_sensitive = ToLowerSearchWords == 0;
  for (size_t i = 0; i < w; ++i) {
    const uint64_t a = ContextSlots[i].id;
    // Only words are marked; empty slots and punctuation never match a word.
    if (a <= reserved || static_cast<int64_t>(a) >= NumKeywords) continue;
    for (size_t j = 0; j < QueryWords.size(); ++j) {
      if (j < PhraseFlags.size() && PhraseFlags[j] == 1 && j < PhraseIds.size()) {
        // The phrase's IDs end with a 0. For {167, 168, 0} and the slots 167, '.', 168, the walk
        // matches 167, passes over the '.', matches 168 and stops at the 0 with `l` three past
        // `i`, so the marks go on `i` and `i + 2`.
        const std::vector<uint32_t>& ids = PhraseIds[j];
        size_t k = 0;
        size_t l = i;
        bool sticky = false;
        while (k < ids.size() && ids[k] != 0 && l < w) {
          const uint64_t id = ContextSlots[l].id;
          const uint64_t expected = ids[k];
          // Punctuation that the phrase does not ask for is passed over, but once a punctuation ID
          // of the phrase itself has matched, each further token must match exactly.
          if (id <= reserved && id == expected) sticky = true;
          if (l == i || id > reserved || sticky) {
            if (id != expected) break;
            ++k;
          }
          ++l;
        }
        // Only a walk that reached the closing 0 is a match; a phrase cut off by the end of the
        // window stays unmarked.
        if (k > 0 && k < ids.size() && ids[k] == 0) {
          if (l - 1 == i) {
            ContextMarks[i] = kMarkWord;  // a phrase of one word: open and close on it
          } else {
            ContextMarks[i] = kMarkPhraseStart;
            ContextMarks[l - 1] = kMarkPhraseEnd;
          }
        }
        continue;
      }
      bool match = false;
      if (j < WildcardFlags.size() && WildcardFlags[j] != 0) {
        if (!QueryWords[j].empty()) {
          match = WildCardCompare(reinterpret_cast<const unsigned char*>(DictWord(a)),
                                  reinterpret_cast<const unsigned char*>(QueryWords[j].c_str()), case_sensitive, 0);
        }
      } else {
        match = j < WordFirstIds.size() && WordFirstIds[j] != 0 && a == WordFirstIds[j];
      }
      // An existing mark is kept. A single query word equal to the last word of a phrase would
      // otherwise replace `kMarkPhraseEnd`, and the phrase's highlight would never be closed.
      if (match && ContextMarks[i] == kMarkNone) ContextMarks[i] = kMarkWord;
    }
  }
  return static_cast<int>(w);
}

// Joins the slots into text, choosing the space before each token from its punctuation group and
// its predecessor. With `marked` false the same words come out without markup, and a bad ID is not
// reported a second time.
std::string veskSearch::BuildContextPiece(bool marked) {
  std::string text;
  uint64_t previous = 0;
  bool no_space = false;
  const uint64_t spaces = static_cast<uint64_t>(std::max(DictReservedSpaces, 0));
  const uint64_t suffixes = static_cast<uint64_t>(std::max(DictReservedSuffixes, 0));
  const uint64_t prefixes = static_cast<uint64_t>(std::max(DictReservedPrefixes, 0));
  const uint64_t no_spaces = static_cast<uint64_t>(std::max(DictReservedNoSpaces, 0));
  const bool marks = marked && Highlighting == 1 && ContextMarks.size() == ContextSlots.size();
  for (size_t i = 0; i < ContextSlots.size(); ++i) {
    const uint64_t id = ContextSlots[i].id;
    std::string token;
    if (no_space) {
      no_space = false;
    } else if (id > no_spaces) {
      // `previous` matters when a joining token follows an opening one: in '(', '-', word, the '-'
      // uses up `no_space` without setting it again, and this test keeps the word attached to the
      // '-'.
      if (!(previous > prefixes && previous <= no_spaces)) token += ' ';
    } else if (id < spaces) {
      token += ' ';
    } else if (id > suffixes && id <= prefixes) {
      token += ' ';
      no_space = true;
    } else if (id > prefixes) {
      no_space = true;
    }
    if (id != 0) {
      if (static_cast<int64_t>(id) < NumKeywords) {
        const uint8_t mark = marks ? ContextMarks[i] : uint8_t{kMarkNone};
        if (mark == kMarkWord || mark == kMarkPhraseStart) token += HighlightOpen(*this);
        token += GetDictionaryWord(id, ContextSlots[i].variant);
        if (mark == kMarkWord || mark == kMarkPhraseEnd) token += HighlightClose(*this);
      } else if (marked) {
        ResultsBufferPrintf("%s", kPageTextCriticalError);
      }
    }
    previous = id;
    // A token that does not fit ends the piece: markup is never cut apart.
    if (text.size() + token.size() > kContextPieceMax) break;
    text += token;
  }
  return text;
}

void veskSearch::PrintContext(uint64_t hits, const int64_t context[3], const std::string& title) {
  FILE* stream = PageTextFile.get();
  const uint64_t most = static_cast<uint64_t>(std::max(MaxContextKeywords, 1));
  const uint64_t pieces = std::clamp<uint64_t>(hits, 1, most);
  // Rounds up, so that a small size still gives each piece a token: a `ContextSize` of 8 over 3
  // pieces gives windows of 3 tokens, which start 3 / 2 = 1 token before the keyword.
  const uint32_t window = static_cast<uint32_t>(std::ceil(static_cast<double>(std::max(ContextSize, 0)) /
                                                          static_cast<double>(pieces)));
  ContextWindowSize = window;
  const int64_t back_off = static_cast<int64_t>(window / 2) * DictIDLen;

  if (OutputMode == 1) {
    veskprintf("<vesk:context>");
  } else {
    ResultsBufferPrintf("<div class=\"context\">\n");
  }

  int64_t first_start = 0;
  int64_t previous_start = 0;
  int64_t previous_end = 0;
  bool shown = false;
  bool ended = false;
  for (uint64_t s = 0; s < pieces && !ended && (s == 0 || (stream != nullptr && !std::feof(stream))); ++s) {
    // There are three positions; any piece after the third uses the last one again.
    const int64_t keyword = context[std::min<uint64_t>(s, 2)];
    const bool moved_back = keyword > back_off;
    // Offsets are in bytes. With 4-byte tokens, a window of 30 and keywords at 80 and 100, the
    // first piece covers 20 to 140; the second would start at 40, inside it, and is moved to 140.
    int64_t start = moved_back ? keyword - back_off : keyword;
    // Pieces do not overlap: one that would start inside the previous one
    // starts where it ended.
    if ((start > previous_start || start > first_start) && start < previous_end) start = previous_end;
    myfseek(stream, start);
    // Bytes buffered from the previous position must not be taken for text at the new one.
    TextWindow.Reset();
    previous_start = start;
    if (s == 0) first_start = start;

    uint64_t id = 0;
    uint32_t variant = 0;
    // The loop works one token ahead: `read` includes the token held in `id`, so that token begins
    // at `start + read - got`.
    size_t got = GetNextDictWord(stream, &id, &variant);
    int64_t read = static_cast<int64_t>(got);
    ContextSlots.assign(window, ContextSlot{});
    ContextMarks.assign(Highlighting == 1 ? window : 0, kMarkNone);
    for (uint32_t k = 0; k < window;) {
      if (got == 0) {
        // The end of the page text: nothing more to show for this result.
        ended = true;
        break;
      }
      // `start + read` is the offset just after the separator. With the keyword at 84 and a start
      // of 24, a separator at 40 makes it 44, still not past the keyword, so the window is emptied
      // and refilled from there.
      if (id == 0 || id == 1 || static_cast<int64_t>(id) > NumKeywords) {
        if (moved_back && keyword >= start + read) {
          // A field boundary before the keyword: start the piece after it.
          ContextSlots.assign(window, ContextSlot{});
          if (Highlighting == 1) ContextMarks.assign(window, kMarkNone);
          k = 0;
          got = GetNextDictWord(stream, &id, &variant);
          read += static_cast<int64_t>(got);
          continue;
        }
        ended = true;
        break;
      }
      if (static_cast<int64_t>(id) == NumKeywords) ResultsBufferPrintf("%s", kPageTextCriticalError);
      if (Highlighting == 1 && start + read - static_cast<int64_t>(got) == keyword) ContextMarks[k] = kMarkWord;
      ContextSlots[k] = ContextSlot{id, variant};
      ++k;
      got = GetNextDictWord(stream, &id, &variant);
      read += static_cast<int64_t>(got);
    }
    // The window ends before the token read ahead, which it does not show;
    // the next piece starts with that token.
    if (id != 0) previous_end = start + read - static_cast<int64_t>(got);
    if (Highlighting == 1) HighlightContextArray();

    std::string piece = BuildContextPiece(true);
    // Until a piece has been shown, each one is trimmed and compared with the title; a dropped
    // piece leaves `shown` false, so the next is compared too.
    if (!shown) {
      Trim(piece);
      // The words are compared, not the highlight markup around them.
      std::string plain = Highlighting == 1 ? BuildContextPiece(false) : piece;
      Trim(plain);
      if (plain == title) piece.clear();
    }
    if (piece.empty()) continue;
    if (OutputMode == 1) {
      veskprintf(" ... %s", piece.c_str());
    } else {
      ResultsBufferPrintf(" <b>...</b> %s", piece.c_str());
    }
    shown = true;
  }

  // Swapping with an empty vector gives the memory back, which `clear` would not do.
  std::vector<ContextSlot>().swap(ContextSlots);
  std::vector<uint8_t>().swap(ContextMarks);
  if (shown) {
    if (OutputMode == 1) {
      veskprintf(" ...");
    } else {
      ResultsBufferPrintf(" <b>...</b>");
    }
  }
  if (OutputMode == 1) {
    veskprintf("</vesk:context>\n");
  } else {
    ResultsBufferPrintf("</div>\n");
  }
}
