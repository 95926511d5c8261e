// The directory of a compound file: named storages and streams.
//
// Entry layout (128 bytes, little-endian): name as up to 32 UTF-16 units at
// 0 (only the low byte of each unit is kept), name length in bytes at 64
// (zero unit included; 0 makes the entry invalid), object type at 66 (1
// storage, 2 stream, 5 root; anything else is invalid), left sibling at 68,
// right sibling at 72, child at 76, start sector at 116, size (low 32 bits)
// at 120. Links are entry indexes; 0xFFFFFFFF or any index past the last
// entry leads nowhere. Index 0 is the root.
//
// The entries of one storage form a search tree through their sibling links,
// ordered by CompareEntryName (shorter names first, then bytes as unsigned
// values; case matters). A name whose first byte is below 32 loses that
// character, so the property-set streams ("\x05SummaryInformation") are
// found as "/SummaryInformation". Lookups visit at most as many entries as
// the directory holds, so looping links end as not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kDirectoryEntrySize = 128;

struct DirectoryEntry {
  bool valid = false;
  std::string name;
  bool is_storage = false;  // the root and storages
  uint64_t size = 0;
  uint64_t start_sector = 0;
  uint64_t left_sibling = 0;
  uint64_t right_sibling = 0;
  uint64_t child = 0;
};

// Below 0 when name comes before sought, 0 when equal, above 0 after.
int CompareEntryName(std::string_view name, std::string_view sought);

class DirectoryTree {
 public:
  // Replaces all entries by those of the bytes (length / 128 of them).
  void Load(const unsigned char* bytes, size_t length);

  size_t Count() const { return entries_.size(); }
  // None (null) when index is not below Count().
  const DirectoryEntry* Entry(uint64_t index) const;
  // The entry the path names ("/" is the root; one leading '/' optional;
  // components separated by '/'); null when none.
  const DirectoryEntry* Find(std::string_view path) const;
  // Index of the entry with that name among the children of index; 0 when
  // there is none.
  uint64_t FindChild(uint64_t index, std::string_view name) const;
  // Index of the entry with that name in the sibling tree from index; 0 when
  // there is none.
  uint64_t SearchSiblings(uint64_t index, std::string_view name) const;
  // The index of a found entry (entry must point into this tree).
  uint64_t IndexOf(const DirectoryEntry* entry) const { return static_cast<uint64_t>(entry - entries_.data()); }

 private:
  std::vector<DirectoryEntry> entries_;
};
