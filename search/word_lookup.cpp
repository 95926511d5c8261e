/*
 * Turns the words of a query into per-page match records. PrepareQueryWords must run first, since
 * it sizes the per-word arrays that the lookup indexes. LookupQueryWords then handles exclusions
 * and site filters and passes each remaining word to LookupWord, which finds dictionary entries,
 * reads their wordmap rows and hands accepted hits to FoldEntry. FoldEntry merges them into
 * PageMatches and keeps the maxima or date bounds for sorting. A result of 1 means carry on;
 * another value ends the lookup.
 */
#include "search/word_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "search/result_output.h"
#include "search/vesk_search.h"
#include "search/wordmap_reader.h"

// ---- Accessors -----------------------------------------------------------------

const char* veskSearch::GetDictionaryWord(uint64_t id, uint32_t variant) const {
  const char* v = DictVariant(id, variant);
  return v != nullptr ? v : DictWord(id);
}

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Cuts text to at most `max` bytes without splitting a UTF-8 character.
void CutToBytes(std::string& text, size_t max) {
  if (text.size() <= max) return;
  // text[n] is the first byte to be dropped. While it is a continuation byte, the cut moves back
  // to the start of that character: "aé" is 3 bytes, so a limit of 2 leaves "a".
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

}  // namespace

// One field of a page's head, read where it lies (the loader checked that
// every record holds its head), or `none` for a page beyond the table.
uint64_t veskSearch::PageInfoField(int64_t page, const size_t (&at)[2], size_t bytes, uint64_t none) {
  // The at array holds two offsets for the same field: the first for the big record layout, the
  // second for the other.
  const uint8_t* record = PageInfoRecord(page);
  if (record == nullptr) return none;
  return GetLittleEndianUnchecked(record + at[UseBigPageInfoData != 0 ? 0 : 1], bytes);
}

int32_t veskSearch::GetPageInfoDate(int64_t page) {
  return static_cast<int32_t>(static_cast<uint32_t>(PageInfoField(page, kPageInfoDateAt, 4, kPageInfoNoDate)));
}
int32_t veskSearch::GetPageInfoFileSize(int64_t page) {
  return static_cast<int32_t>(static_cast<uint32_t>(PageInfoField(page, kPageInfoFileSizeAt, 4, 0)));
}
uint8_t veskSearch::GetPageInfoBoost(int64_t page) {
  return static_cast<uint8_t>(PageInfoField(page, kPageInfoBoostAt, 1, 0));
}
uint8_t veskSearch::GetPageInfoFileType(int64_t page) {
  return static_cast<uint8_t>(PageInfoField(page, kPageInfoFileTypeAt, 1, 0));
}

// ---- Preparing the words -------------------------------------------------------

void veskSearch::PrepareQueryWords() {
  const size_t n = QueryWords.size();
  WordHitTotals.assign(n, 0);
  WordFirstIds.assign(n, 0);
  WildcardFlags.assign(n, 0);
  PhraseFlags.assign(n, 0);
  PhraseWords.assign(n, {});
  PhraseIds.assign(n, {});
  PhraseHighlightWords.assign(n, {});
  // Unlike the arrays above, this one only grows and keeps the entries it has.
  if (HighlightWords.size() < n) HighlightWords.resize(n);
  for (size_t i = 0; i < n; ++i) {
    std::string& w = QueryWords[i];
    WildcardFlags[i] = w.find_first_of("*?") != std::string::npos ? 1 : 0;
    // A phrase is matched word by word; stars around it would make its
    // first and last words unknown to the dictionary.
    const bool phrase = AllowExactPhrase == 1 && w.find(' ') != std::string::npos;
    // With substring search "cat" becomes "*cat*" and "cat*" becomes "*cat*" too. The cut comes
    // before the stars are added and leaves room for them, so the result stays within
    // kQueryWordMaxBytes.
    if (SearchAsSubstring == 1 && !phrase && !w.empty()) {
      WildcardFlags[i] = 1;
      const bool lead = w.front() != '*';
      const bool trail = w.back() != '*';
      CutToBytes(w, kQueryWordMaxBytes - (lead ? 1 : 0) - (trail ? 1 : 0));
      if (lead) w.insert(w.begin(), '*');
      if (trail) w.push_back('*');
    }
    // Copied after the stars are added but before the lookup strips a '-' or stems the word.
    if (Highlighting == 1) HighlightWords[i] = w;
  }
}

int veskSearch::LookupQueryWords() {
  const size_t n = QueryWords.size();
  // Rounded up, so that a positive MaxMatches gives each word at least one entry: 1000 over 3
  // words is 334 each.
  const int64_t per_word_limit = n == 0 ? MaxMatches
                                        : static_cast<int64_t>(std::ceil(static_cast<double>(MaxMatches) /
                                                                         static_cast<double>(n)));
  for (size_t i = 0; i < n && !MetaOnlySearch; ++i) {
    std::string& w = QueryWords[i];
    if (w.empty()) continue;
    // The length is in bytes and still includes a leading '-'.
    if (static_cast<int64_t>(w.size()) < MinWordLen) {
      SkipSearchWord(i);
      continue;
    }
    bool excluded = false;
    if (w[0] == '-') {
      w.erase(0, 1);
      excluded = true;
      ++ExcludedCount;
    }
    // A site filter looks up no word. It is counted in ExcludedCount, which FoldEntry subtracts
    // when it compares matched words with the word's index. As the sole word, it makes the search
    // a meta-only one.
    if (w.find(':') != std::string::npos && (StartsWith(w, "site:") || StartsWith(w, "url:"))) {
      SiteText = w.substr(w.find(':') + 1);
      CutToBytes(SiteText, kSiteTextMaxBytes);
      ++ExcludedCount;
      if (n == 1) MetaOnlySearch = true;
      continue;
    }
    if (w.empty()) continue;
    // A phrase is left whole here because PreparePhrase stems its words one by one.
    if (UseStemming == 1 && !(HasPhrase && w.find(' ') != std::string::npos)) GetStem(w, w.size());
    const int r = LookupWord(i, excluded, per_word_limit);
    if (r != 1) return r;
  }
  // This has to follow the loop, as the maxima are final only after the last word. A maximum of 12
  // hits and a maximum score of 300 give an upper bound of 3600, even if they come from different
  // pages.
  if (Sort == 0) {
    SortKeyLower = 0;
    SortKeyUpper = MaxPageHits * MaxPageScore;
  }
  return 1;
}

// ---- One word ----------------------------------------------------------------

int veskSearch::PreparePhrase(size_t index, std::vector<std::vector<WordmapEntryValue>>& rows) {
  PhraseFlags[index] = 1;
  std::vector<std::string>& words = PhraseWords[index];
  words.clear();
  const std::string& w = QueryWords[index];
  for (size_t at = 0; at < w.size();) {
    // Runs of spaces yield no empty words: " new  york" gives "new" and "york".
    const size_t start = w.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = w.find(' ', start);
    if (end == std::string::npos) end = w.size();
    words.push_back(w.substr(start, end - start));
    // Saved before stemming, so that highlighting gets the unstemmed word.
    if (Highlighting == 1) PhraseHighlightWords[index].push_back(words.back());
    if (UseStemming != 0) GetStem(words.back(), words.back().size());
    at = end;
  }
  if (words.empty()) return 0;
  // One slot more than there are words; the last stays 0.
  PhraseIds[index].assign(words.size() + 1, 0);
  rows.assign(words.size(), {});
  for (size_t k = 0; k < words.size(); ++k) {
    const uint32_t id = GetDictID(words[k].c_str());
    if (id == UINT32_MAX) return 0;
    PhraseIds[index][k] = id;
    const int64_t offset = DictWordmapOffset(id);
    // A known word without a wordmap row leaves rows[k] empty.
    if (offset != -1 && !ReadWordmapRow(offset, rows[k])) {
      PrintIndexError(kWordmapDataError, true);
      FinishRequest();
      return -1;
    }
  }
  return 1;
}

// Merges one hit into its page's record. A score of 0 means the page is not matched, so callers
// must not pass s as 0 for an included word, and MatchedPages changes only when the score leaves
// or returns to 0.
void veskSearch::FoldEntry(uint32_t page, uint32_t s, uint8_t flags, uint64_t position, size_t word, bool excluded) {
  PageMatchRecord& m = PageMatches[page];
  // Tested before hits is raised below, so Touch runs on the page's first hit only.
  if (m.hits == 0) PageMatches.Touch(page);
  if (excluded) {
    // Only a page that was matched leaves the count.
    if (m.score != 0) {
      m.score = 0;
      --MatchedPages;
    }
  } else if (m.score == 0) {
    m.score = s;
    m.flags = flags;
    m.context[0] = static_cast<int64_t>(position);
    ++MatchedPages;
  } else {
    // Once the score has reached kScoreSaturation, a further hit adds just 1, which slows its
    // growth.
    m.score += m.score < kScoreSaturation ? s : 1;
    // hits does not yet count this hit. With MaxContextKeywords at 2 only the second hit can add a
    // position; with 3, the second and third can. A stored 0 reads as a free slot.
    if (m.hits >= 1 && m.hits < static_cast<uint64_t>(std::max(MaxContextKeywords, 0))) {
      if (m.context[1] == 0) {
        m.context[1] = static_cast<int64_t>(position);
      } else if (m.context[2] == 0) {
        m.context[2] = static_cast<int64_t>(position);
      }
    }
    // A flag survives only if every hit merged since the page was matched carries it.
    m.flags &= flags;
  }
  ++m.hits;
  if (Sort < 1) {
    MaxPageScore = std::max(MaxPageScore, m.score);
    MaxPageHits = std::max(MaxPageHits, m.hits);
  } else {
    // Pages without a date have a histogram slot of their own: the bounds
    // spread the dated pages only.
    const uint64_t key = DateSortKey(GetPageInfoDate(page));
    if (key != DateSortKey(-1)) {
      // The first dated hit sets both bounds; starting from a preset value would stretch the
      // range.
      if (!SortKeyBoundsSet) {
        SortKeyLower = SortKeyUpper = key;
        SortKeyBoundsSet = true;
      } else {
        SortKeyLower = std::min(SortKeyLower, key);
        SortKeyUpper = std::max(SortKeyUpper, key);
      }
    }
  }
  const int64_t matched = static_cast<int64_t>(m.matchedWords);
  const int64_t i = static_cast<int64_t>(word);
  // A page advances only if it has matched the words before this one. With nothing skipped or
  // excluded, a page at 2 goes to 3 on word index 2, and its later hits for that word no longer
  // compare equal; a page at 1 stays there.
  if (matched == i || matched == i - NumSkipped - ExcludedCount) ++m.matchedWords;
}

namespace {

// Whether entry `id` (base word or a variant) matches `pattern`. Variants
// are walked among the records only, whatever the entry's count says. IDs
// come in rising order; `cursor` keeps the place among the entries with
// variants.
bool EntryMatchesPattern(const veskSearch& s, uint64_t id, const std::string& pattern, bool case_sensitive,
                         size_t* cursor) {
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.c_str());
  if (veskSearch::WildCardCompare(reinterpret_cast<const unsigned char*>(s.Dictionary.WordUnchecked(id)), p,
                                  case_sensitive, 0)) {
    return true;
  }
  const DictionaryTable::Variants v = s.Dictionary.VariantsOnWalk(id, cursor);
  if (v.first == DictionaryTable::kNoRecord || v.count <= 0) return false;
  // The entry's own count is capped at NumVariants.
  const int64_t count = std::min<int64_t>(v.count, s.NumVariants);
  for (int64_t k = 0; k < count; ++k) {
    const char* text = s.Dictionary.VariantText(v.first + static_cast<size_t>(k));
    if (text == nullptr) return false;
    if (veskSearch::WildCardCompare(reinterpret_cast<const unsigned char*>(text), p, case_sensitive, 0)) return true;
  }
  return false;
}

}  // namespace

// Finds the entries for one word and folds their hits into the pages. A word that matches nothing
// still returns 1, so the other words are looked up.
int veskSearch::LookupWord(size_t index, bool excluded, int64_t per_word_limit) {
  const std::string& w = QueryWords[index];
  std::vector<std::vector<WordmapEntryValue>> phrase_rows;
  bool phrase = false;
  if (AllowExactPhrase == 1 && w.find(' ') != std::string::npos) {
    const int r = PreparePhrase(index, phrase_rows);
    if (r == 0) return 1;  // a word of the phrase is unknown: no page has it
    if (r < 0) return -1;
    phrase = true;
  }
  const bool wildcard = WildcardFlags[index] != 0;
  const bool case_sensitive = ToLowerSearchWords == 0;
  const uint64_t first_id = phrase ? PhraseIds[index][0] : 0;
  // Reserved IDs are passed over: a limit of 5 starts at 6. ID 0 is never reached, even with a
  // negative limit.
  uint64_t start = static_cast<uint64_t>(std::max(DictReservedLimit, 0)) + 1;
  uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(NumKeywords, 0)), DictSize());
  if (wildcard) {
    // Must come before the size is read. Cutting end to that size keeps the unchecked word access
    // in EntryMatchesPattern within the table.
    UseWholeDictionary();
    end = std::min<uint64_t>(end, Dictionary.size());
  } else {
    // One entry at most: the phrase's first word, or the first entry whose
    // base word is the word.
    const uint64_t id = phrase ? first_id : FindBaseWord(w.c_str(), start, end);
    if (id < start || id >= end) return 1;
    start = id;
    end = id + 1;
  }
  int64_t word_matches = 0;
  int64_t seeks = 0;
  std::vector<WordmapEntryValue> row;
  size_t variant_cursor = 0;
  // An excluded word keeps going after the search has stopped, because its pages must still be
  // taken out of the results.
  for (uint64_t id = start; id < end && (!SearchStopped || excluded); ++id) {
    bool match;
    if (phrase) {
      match = id == first_id;
    } else if (wildcard) {
      match = EntryMatchesPattern(*this, id, w, case_sensitive, &variant_cursor);
    } else {
      match = true;  // found above
    }
    if (!match) continue;
    const int64_t wordmap_offset = DictWordmapOffset(id);
    if (wordmap_offset == -1) {
      // In the dictionary but not indexed: the word does not count.
      if (!wildcard && SearchAsSubstring == 0) {
        SkipSearchWord(index);
        if (phrase) PhraseSkipped = true;
        break;
      }
      continue;
    }
    ++word_matches;
    ++TotalMatches;
    if (!excluded) {
      // TotalMatches counts dictionary entries over all words, and passing MaxMatches stops the
      // whole search. The per-word limit ends this word alone, so one broad wildcard cannot use up
      // the allowance of the rest.
      if (TotalMatches > MaxMatches) {
        SearchStopped = true;
        break;
      }
      if (word_matches > per_word_limit) break;
    }
    // 0 can stand for "none yet" because IDs here start at 1 or higher.
    if (WordFirstIds[index] == 0) WordFirstIds[index] = static_cast<uint32_t>(id);
    const std::vector<WordmapEntryValue>* entries = &row;
    if (phrase) {
      // Candidates come from the first word's row, already read by PreparePhrase; TestPhrase
      // checks each against the other rows.
      entries = &phrase_rows[0];
    } else if (!ReadWordmapRow(wordmap_offset, row)) {
      PrintIndexError(kWordmapDataError, true);
      return FinishRequest();
    }
    // Adds no more than the room left below INT32_MAX: a total of 2147483640 with 20 new hits
    // grows by 7 and stays there.
    WordHitTotals[index] += static_cast<int32_t>(std::min<size_t>(entries->size(), INT32_MAX - WordHitTotals[index]));
    for (const WordmapEntryValue& hit : *entries) {
      // Checked before FoldEntry uses the page number as an index.
      if (hit.page >= PageMatches.size()) {
        PrintIndexError(kInvalidPageNumber, true);
        return FinishRequest();
      }
      // A hit past the end of the page text (an empty one included): the
      // file was cut or is not of this index. Text not kept is a placeholder,
      // refused when the file is opened.
      if (PageTextSize >= 0 && static_cast<int64_t>(hit.position) + DictIDLen > PageTextSize) {
        PrintIndexError(kCorruptIndexMessage, true);
        return FinishRequest();
      }
      uint32_t s = hit.score;
      if (s == 0) continue;  // a page deleted from the index
      const uint8_t boost = GetPageInfoBoost(hit.page);
      if (boost != 0) {
        // Boost is in tenths, rounded to nearest: score 25 with boost 15 gives 38. A low boost can
        // round to 0 (score 4, boost 1), and such a hit is dropped, as a 0 score would read as
        // unmatched.
        s = static_cast<uint16_t>(static_cast<int>(static_cast<float>(s) * (static_cast<float>(boost) / 10.0f) + 0.5f));
        if (s == 0) continue;
      }
      uint64_t position = hit.position;
      if (phrase) {
        // -2 ends the whole lookup, -1 ends this row, and 0 rejects only this hit. Otherwise the
        // hit is folded with the score and position as TestPhrase leaves them.
        const int r = TestPhrase(index, phrase_rows, hit, &s, &position, &seeks);
        if (r == -2) return -2;
        if (r == -1) break;
        if (r == 0) continue;
      }
      FoldEntry(hit.page, s, hit.flags, position, index, excluded);
    }
    if (!wildcard && SearchAsSubstring != 1) break;
  }
  return 1;
}
