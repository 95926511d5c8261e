// The search's reader of vesk_pageoffsets.vdat (layout/page_info_offsets.h):
// the table is read whole with the header, and each block is checked when
// it is first used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/page_info_offsets.h"

class PageOffsetsReader {
 public:
  PageOffsetsReader() = default;
  PageOffsetsReader(const PageOffsetsReader&) = delete;
  PageOffsetsReader& operator=(const PageOffsetsReader&) = delete;
  ~PageOffsetsReader() { Close(); }

  // Opens the file at path when its header holds its check value and
  // describes the page info `expected` says (every field must match) and the
  // file has exactly the size that header gives it; false, closed, otherwise.
  bool Open(const std::string& path, const PageOffsetsHeader& expected);
  bool IsOpen() const { return entries_ != nullptr; }
  void Close();

  uint64_t Records() const { return records_; }

  // Whether record i's block has been read, checked and found to describe
  // the page info (MarkDescribes); only then are Start(i) and Start(i + 1)
  // to be used. REQUIRES: i < Records().
  bool Describes(uint64_t i) const { return state_[i / kPageOffsetsBlockEntries] == kDescribes; }
  uint64_t Start(uint64_t i) const { return entries_[i]; }
  const uint64_t* Entries() const { return entries_.get(); }

  // Takes block b of the table when it has not been taken; false when it
  // fails its check.
  bool Load(uint64_t block) { return state_[static_cast<size_t>(block)] != kUnread || LoadBlock(block); }
  void MarkDescribes(uint64_t block) { state_[static_cast<size_t>(block)] = kDescribes; }

 private:
  bool ReadChecks(const uint8_t* header, uint64_t blocks);
  bool ReadTable(uint64_t records, uint64_t blocks, uint64_t at);
  bool LoadBlock(uint64_t block);

  int fd_ = -1;
  uint64_t records_ = 0;
  std::vector<uint64_t> blockChecks_;
  enum : uint8_t { kUnread, kChecked, kDescribes };
  std::vector<uint8_t> state_;           // per block
  std::unique_ptr<uint64_t[]> entries_;  // as read; a block is decoded once checked
};
