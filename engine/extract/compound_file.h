// Read-only reader of compound files (structured storage), the container of
// Word, Excel and PowerPoint binary documents and their property sets.
//
// Layout: a 512-byte header, then big sectors of 2^b_shift bytes; big sector
// n starts at file offset (n + 1) x sector size. Streams below 4096 bytes
// (the threshold) live in the mini stream, cut into small sectors of
// 2^s_shift bytes. The big allocation table chains big sectors; its own
// sector numbers are the header's 109 (offset 76) followed by those of the
// DIFAT sectors (a chain from mbat_start; each holds sector size / 4 - 1
// numbers and the link to the next). The small table chains small sectors.
// 0xFFFFFFFF free, 0xFFFFFFFE end of chain, 0xFFFFFFFD table sector,
// 0xFFFFFFFC DIFAT sector. Everything is little-endian.
//
// Usage: CompoundFile file(path); file.Open(); then CompoundStream objects by
// path ("/WordDocument", "/SummaryInformation"); streams are destroyed
// before their file. Bytes the file does not hold read as zero; looping
// chains end before the repeated sector. The reader never allocates more
// than the file could hold: a header whose big table cannot lie in the file
// is refused (BadHeader), and allocation failures make the open fail
// (OpenFailed) instead of throwing. One thread per file; the streams of a
// file share its file position, so every read seeks first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/extract/compound_directory.h"

enum class CompoundResult : int {
  Ok = 0,
  OpenFailed = 1,
  NotCompoundFile = 2,
  BadHeader = 3,
};

inline constexpr uint64_t kSectorFree = 0xFFFFFFFF;
inline constexpr uint64_t kSectorEndOfChain = 0xFFFFFFFE;
inline constexpr uint64_t kSectorTable = 0xFFFFFFFD;
inline constexpr uint64_t kSectorDifat = 0xFFFFFFFC;
inline constexpr uint64_t kMiniStreamThreshold = 4096;
inline constexpr size_t kHeaderTableSlots = 109;

struct CompoundHeader {
  std::array<unsigned char, 8> signature{};
  uint64_t b_shift = 0;
  uint64_t s_shift = 0;
  uint64_t num_bat = 0;
  uint64_t dirent_start = 0;
  uint64_t threshold = 0;
  uint64_t sbat_start = 0;
  uint64_t num_sbat = 0;
  uint64_t mbat_start = 0;
  uint64_t num_mbat = 0;
  std::array<uint64_t, kHeaderTableSlots> bat_blocks{};

  // REQUIRES: bytes holds 512 bytes.
  void Load(const unsigned char* bytes);
  bool HasSignature() const;
  bool IsValid() const;
};

class AllocationTable {
 public:
  AllocationTable() : entries_(128, kSectorFree) {}

  uint64_t block_size = 0;

  // Replaces the entries by the length / 4 little-endian 32-bit values.
  void Load(const unsigned char* bytes, size_t length);
  uint64_t Count() const { return entries_.size(); }
  uint64_t At(uint64_t index) const { return entries_[index]; }
  // The chain from start, without repeats (O(1) per sector).
  std::vector<uint64_t> Follow(uint64_t start) const;

 private:
  std::vector<uint64_t> entries_;
  // Revisit marks for Follow: mark_[s] == epoch_ while s is in the chain.
  mutable std::vector<uint32_t> mark_;
  mutable uint32_t epoch_ = 0;
};

class CompoundFileIO {
 public:
  explicit CompoundFileIO(std::string path) : path_(std::move(path)) {}

  CompoundResult Load();
  void Close();
  bool IsOpen() const { return opened_; }
  CompoundResult Result() const { return result_; }
  uint64_t FileSize() const { return file_size_; }
  uint64_t BigSectorSize() const { return big_table_.block_size; }
  uint64_t SmallSectorSize() const { return small_table_.block_size; }
  const CompoundHeader& Header() const { return header_; }
  const DirectoryTree& Directory() const { return directory_; }
  const AllocationTable& BigTable() const { return big_table_; }
  const AllocationTable& SmallTable() const { return small_table_; }
  const std::vector<uint64_t>& MiniStreamSectors() const { return mini_stream_sectors_; }

  // The num_bat sector numbers of the big allocation table.
  std::vector<uint64_t> TableSectorList();
  // The chain's sectors into one zero-filled buffer of length bytes.
  std::vector<unsigned char> LoadBigSectors(const std::vector<uint64_t>& chain, uint64_t length);
  // REQUIRES: buffer holds one big sector. Bytes past the file stay as given.
  void LoadBigSector(uint64_t sector, unsigned char* buffer);
  // REQUIRES: buffer holds one small sector; it is left as given when the
  // sector lies outside the mini stream.
  void LoadSmallSector(uint64_t sector, unsigned char* buffer);
  // Reads count bytes at a file offset into buffer (zero past the end).
  void ReadFileBytes(uint64_t offset, unsigned char* buffer, uint64_t count);
  // The stream the path names; null for an empty path, no entry, a storage
  // or the root, or a file that is not open.
  std::unique_ptr<class CompoundStreamIO> OpenStream(const std::string& path);

 private:
  CompoundResult LoadTables();

  std::string path_;
  std::ifstream file_;
  uint64_t file_size_ = 0;
  CompoundResult result_ = CompoundResult::Ok;
  bool opened_ = false;
  CompoundHeader header_;
  DirectoryTree directory_;
  AllocationTable big_table_;
  AllocationTable small_table_;
  std::vector<uint64_t> mini_stream_sectors_;
};

class CompoundStreamIO {
 public:
  CompoundStreamIO(CompoundFileIO& file, uint64_t entryIndex, uint64_t size, std::vector<uint64_t> sectors)
      : entry_index(entryIndex), file_(file), size_(size), sectors_(std::move(sectors)) {}

  // Up to n bytes from position into buffer; answers the number copied.
  uint64_t ReadAt(uint64_t position, unsigned char* buffer, uint64_t n);
  uint64_t Size() const { return size_; }

  uint64_t entry_index;
  uint64_t position = 0;

 private:
  CompoundFileIO& file_;
  uint64_t size_;
  std::vector<uint64_t> sectors_;
};

class CompoundFile {
 public:
  explicit CompoundFile(const std::string& path) : io_(std::make_unique<CompoundFileIO>(path)) {}
  ~CompoundFile() { Close(); }
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // True when the result is Ok.
  bool Open();
  CompoundResult Result() const { return io_->Result(); }
  void Close() { io_->Close(); }
  CompoundFileIO& IO() { return *io_; }

 private:
  std::unique_ptr<CompoundFileIO> io_;
};

class CompoundStream {
 public:
  // A failed stream when the path names no stream (or the file is not open).
  CompoundStream(CompoundFile& file, const std::string& path);

  bool Fail() const { return !io_; }
  uint64_t Size() const { return io_ ? io_->Size() : 0; }
  uint64_t Tell() const { return io_ ? io_->position : 0; }
  void Seek(uint64_t position) {
    if (io_) io_->position = position;
  }
  uint64_t Read(void* buffer, uint64_t n);
  // The whole stream, at most as many bytes as the file has: the entry's size
  // may claim more than the chain holds.
  std::vector<unsigned char> ReadAll();
  // The size, cut to what the file could hold (for buffers).
  uint64_t BoundedSize() const;

 private:
  std::unique_ptr<CompoundStreamIO> io_;
  uint64_t file_size_ = 0;
};
