/*
 * Loads a table of record starts and verifies it in stages. Open compares the header with what the
 * caller expects, verifies the header together with the block checks, then reads the table as raw
 * bytes. LoadBlock verifies and decodes a single block when it is first needed. A failure in Open
 * ends in Close, so the reader is left either fully loaded or empty.
 */
#include "search/page_info_offsets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "search/read_at.h"

bool PageOffsetsReader::Open(const std::string& path, const PageOffsetsHeader& expected) {
  Close();
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  uint8_t header[kPageOffsetsHeaderSize];
  PageOffsetsHeader h;
  struct stat st;
  const bool same = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd_, header, sizeof header, 0) &&
                    DecodePageOffsetsHeader(header, &h) && h.bigHeads == expected.bigHeads &&
                    h.records == expected.records && h.recordBytes == expected.recordBytes &&
                    h.pageInfoFileSize == expected.pageInfoFileSize && h.categoryBytes == expected.categoryBytes;
  // The record count came from the settings, which bound it by the page
  // info's size; the sizes below cannot overflow.
  const uint64_t blocks = same ? PageOffsetsBlocks(h.records, h.blockEntries) : 0;
  const uint64_t tableAt = kPageOffsetsHeaderSize + blocks * kPageOffsetsEntryBytes;
  // h and st are filled in only when same is true, so !same has to be tested first.
  if (!same || static_cast<uint64_t>(st.st_size) != tableAt + PageOffsetsEntries(h.records) * kPageOffsetsEntryBytes) {
    Close();
    return false;
  }
  if (!ReadChecks(header, blocks) || !ReadTable(h.records, blocks, tableAt)) {
    Close();
    return false;
  }
  // Everything is read: the file is not needed any more.
  close(fd_);
  fd_ = -1;
  records_ = h.records;
  return true;
}

// The header's check value also covers the block checks, so once it matches, LoadBlock can judge a
// block by its entry in blockChecks_ alone.
bool PageOffsetsReader::ReadChecks(const uint8_t* header, uint64_t blocks) {
  try {
    std::vector<uint8_t> bytes(static_cast<size_t>(blocks * kPageOffsetsEntryBytes));
    if (!ReadAt(fd_, bytes.data(), bytes.size(), kPageOffsetsHeaderSize)) return false;
    blockChecks_.resize(static_cast<size_t>(blocks));
    for (size_t b = 0; b < blockChecks_.size(); ++b)
      blockChecks_[b] = GetLe64Unchecked(bytes.data() + b * kPageOffsetsEntryBytes);
  } catch (const std::exception&) {
    return false;
  }
  return PageOffsetsHeaderCheck(header, blockChecks_) == GetLe64Unchecked(header + kPageOffsetsCheckedHeaderBytes);
}

bool PageOffsetsReader::ReadTable(uint64_t records, uint64_t blocks, uint64_t at) {
  const size_t entries = static_cast<size_t>(PageOffsetsEntries(records));
  try {
    state_.assign(static_cast<size_t>(blocks), kUnread);
    // From here IsOpen answers true even if the read below fails, so Open must call Close when
    // this returns false.
    entries_.reset(new uint64_t[entries]);
  } catch (const std::exception&) {
    return false;
  }
  return ReadAt(fd_, reinterpret_cast<uint8_t*>(entries_.get()), entries * kPageOffsetsEntryBytes, at);
}

void PageOffsetsReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  records_ = 0;
  blockChecks_ = {};
  state_ = {};
  entries_.reset();
}

// A block that fails stays kUnread with its bytes untouched, so a later Load checks it again.
bool PageOffsetsReader::LoadBlock(uint64_t block) {
  const uint64_t first = block * kPageOffsetsBlockEntries;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(kPageOffsetsBlockEntries,
                                                              PageOffsetsEntries(records_) - first));
  uint64_t* entries = entries_.get() + first;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(entries);
  // The check is over the bytes in file order, so it has to run before the decoding overwrites
  // them.
  if (PageOffsetsCheck(bytes, count * kPageOffsetsEntryBytes, block + 1) != blockChecks_[static_cast<size_t>(block)])
    return false;
  // In place: entry k's bytes are read before entry k is written.
  for (size_t k = 0; k < count; ++k) entries[k] = GetLe64Unchecked(bytes + k * kPageOffsetsEntryBytes);
  // This says only that the bytes are intact; MarkDescribes follows once the caller has compared
  // the starts with the page info.
  state_[static_cast<size_t>(block)] = kChecked;
  return true;
}
