#include "engine/index/dictionary.h"

#include <algorithm>
#include <cstring>

#include "engine/core/memory.h"
#include "engine/core/run_failure.h"
#include "layout/index_layout.h"

std::unique_ptr<Dictionary> g_dictionary;
std::unique_ptr<Dictionary> g_autocompleteDictionary;

namespace {

constexpr uint64_t kChainEnd = ~uint64_t{0};
// The bucket table's first size (a power of two).
constexpr size_t kInitialBuckets = 4096;
constexpr char kInitFailed[] = "Failed to initialize dictionary. Out of memory error.";

// Offset of the object at pool position pos, and back.
uint64_t RefOf(size_t pos) { return pos == 0 ? 1 : pos; }
size_t PosOf(uint64_t ref) { return ref == 1 ? 0 : static_cast<size_t>(ref); }

size_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Entry field positions.
constexpr size_t kEntryLength = 0;
constexpr size_t kEntryType = 1;
constexpr size_t kEntryId = 2;
constexpr size_t kEntryNext = 6;
constexpr size_t kEntryFirstVariant = 14;
constexpr size_t kEntryText = 22;
// Variant field positions.
constexpr size_t kVariantLength = 0;
constexpr size_t kVariantNext = 1;
constexpr size_t kVariantText = 9;

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::u32string LoadText(const uint8_t* p, size_t length) {
  std::u32string text(length, U'\0');
  std::memcpy(text.data(), p, length * sizeof(char32_t));
  return text;
}

// Stores length characters and the terminating 0.
void StoreText(uint8_t* p, std::u32string_view text) {
  std::memcpy(p, text.data(), text.size() * sizeof(char32_t));
  std::memset(p + text.size() * sizeof(char32_t), 0, sizeof(char32_t));
}

bool TextEquals(const uint8_t* p, size_t storedLength, std::u32string_view word) {
  return storedLength == word.size() && std::memcmp(p, word.data(), word.size() * sizeof(char32_t)) == 0;
}

std::u32string_view CutWord(std::u32string_view word) { return word.substr(0, FitWordLength(word)); }

}  // namespace

size_t FitWordLength(std::u32string_view word) {
  size_t bytes = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    bytes += Utf8Length(word[i]);
    if (bytes > kMaxWordUtf8Bytes) return i;
  }
  return word.size();
}

Dictionary::Dictionary(int64_t expectedWords, int32_t maxWordLength) : maxWordLength_(maxWordLength) {
  tableSize_ = expectedWords <= 0 ? 300000000u : static_cast<uint64_t>(expectedWords * 1.5);
  uint64_t power = 1;
  for (uint64_t& p : powers_) {
    p = power;
    power *= 37;
  }
  heads_.assign(kInitialBuckets, 0);
  Pool* pools[2] = {&entries_, &variants_};
  for (Pool* pool : pools) {
    void* start = ReserveMemory(nullptr, kPoolReserve);
    if (start == nullptr || CommitMemory(start, kPoolCommitStep) == nullptr) {
      if (start != nullptr) ReleaseMemory(start, kPoolReserve);
      if (entries_.start != nullptr) ReleaseMemory(entries_.start, entries_.reserved);
      entries_ = Pool();
      throw RunFailure(kInitFailed);
    }
    // Committed pages of a fresh reservation read as zeros until written:
    // they are not touched here, so memory follows the words added.
    pool->start = static_cast<uint8_t*>(start);
    pool->committed = kPoolCommitStep;
    pool->reserved = kPoolReserve;
  }
}

Dictionary::~Dictionary() {
  if (entries_.start != nullptr) ReleaseMemory(entries_.start, entries_.reserved);
  if (variants_.start != nullptr) ReleaseMemory(variants_.start, variants_.reserved);
}

uint64_t Dictionary::Hash(std::u32string_view word) const {
  if (word.empty() || maxWordLength_ <= 0) return 0;
  const size_t n = std::min(word.size(), static_cast<size_t>(maxWordLength_));
  uint64_t h = 0;
  for (size_t i = 0; i < n; ++i) h += static_cast<uint64_t>(word[i]) * powers_[i % 10];
  return h;
}

size_t Dictionary::BucketOf(uint64_t hash) const {
  // The hash is a weighted sum of the characters: mix it so that nearby sums
  // spread over the whole table.
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9u;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebu;
  hash ^= hash >> 31;
  return static_cast<size_t>(hash & (heads_.size() - 1));
}

uint64_t Dictionary::StoredHash(size_t pos) const {
  const uint8_t* p = entries_.start + pos;
  if (maxWordLength_ <= 0) return 0;
  const size_t n = std::min<size_t>(p[kEntryLength], static_cast<size_t>(maxWordLength_));
  uint64_t h = 0;
  for (size_t i = 0; i < n; ++i) h += static_cast<uint64_t>(Load32(p + kEntryText + 4 * i)) * powers_[i % 10];
  return h;
}

void Dictionary::GrowBuckets() {
  heads_.assign(heads_.size() * 2, 0);
  for (DictEntryRef e = FirstEntry(); e != 0; e = NextEntry(e)) {
    const size_t pos = PosOf(e);
    uint64_t& head = heads_[BucketOf(StoredHash(pos))];
    Store64(entries_.start + pos + kEntryNext, head == 0 ? kChainEnd : head);
    head = e;
  }
}

int32_t Dictionary::Find(std::u32string_view word, DictEntryRef* entry, int* type) const {
  if (entry != nullptr) *entry = 0;
  word = CutWord(word);
  uint64_t ref = heads_[BucketOf(Hash(word))];
  while (ref != 0 && ref != kChainEnd) {
    const uint8_t* p = entries_.start + PosOf(ref);
    if (TextEquals(p + kEntryText, p[kEntryLength], word)) {
      if (entry != nullptr) *entry = ref;
      if (type != nullptr) *type = p[kEntryType];
      return static_cast<int32_t>(Load32(p + kEntryId));
    }
    ref = Load64(p + kEntryNext);
  }
  return -1;
}

int32_t Dictionary::Add(std::u32string_view word, int type, DictEntryRef* entry) {
  if (entry != nullptr) *entry = 0;
  const uint32_t id = nextId_.load(std::memory_order_relaxed);
  if (id >= tableSize_) throw RunFailure("Dictionary exceeded max theoretical unique words limit.");
  word = CutWord(word);
  const size_t size = kEntryHeadSize + sizeof(char32_t) * (word.size() + 1);
  MakeRoom(entries_, size, false);

  const size_t pos = entries_.writePos;
  uint8_t* p = entries_.start + pos;
  if (static_cast<uint64_t>(id) * 2 >= heads_.size()) GrowBuckets();
  const size_t bucket = BucketOf(Hash(word));
  const uint64_t head = heads_[bucket];
  p[kEntryLength] = static_cast<uint8_t>(word.size());
  p[kEntryType] = static_cast<uint8_t>(type);
  std::memcpy(p + kEntryId, &id, sizeof id);
  Store64(p + kEntryNext, head == 0 ? kChainEnd : head);
  Store64(p + kEntryFirstVariant, 0);
  StoreText(p + kEntryText, word);
  heads_[bucket] = RefOf(pos);
  entries_.writePos += size;
  entries_.used += size;

  if (entry != nullptr) *entry = RefOf(pos);
  nextId_.store(id + 1, std::memory_order_relaxed);
  return static_cast<int32_t>(id);
}

bool Dictionary::FindVariant(DictEntryRef entry, std::u32string_view text, DictVariantRef* last, int* index) const {
  text = CutWord(text);
  int position = 1;
  DictVariantRef visited = 0;
  DictVariantRef v = entry == 0 ? 0 : Load64(entries_.start + PosOf(entry) + kEntryFirstVariant);
  bool found = false;
  while (v != 0) {
    visited = v;
    const uint8_t* p = variants_.start + PosOf(v);
    if (TextEquals(p + kVariantText, p[kVariantLength], text)) {
      found = true;
      break;
    }
    ++position;
    v = Load64(p + kVariantNext);
  }
  if (last != nullptr) *last = visited;
  if (index != nullptr) *index = position;
  return found;
}

DictVariantRef Dictionary::AddVariant(DictEntryRef entry, std::u32string_view text, DictVariantRef last) {
  if (entry == 0) return 0;
  text = CutWord(text);
  const size_t size = kVariantHeadSize + sizeof(char32_t) * (text.size() + 1);
  if (!MakeRoom(variants_, size, true)) return 0;

  const size_t pos = variants_.writePos;
  uint8_t* p = variants_.start + pos;
  p[kVariantLength] = static_cast<uint8_t>(text.size());
  Store64(p + kVariantNext, 0);
  StoreText(p + kVariantText, text);
  variants_.writePos += size;
  variants_.used += size;
  const DictVariantRef ref = RefOf(pos);

  // Link behind the real end of the list, even when last is not the end.
  if (last == 0) {
    const uint64_t first = Load64(entries_.start + PosOf(entry) + kEntryFirstVariant);
    if (first == 0) {
      Store64(entries_.start + PosOf(entry) + kEntryFirstVariant, ref);
    } else {
      last = first;
    }
  }
  if (last != 0) {
    uint8_t* tail = variants_.start + PosOf(last);
    for (uint64_t next; (next = Load64(tail + kVariantNext)) != 0;) tail = variants_.start + PosOf(next);
    Store64(tail + kVariantNext, ref);
  }
  variantCount_.store(variantCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return ref;
}

bool Dictionary::MakeRoom(Pool& pool, size_t size, bool variants) {
  if (pool.used + size > pool.reserved) {
    GrowPool(pool, variants);
  } else if (pool.used + size > pool.committed) {
    if (pool.committed + pool.commitStep > pool.reserved) {
      GrowPool(pool, variants);
    } else {
      if (CommitMemory(pool.start + pool.committed, pool.commitStep) == nullptr) {
        if (variants) return false;
        throw RunFailure(kInitFailed);
      }
      pool.committed += pool.commitStep;  // never written before: zeros
    }
  }
  return true;
}

void Dictionary::GrowPool(Pool& pool, bool variants) {
  const size_t reserve = std::max({pool.reserved + pool.reserved / 2, 2 * pool.commitStep,
                                   pool.committed + pool.commitStep});
  void* start = ReserveMemory(nullptr, reserve);
  if (start == nullptr) {
    throw RunFailure(variants ? "Failed to reallocate memory for dictionary variants. Out of memory error."
                              : "Failed to reallocate memory for dictionary. Out of memory error.");
  }
  const size_t committed = pool.committed + pool.commitStep;
  if (CommitMemory(start, committed) == nullptr) {
    ReleaseMemory(start, reserve);
    throw RunFailure(variants ? "Failed to commit reallocated memory for dictionary variants. Out of memory error."
                              : "Failed to commit reallocated memory for dictionary. Out of memory error.");
  }
  uint8_t* fresh = static_cast<uint8_t*>(start);
  std::memcpy(fresh, pool.start, pool.committed);  // the rest of a fresh reservation reads as zeros
  ReleaseMemory(pool.start, pool.reserved);
  pool.start = fresh;
  pool.reserved = reserve;
  pool.committed = committed;
}

DictEntryView Dictionary::Entry(DictEntryRef entry) const {
  DictEntryView view;
  if (entry == 0) return view;
  const uint8_t* p = entries_.start + PosOf(entry);
  view.id = static_cast<int32_t>(Load32(p + kEntryId));
  view.type = p[kEntryType];
  view.text = LoadText(p + kEntryText, p[kEntryLength]);
  view.firstVariant = Load64(p + kEntryFirstVariant);
  return view;
}

std::u32string Dictionary::VariantText(DictVariantRef variant) const {
  if (variant == 0) return {};
  const uint8_t* p = variants_.start + PosOf(variant);
  return LoadText(p + kVariantText, p[kVariantLength]);
}

DictVariantRef Dictionary::NextVariant(DictVariantRef variant) const {
  return variant == 0 ? 0 : Load64(variants_.start + PosOf(variant) + kVariantNext);
}

int32_t Dictionary::VariantCountOf(DictEntryRef entry) const {
  if (entry == 0) return 0;
  int32_t count = 0;
  for (DictVariantRef v = Load64(entries_.start + PosOf(entry) + kEntryFirstVariant); v != 0; v = NextVariant(v)) {
    ++count;
  }
  return count;
}

DictEntryRef Dictionary::FirstEntry() const { return entries_.writePos == 0 ? 0 : RefOf(0); }

DictEntryRef Dictionary::NextEntry(DictEntryRef entry) const {
  if (entry == 0) return 0;
  const size_t pos = PosOf(entry);
  const size_t next = pos + kEntryHeadSize + sizeof(char32_t) * (entries_.start[pos + kEntryLength] + 1u);
  return next >= entries_.writePos ? 0 : RefOf(next);
}
