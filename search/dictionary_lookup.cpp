/*
 * Answers word and ID lookups from a prepared lookup file beside the dictionary, without loading
 * the whole dictionary. `Open` checks that the two files belong together; `Find` then probes a
 * hash table through `Block` and confirms each candidate through `Entry`. Both keep what they have
 * read and checked until `Close`. A failed read or check is reported apart from a word that is not
 * there, so a caller can tell "absent" from "no answer".
 */
#include "search/dictionary_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "search/read_at.h"

// Takes over both descriptors. On failure it closes only the lookup file; the dictionary stays
// held, and `Release` can still hand it back.
bool DictionaryLookup::Open(int dictionary_fd, int lookup_fd, uint64_t dictionary_bytes) {
  Close();
  dictionary_fd_ = dictionary_fd;
  lookup_fd_ = lookup_fd;
  uint8_t head[vesk::kLookupHeaderBytes];
  struct stat st;
  vesk::DictLookupHeader h;
  // The order matters: `h` is filled by the decoding before its fields are compared. The exact
  // file size guarantees that the tables the header describes are all there.
  bool ok = lookup_fd_ >= 0 && dictionary_fd_ >= 0 && fstat(lookup_fd_, &st) == 0 && S_ISREG(st.st_mode) &&
            ReadAt(lookup_fd_, head, sizeof head, 0) && vesk::DecodeLookupHeader(head, &h) && h.usable &&
            h.dictionaryBytes == dictionary_bytes && static_cast<uint64_t>(st.st_size) == h.FileBytes();
  if (ok) {
    // The dictionary's two ends: a file of another run differs there
    // (or in size) almost always; its middle is checked entry by entry.
    const size_t edge = static_cast<size_t>(std::min<uint64_t>(dictionary_bytes, vesk::kLookupEdgeBytes));
    std::string bytes(edge, '\0');
    // Both ends share one buffer, so the head is hashed before the tail is read over it. A
    // dictionary shorter than the edge size is read whole both times.
    ok = ReadAt(dictionary_fd_, bytes.data(), edge, 0) && vesk::LookupHeadHash(bytes) == h.headHash &&
         ReadAt(dictionary_fd_, bytes.data(), edge, dictionary_bytes - edge) &&
         vesk::LookupTailHash(bytes) == h.tailHash;
  }
  if (!ok) {
    close(lookup_fd_);
    lookup_fd_ = -1;
    return false;
  }
  header_ = h;
  return true;
}

int DictionaryLookup::Release() {
  const int fd = dictionary_fd_;
  // Cleared before `Close`, which would otherwise close the descriptor that now belongs to the
  // caller.
  dictionary_fd_ = -1;
  Close();
  return fd;
}

void DictionaryLookup::Close() {
  if (lookup_fd_ >= 0) close(lookup_fd_);
  if (dictionary_fd_ >= 0) close(dictionary_fd_);
  lookup_fd_ = dictionary_fd_ = -1;
  header_ = {};
  entries_.clear();
  blocks_.clear();
}

const DictionaryTable* DictionaryLookup::Entry(uint64_t id) {
  if (id >= header_.baseLines) return nullptr;
  if (auto it = entries_.find(id); it != entries_.end()) return &it->second;
  uint8_t e[vesk::kLookupEntryBytes];
  if (!ReadAt(lookup_fd_, e, sizeof e, header_.EntriesAt() + id * vesk::kLookupEntryBytes)) return nullptr;
  const uint64_t offset = GetLe64Unchecked(e);
  const uint32_t span = GetLe32Unchecked(e + 8);
  // The offset is checked first, so the subtraction cannot wrap. With 100 dictionary bytes, an
  // offset of 90 and a span of 20 are refused, since only 10 bytes remain.
  if (span == 0 || span > vesk::kLookupMaxSpanBytes || offset > header_.dictionaryBytes ||
      span > header_.dictionaryBytes - offset) {
    return nullptr;
  }
  std::unique_ptr<char[]> text(new char[span + 1]);
  // The ID goes into the hash as well, so intact text filed under another ID is refused too.
  if (!ReadAt(dictionary_fd_, text.get(), span, offset) ||
      vesk::LookupSpanHash(id, std::string_view(text.get(), span)) != GetLe64Unchecked(e + 16)) {
    return nullptr;
  }
  text[span] = '\0';
  // The entry's lines decode alone as they do within the whole file: the
  // engine wrote the lookup file only for lines of which that holds.
  DictionaryTable table;
  DictionaryPool words{SIZE_MAX, 0};
  DictionaryPool variants{SIZE_MAX, 0};
  int64_t lines = 0;
  std::string error;
  try {
    table.Reserve(2);
    if (!ParseDictionaryText(table, words, variants, 1, std::move(text), span, 2, &lines, &error) || lines != 1)
      return nullptr;
    return &entries_.emplace(id, std::move(table)).first->second;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A block enters the cache only after its hash matched, so later probes in it need neither a read
// nor a check.
const uint8_t* DictionaryLookup::Block(uint64_t block) {
  if (auto it = blocks_.find(block); it != blocks_.end()) return it->second.data();
  std::vector<uint8_t> bytes(vesk::kLookupBlockBytes);
  uint8_t sum[8];
  if (!ReadAt(lookup_fd_, bytes.data(), bytes.size(), header_.SlotsAt() + block * vesk::kLookupBlockBytes) ||
      !ReadAt(lookup_fd_, sum, sizeof sum, header_.BlockHashesAt() + block * 8) ||
      vesk::LookupHash(bytes.data(), bytes.size(), 5) != GetLe64Unchecked(sum)) {
    return nullptr;
  }
  return blocks_.emplace(block, std::move(bytes)).first->second.data();
}

// True with `kNone` means the word has no ID in [`from`, `to`); false means the files could not
// answer. The probe goes on after a match, because the lowest matching ID is wanted.
bool DictionaryLookup::Find(const char* word, uint64_t from, uint64_t to, uint64_t* id) {
  *id = kNone;
  const uint64_t hash = vesk::LookupWordHash(word);
  const uint32_t tag = vesk::LookupWordTag(hash);
  // The mask wraps the probe round the table: with 8 slots, slot 7 is followed by (7 + 1) & 7 = 0.
  const uint64_t mask = header_.slots - 1;
  uint64_t slot = hash & mask;
  // Every word written has a slot and some slot is empty: the probe ends.
  for (uint64_t probes = 0; probes < header_.slots; ++probes, slot = (slot + 1) & mask) {
    const uint8_t* block = Block(slot / vesk::kLookupSlotsPerBlock);
    if (block == nullptr) return false;
    const uint8_t* s = block + (slot % vesk::kLookupSlotsPerBlock) * vesk::kLookupSlotBytes;
    // Slots store the ID plus 1, which leaves 0 free to mark an empty slot, the end of the search.
    const uint32_t stored = GetLe32Unchecked(s + 4);
    if (stored == 0) return true;
    // A different tag rules the slot out without reading the dictionary; an equal one may be
    // chance, so the words themselves are compared below.
    if (GetLe32Unchecked(s) != tag) continue;
    const DictionaryTable* entry = Entry(stored - 1);
    if (entry == nullptr) return false;
    if (std::strcmp(entry->WordUnchecked(0), word) == 0 && stored - 1 >= from && stored - 1 < to)
      *id = std::min<uint64_t>(*id, stored - 1);
  }
  return false;
}
