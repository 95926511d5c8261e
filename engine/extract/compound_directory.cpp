/*
 * Decodes the raw directory bytes of a compound file into a flat list of entries and looks paths
 * up in it. Find splits a path at its slashes and takes each component through FindChild, which
 * enters the storage's sibling tree by SearchSiblings. Entries link by index, and 0 doubles as
 * "not found", which works because the root is nobody's child or sibling.
 */
#include "engine/extract/compound_directory.h"

#include <algorithm>

#include "layout/byte_order.h"

int CompareEntryName(std::string_view name, std::string_view sought) {
  if (name.size() != sought.size()) return name.size() < sought.size() ? -1 : 1;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto a = static_cast<unsigned char>(name[i]);
    const auto b = static_cast<unsigned char>(sought[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

void DirectoryTree::Load(const unsigned char* bytes, size_t length) {
  entries_.clear();
  const size_t count = bytes ? length / kDirectoryEntrySize : 0;
  entries_.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    const unsigned char* e = bytes + n * kDirectoryEntrySize;
    const unsigned nameLength = static_cast<unsigned>(e[64]) | static_cast<unsigned>(e[65]) << 8;
    // The name field has 64 bytes, so a larger stated length, such as 80, is cut to it.
    const unsigned m = std::min(nameLength, 64u);
    DirectoryEntry entry;
    if (m > 0 && e[0] != 0) {
      // Steps over the high bytes; a unit whose low byte is zero ends the name.
      for (unsigned i = 0; i < m && e[i] != 0; i += 2) entry.name.push_back(static_cast<char>(e[i]));
    }
    if (e[0] < 32 && !entry.name.empty()) entry.name.erase(0, 1);
    const unsigned type = e[66];
    entry.valid = (type == 1 || type == 2 || type == 5) && nameLength != 0;
    // Invalid types count as storages too, so valid has to be checked separately.
    entry.is_storage = type != 2;
    entry.size = GetLe32Unchecked(e + 120);
    entry.start_sector = GetLe32Unchecked(e + 116);
    entry.left_sibling = GetLe32Unchecked(e + 68);
    entry.right_sibling = GetLe32Unchecked(e + 72);
    entry.child = GetLe32Unchecked(e + 76);
    entries_.push_back(std::move(entry));
  }
}

const DirectoryEntry* DirectoryTree::Entry(uint64_t index) const {
  return index < entries_.size() ? &entries_[index] : nullptr;
}

uint64_t DirectoryTree::SearchSiblings(uint64_t index, std::string_view name) const {
  // The visit limit ends looping links: in a tree without loops no search needs more steps than
  // there are entries.
  for (size_t visits = 0; visits < entries_.size(); ++visits) {
    const DirectoryEntry* entry = Entry(index);
    if (!entry || !entry->valid) return 0;
    const int order = CompareEntryName(entry->name, name);
    if (order == 0) return index;
    const uint64_t next = order > 0 ? entry->left_sibling : entry->right_sibling;
    if (next == 0 || next >= entries_.size()) return 0;
    index = next;
  }
  return 0;
}

uint64_t DirectoryTree::FindChild(uint64_t index, std::string_view name) const {
  const DirectoryEntry* entry = Entry(index);
  if (!entry || !entry->valid || entry->child >= entries_.size()) return 0;
  return SearchSiblings(entry->child, name);
}

const DirectoryEntry* DirectoryTree::Find(std::string_view path) const {
  if (path.empty()) return nullptr;
  if (path == "/") return Entry(0);
  if (path.front() == '/') path.remove_prefix(1);
  uint64_t index = 0;
  // "/Data/inner" first finds "Data" under the root, then "inner" under that entry. A trailing
  // slash leaves an empty path and ends the loop, while a doubled slash produces an empty
  // component to look up.
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    index = FindChild(index, component);
    if (index == 0) return nullptr;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return Entry(index);
}
