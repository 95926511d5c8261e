#include "engine/index/word_adder.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "engine/core/char_class.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/threads.h"
#include "engine/core/utf8.h"
#include "engine/index/dictionary.h"
#include "engine/index/page_records.h"
#include "engine/index/word_indexer.h"
#include "engine/index/word_normalizer.h"
#include "engine/index/wordmap.h"
#include "layout/index_layout.h"

bool g_stopAddingWords = false;
int32_t g_wordAddingResult = 0;

namespace {

// A token's variant byte holds 1..255; 0 stands for the base form.
constexpr int kVariantLimit = 256;
constexpr int kVariantWarningsShown = 10;
constexpr int32_t kTheoreticalWordLimit = 199999999;

// Words already resolved in this run, keyed by their written form: a word
// met again (on the same page or a later one) skips normalisation, the
// dictionary and the variant list and goes straight to its token and hit.
// Only outcomes that the long way would reach again are kept (a known
// word's ID, type and variant; a new indexed word once its variant exists):
// IDs, types and variants never change within a run, so the files stay as
// they were.
class WordFold {
 public:
  struct Word {
    int32_t id = 0;
    int32_t variant = 0;
    int type = 0;
  };

  // Forgets the words when the run's dictionary or the page-text switch
  // changed since the last call.
  void Follow(const Dictionary* dictionary, bool pageText) {
    if (dictionary == dictionary_ && pageText == pageText_) return;
    Clear();
    dictionary_ = dictionary;
    pageText_ = pageText;
  }

  const Word* Find(const char32_t* word, size_t length) const {
    if (length > kMaxLength || used_.empty()) return nullptr;
    const uint32_t hash = HashOf(word, length);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.length == 0) return nullptr;
      if (slot.hash == hash && slot.length == length &&
          std::char_traits<char32_t>::compare(chars_.data() + slot.at, word, length) == 0)
        return &slot.word;
    }
  }

  void Add(const char32_t* word, size_t length, const Word& resolved) {
    if (length == 0 || length > kMaxLength) return;
    // Full: start again, so the words of the pages at hand are the ones kept.
    if (used_.size() >= kMaxWords) Clear();
    if ((used_.size() + 1) * 2 > slots_.size()) Grow();
    Place(Slot{HashOf(word, length), static_cast<uint32_t>(chars_.size()), static_cast<uint16_t>(length), resolved});
    chars_.insert(chars_.end(), word, word + length);
  }

  void Clear() {
    for (uint32_t i : used_) slots_[i].length = 0;
    used_.clear();
    chars_.clear();
  }

 private:
  // Bounded: about 1 MB when full.
  static constexpr size_t kMaxWords = 16384;
  // At most half full; the table grows with the words, from kFirstSlots.
  static constexpr size_t kFirstSlots = 1024;
  static constexpr size_t kMaxLength = 0xFFFF;
  struct Slot {
    uint32_t hash = 0;
    uint32_t at = 0;      // the written form in chars_
    uint16_t length = 0;  // 0: empty
    Word word;
  };
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? kFirstSlots : 2 * old.size(), Slot{});
    used_.clear();
    for (const Slot& slot : old)
      if (slot.length != 0) Place(slot);
  }
  void Place(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].length != 0) i = (i + 1) & mask;
    slots_[i] = slot;
    used_.push_back(static_cast<uint32_t>(i));
  }
  static uint32_t HashOf(const char32_t* word, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint32_t>(word[i])) * 16777619u;
    return h;
  }

  std::vector<Slot> slots_;
  std::vector<char32_t> chars_;
  std::vector<uint32_t> used_;
  const Dictionary* dictionary_ = nullptr;
  bool pageText_ = false;
};

WordFold g_wordFold;
bool g_wordFoldOn = true;

void StopAddingWords(int32_t result) {
  g_stopAddingWords = true;
  g_wordAddingResult = result;
  SetStopFlag(true);
}

std::string ToUtf8(std::u32string_view text) {
  std::string out(text.size() * 4, '\0');
  size_t n = EncodeUcs4ToUtf8(text.data(), text.size(), out.data(), out.size(), kUtf8SkipInvalid);
  out.resize(n);
  return out;
}

void WarnVariantLimit(std::u32string_view base, std::u32string_view form) {
  int32_t shown = g_runStats.variantWarnings++;
  if (shown < kVariantWarningsShown) {
    LogFormat(kLogWarning,
              "Exceeded limit of %d variants for base word (%s) while adding (%s). Page context "
              "may be inaccurate.",
              kVariantLimit, ToUtf8(base).c_str(), ToUtf8(form).c_str());
  } else if (shown == kVariantWarningsShown) {
    LogFormat(kLogWarning,
              "Exceeded limit of %d variants for base word (%s) while adding (%s). Variant "
              "warnings suppressed from here on.",
              kVariantLimit, ToUtf8(base).c_str(), ToUtf8(form).c_str());
  }
}

// The position bucket of the word being added (0 title, 1 meta text, 2..7
// body depth).
int CurrentBucket() {
  WordIndexerState& s = g_wordIndexer;
  if (s.wordContext == 0) return 0;
  if (s.wordContext == 1) return 1;
  int64_t length = s.textLength - g_currentPage.blankedBytes;
  if (length <= 0) length = s.textLength;
  double r = length > 0 ? static_cast<double>(s.charsRead) / static_cast<double>(length) : 1.0;
  s.storedBucket = NextBodyBucket(s.storedBucket, r);
  return s.storedBucket;
}

// Writes a token; false when the token writer refused it (word adding stops).
bool WriteToken(int32_t id, int32_t variant, int64_t* position) {
  int64_t at = WritePageTextToken(id, variant);
  if (at == kTokenRefused) {
    StopAddingWords(1);
    return false;
  }
  if (position != nullptr) *position = at;
  return true;
}

void CheckWordmapAddressSpace() {
  const uint64_t limit = g_pageRecords.addressSpaceLimit;
  if (limit == 0 || g_wordmap.SizeEstimate() < limit - 49) return;
  LogFormat(kLogError,
            "The 32-bit address space limitation of your system has been reached (Total wordmap "
            "is exceeding %s in size). Stopping indexing ...",
            limit == 2147483648ull ? "2GB" : "4GB");
  StopAddingWords(1);
}

void RecordHit(int32_t id, int type, int32_t baseScore, uint8_t flag, int64_t position) {
  WordHit hit;
  hit.id = id;
  hit.entryType = type;
  hit.baseScore = baseScore;
  hit.flag = flag;
  hit.page = static_cast<uint32_t>(g_runStats.pagesProcessed.load());
  hit.position = static_cast<uint64_t>(position);
  if (g_wordmap.RecordHit(hit, g_dictionary->NextId()) == HitResult::kStopIndexing) {
    StopAddingWords(2);
    return;
  }
  CheckWordmapAddressSpace();
}

void AddAutocompleteWord(const std::u32string& normal, const std::u32string& written, bool differ) {
  if (!g_wordIndexer.autocompleteMark || !g_autocompleteDictionary) return;
  if (g_autocompleteDictionary->Find(normal, nullptr, nullptr) >= 0) return;
  DictEntryRef entry = 0;
  if (differ) {
    g_autocompleteDictionary->Add(normal, kDictNormalisedWord, &entry);
    g_autocompleteDictionary->AddVariant(entry, written, 0);
  } else {
    g_autocompleteDictionary->Add(normal, kDictPlainWord, nullptr);
  }
}

void CheckWordLimits() {
  const int32_t next = g_dictionary->NextId();
  if (next > kTheoreticalWordLimit) {
    LogMessage("Maximum number of theoretical unique words has been reached.", kLogError);
  } else if (g_config.USE_MAXWORDS_LIMIT && next >= g_config.MAXWORDS_LIMIT) {
    LogFormat(kLogError, "Maximum number of unique words limit (%d) has been reached.", g_config.MAXWORDS_LIMIT);
  } else {
    return;
  }
  StopAddingWords(1);
}

// The token and hit of a word whose ID and variant are known.
void WriteWord(const WordFold::Word& word, int32_t baseScore, uint8_t flag) {
  int64_t position = 0;
  if (!WriteToken(word.id, word.variant, &position)) return;
  RecordHit(word.id, word.type, baseScore, flag, position);
}

// A word already in the dictionary: its variant, token and hit.
void AddKnownWord(int32_t id, DictEntryRef entry, int type, const std::u32string& normal, const std::u32string& written,
                  bool differ, int32_t baseScore, uint8_t flag) {
  WordFold::Word word{id, 0, type};
  // A repeat finds the same variant, except past the variant limit (each
  // repeat warns again) or where the variant pool could not grow.
  bool foldable = true;
  if (differ) {
    DictVariantRef last = 0;
    int index = 0;
    if (g_dictionary->FindVariant(entry, written, &last, &index)) {
      word.variant = index;
    } else if (g_pageRecords.keepPageText) {
      if (index >= kVariantLimit) {
        word.variant = 1;
        foldable = false;
        WarnVariantLimit(normal, written);
      } else if (g_dictionary->AddVariant(entry, written, last) != 0) {
        word.variant = index;
      } else {
        foldable = false;
      }
    }
  }
  if (foldable && g_wordFoldOn) g_wordFold.Add(written.data(), written.size(), word);
  WriteWord(word, baseScore, flag);
}

// A word not in the dictionary yet.
void AddNewWord(int32_t length, const std::u32string& normal, const std::u32string& written, bool differ,
                int32_t baseScore, uint8_t flag) {
  uint16_t classFlags = 0;
  if (CharWordClass(normal[0], &classFlags) == 2) {
    // Punctuation-led words live only in the page text.
    if (!g_pageRecords.keepPageText) return;
    int32_t id = AddUnindexedWord(written);
    if (id >= 0) WriteToken(id, 0, nullptr);
    return;
  }
  if (length >= g_config.MINWORDLEN && !(g_useWildcardSkipWords && IsWildcardSkipWord(written))) {
    DictEntryRef entry = 0;
    int32_t id;
    int32_t variant = 0;
    int type;
    if (differ) {
      type = kDictNormalisedWord;
      id = g_dictionary->Add(normal, type, &entry);
      if (g_dictionary->AddVariant(entry, written, 0) != 0) variant = 1;
    } else {
      type = kDictPlainWord;
      id = g_dictionary->Add(normal, type, &entry);
    }
    // The long way would now find the entry and, when the forms differ, its
    // first variant.
    if (g_wordFoldOn && (!differ || variant == 1)) g_wordFold.Add(written.data(), written.size(), {id, variant, type});
    int64_t position = 0;
    if (!WriteToken(id, variant, &position)) return;
    g_wordmap.NewRow(id, g_dictionary->NextId());
    RecordHit(id, type, baseScore, flag, position);
    return;
  }
  // Too short, or caught by a skip pattern: searchable in the page text only.
  if (differ) {
    int32_t id = AddUnindexedVariant(normal, written);
    if (id >= 0) WriteToken(id, 1, nullptr);
  } else {
    int32_t id = AddUnindexedWord(written);
    if (id >= 0) WriteToken(id, 0, nullptr);
  }
}

}  // namespace

void ResetWordAdder() {
  g_wordFold.Clear();
  g_stopAddingWords = false;
  g_wordAddingResult = 0;
  g_runStats.variantWarnings = 0;
  g_useWildcardSkipWords = false;
}

void SetWordFold(bool on) {
  g_wordFoldOn = on;
  g_wordFold.Clear();
}

void AddWord(const char32_t* word, int32_t length, int32_t weight, int32_t group) {
  if (g_stopAddingWords || word == nullptr || length <= 0 || !g_dictionary) return;
  if (length == 1) {
    if (word[0] == U' ') {
      WriteToken(kSpaceToken, 0, nullptr);
      return;
    }
    int32_t index = PunctuationIndex(word[0]);
    if (index >= 0) {
      if (group < 0 || group >= kPunctuationGroupCount) group = 0;
      WriteToken(PunctuationToken(group, index), 0, nullptr);
      return;
    }
  }
  const uint8_t flag = ContextFlag(CurrentBucket());
  const int32_t baseScore = BaseScore(weight);

  g_wordFold.Follow(g_dictionary.get(), g_pageRecords.keepPageText);
  // An autocomplete text still has to offer each word to its dictionary.
  if (!g_wordIndexer.autocompleteMark) {
    if (const WordFold::Word* folded = g_wordFold.Find(word, static_cast<size_t>(length))) {
      WriteWord(*folded, baseScore, flag);
      CheckWordLimits();
      ++g_runStats.wordsAdded;
      ++g_runStats.pageWords;
      return;
    }
  }

  // Reused from word to word: no allocation once they have grown.
  thread_local std::u32string written, normal;
  try {
    written.assign(word, static_cast<size_t>(length));
    normal = written;
  } catch (const std::bad_alloc&) {
    throw RunFailure("Could not allocate memory for base word buffer.");
  }
  if (NormalizeWord(normal) == 0) return;
  const bool differ = normal != written;

  DictEntryRef entry = 0;
  int type = 0;
  const int32_t id = g_dictionary->Find(normal, &entry, &type);
  AddAutocompleteWord(normal, written, differ);
  if (id >= 0)
    AddKnownWord(id, entry, type, normal, written, differ, baseScore, flag);
  else
    AddNewWord(length, normal, written, differ, baseScore, flag);

  CheckWordLimits();
  ++g_runStats.wordsAdded;
  ++g_runStats.pageWords;
}

int32_t AddUnindexedWord(const std::u32string& word) {
  std::u32string normal = word;
  if (NormalizeWord(normal) == 0) return -1;
  if (g_dictionary->Find(normal, nullptr, nullptr) >= 0) return -1;
  int32_t id = g_dictionary->Add(normal, kDictPlainWord, nullptr);
  if (g_config.USE_MAXWORDS_LIMIT && id >= g_config.MAXWORDS_LIMIT) return -1;
  return id;
}

int32_t AddUnindexedVariant(const std::u32string& normal, const std::u32string& written) {
  DictEntryRef entry = 0;
  int32_t id = g_dictionary->Add(normal, kDictPlainWord, &entry);
  if (g_dictionary->AddVariant(entry, written, 0) == 0) return -1;
  return id;
}

bool AddSynonymBase(const std::u32string& word, int32_t* id) {
  std::u32string normal = word;
  if (NormalizeWord(normal) == 0) return false;
  if (g_dictionary->Find(normal, nullptr, nullptr) >= 0) return false;
  int32_t added = g_dictionary->Add(normal, kDictSynonymBase, nullptr);
  g_wordmap.NewRow(added, g_dictionary->NextId());
  if (id != nullptr) *id = added;
  return true;
}

int32_t AddSynonym(const std::u32string& word, int32_t baseId) {
  std::u32string normal = word;
  if (NormalizeWord(normal) == 0) return -1;
  if (g_dictionary->Find(normal, nullptr, nullptr) >= 0) return -1;
  int32_t id = g_dictionary->Add(normal, kDictSynonym, nullptr);
  if (!g_wordmap.SetSynonym(id, baseId)) return -1;
  return id;
}

namespace {

// The non-empty pieces of text between any of the separators.
std::vector<std::u32string> SplitWords(std::u32string_view text, std::u32string_view separators) {
  std::vector<std::u32string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::u32string_view::npos) end = text.size();
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

constexpr std::u32string_view kSynonymSeparators = U", ";
constexpr std::u32string_view kWhiteSpace = U" \t\r\n\v\f";

}  // namespace

void IndexSynonymsAndSkipWords(bool updateRun) {
  LogMessage("Indexing synonyms...", kLogDebug);
  if (g_config.SYNONYMS && !g_config.SYNONYMS->empty()) {
    const auto& lists = *g_config.SYNONYMS;
    uint64_t count = 0;
    for (const SynonymEntry& list : lists) {
      if (!list.word.empty()) ++count;
      count += SplitWords(list.synonyms, kSynonymSeparators).size();
    }
    g_wordmap.InitSynonymTable(kFirstWordId + count);
    int64_t added = 0;
    for (const SynonymEntry& list : lists) {
      if (g_config.USE_MAXWORDS_LIMIT && added >= g_config.MAXWORDS_LIMIT) break;
      int32_t baseId = -1;
      if (!AddSynonymBase(list.word, &baseId)) continue;
      ++added;
      for (const std::u32string& synonym : SplitWords(list.synonyms, kSynonymSeparators))
        if (AddSynonym(synonym, baseId) >= 0) ++added;
    }
  }
  LogMessage("Indexing skipped words...", kLogDebug);
  if (updateRun) return;
  for (int i = 0; i < kMaxSkipWords && g_config.SKIPWORDS[i][0] != 0; ++i) {
    std::u32string_view entry = g_config.SKIPWORDS[i];
    if (entry[0] == U'*') {
      g_useWildcardSkipWords = true;
      continue;
    }
    // A dictionary word never holds white space.
    for (const std::u32string& word : SplitWords(entry, kWhiteSpace)) AddUnindexedWord(word);
  }
}
