// The dictionary read through its lookup file (layout/dictionary_lookup.h):
// a request that asks for a few words and IDs reads those entries' lines
// only. Every answer is checked against the bytes it came from; a failed
// check (a stale, cut or damaged lookup file, a dictionary changed since)
// answers "broken", and the caller then reads the whole dictionary, which
// answers as the lookup would have.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "layout/dictionary_lookup.h"
#include "search/dictionary_reader.h"

class DictionaryLookup {
 public:
  static constexpr uint64_t kNone = UINT64_MAX;

  DictionaryLookup() = default;
  DictionaryLookup(const DictionaryLookup&) = delete;
  DictionaryLookup& operator=(const DictionaryLookup&) = delete;
  ~DictionaryLookup() { Close(); }

  // Reads the lookup file's header and checks it against the dictionary
  // (`dictionary_bytes` long); false when it does not belong to it or is
  // not usable. Takes both descriptors either way.
  bool Open(int dictionary_fd, int lookup_fd, uint64_t dictionary_bytes);
  bool Active() const { return lookup_fd_ >= 0; }
  const vesk::DictLookupHeader& Header() const { return header_; }
  // Closes the lookup file; answers the dictionary's descriptor, now the
  // caller's (-1 when none).
  int Release();
  void Close();

  // Entry `id` decoded alone (its entry 0), or null when a check failed.
  // REQUIRES: Active().
  const DictionaryTable* Entry(uint64_t id);
  // The lowest ID in [from, to) whose base word is `word` (kNone when none);
  // false when a check failed. REQUIRES: Active().
  bool Find(const char* word, uint64_t from, uint64_t to, uint64_t* id);

 private:
  const uint8_t* Block(uint64_t block);

  int dictionary_fd_ = -1;
  int lookup_fd_ = -1;
  vesk::DictLookupHeader header_;
  std::unordered_map<uint64_t, DictionaryTable> entries_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> blocks_;
};
