/*
 * Opens compound files and reads the streams inside them. Load checks the header, then builds the
 * big table, small table, directory and mini stream chain in that order, because the later parts
 * are found by following chains in the big table. OpenStream resolves a path to a directory entry
 * and its sector chain, and ReadAt turns stream positions into file ranges, which RangeReader
 * joins before ReadFileBytes fetches them. All of them share one file handle. Damaged files are
 * expected: chains that loop are cut, and ranges past the end of the file read as zeros.
 */
#include "engine/extract/compound_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "layout/byte_order.h"

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// These table values mark something other than a following sector, so Follow ends a chain at them.
bool IsSpecialSector(uint64_t s) { return s == kSectorEndOfChain || s == kSectorTable || s == kSectorDifat; }

// Contiguous file ranges gathered into one read each.
class RangeReader {
 public:
  explicit RangeReader(CompoundFileIO& file) : file_(file) {}
  ~RangeReader() { Flush(); }

  void Add(uint64_t offset, unsigned char* target, uint64_t count) {
    // Ranges are joined only when they touch both in the file and in memory. With 512-byte
    // sectors, sectors 3 and 4 at 2048 and 2560 become one read of 1024 bytes.
    if (count_ && offset_ + count_ == offset && target_ + count_ == target) {
      count_ += count;
      return;
    }
    Flush();
    offset_ = offset;
    target_ = target;
    count_ = count;
  }

  void Flush() {
    if (count_) file_.ReadFileBytes(offset_, target_, count_);
    count_ = 0;
  }

 private:
  CompoundFileIO& file_;
  uint64_t offset_ = 0;
  unsigned char* target_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace

// The reads are unchecked, so the bytes must reach past the last table slot at 76.
// CompoundFileIO::Load passes a zero-filled block of 512, which makes a shorter file show zeros
// for its absent fields.
void CompoundHeader::Load(const unsigned char* bytes) {
  std::memcpy(signature.data(), bytes, signature.size());
  b_shift = GetLe16Unchecked(bytes + 30);
  s_shift = GetLe16Unchecked(bytes + 32);
  num_bat = GetLe32Unchecked(bytes + 44);
  dirent_start = GetLe32Unchecked(bytes + 48);
  threshold = GetLe32Unchecked(bytes + 56);
  sbat_start = GetLe32Unchecked(bytes + 60);
  num_sbat = GetLe32Unchecked(bytes + 64);
  mbat_start = GetLe32Unchecked(bytes + 68);
  num_mbat = GetLe32Unchecked(bytes + 72);
  for (size_t i = 0; i < kHeaderTableSlots; ++i) bat_blocks[i] = GetLe32Unchecked(bytes + 76 + 4 * i);
}

bool CompoundHeader::HasSignature() const { return signature == kSignature; }

// A shift of at least 7 gives sectors of 128 bytes or more, enough for a directory entry, and
// keeps the divisor in TableSectorList above zero. Extra table sectors make sense only once the
// header's own slots are full.
bool CompoundHeader::IsValid() const {
  if (threshold != kMiniStreamThreshold) return false;
  if (num_bat == 0) return false;
  if (num_bat < kHeaderTableSlots && num_mbat != 0) return false;
  if (s_shift > b_shift) return false;
  return b_shift >= 7 && b_shift <= 30;
}

void AllocationTable::Load(const unsigned char* bytes, size_t length) {
  entries_.assign(length / 4, 0);
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i] = GetLe32Unchecked(bytes + 4 * i);
  // The marks belong to the old entries, so they go with them.
  mark_.clear();
  epoch_ = 0;
}

// Returns the sectors of a chain in order, or nothing when the start is unusable. Visited sectors
// are stamped with the number of the current call, which saves clearing the marks each time. Calls
// on one table share these marks, so they have to run one after another.
std::vector<uint64_t> AllocationTable::Follow(uint64_t start) const {
  std::vector<uint64_t> chain;
  const uint64_t count = entries_.size();
  if (start >= count || IsSpecialSector(start) || entries_[start] == start) return chain;
  if (mark_.size() != count) mark_.assign(count, 0);
  // When the counter wraps to 0, old stamps could equal new ones, so the marks are wiped and
  // counting restarts at 1.
  if (++epoch_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    epoch_ = 1;
  }
  uint64_t sector = start;
  for (;;) {
    chain.push_back(sector);
    mark_[sector] = epoch_;
    const uint64_t next = entries_[sector];
    // Stops at a number outside the table, a marker, a sector linking to itself or one already
    // taken. With links 0 to 1, 1 to 2 and 2 to 0 the chain is 0, 1, 2. A self-linked sector is
    // left out altogether.
    if (next >= count || IsSpecialSector(next) || entries_[next] == next || mark_[next] == epoch_) break;
    sector = next;
  }
  return chain;
}

void CompoundFileIO::Close() {
  if (file_.is_open()) file_.close();
  opened_ = false;
}

// Fills all count bytes whatever the file holds: the part past its end, or past a short read,
// becomes zeros. Callers therefore get no sign of missing data and have to check ranges themselves
// where that matters.
void CompoundFileIO::ReadFileBytes(uint64_t offset, unsigned char* buffer, uint64_t count) {
  uint64_t inside = 0;
  if (offset < file_size_) inside = std::min(count, file_size_ - offset);
  if (inside < count) std::memset(buffer + inside, 0, count - inside);
  if (inside == 0) return;
  // A read that failed earlier leaves error flags on the stream, and with them set the seek would
  // do nothing.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(inside));
  const auto got = static_cast<uint64_t>(std::max<std::streamsize>(file_.gcount(), 0));
  if (got < inside) std::memset(buffer + got, 0, inside - got);
  file_.clear();
}

CompoundResult CompoundFileIO::Load() {
  if (opened_ || file_.is_open()) Close();
  // The result is set ahead of each stage, so an early return reports the stage that failed.
  result_ = CompoundResult::OpenFailed;
  file_.open(path_, std::ios::in | std::ios::binary);
  if (!file_.is_open()) return result_;
  file_.seekg(0, std::ios::end);
  const std::streamoff end = file_.tellg();
  file_size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
  file_.clear();

  std::array<unsigned char, 512> head{};
  ReadFileBytes(0, head.data(), head.size());
  header_.Load(head.data());

  result_ = CompoundResult::NotCompoundFile;
  if (!header_.HasSignature()) {
    Close();
    return result_;
  }
  result_ = CompoundResult::BadHeader;
  // A big table that cannot lie in the file would only size memory from a
  // header field; such a file is damaged.
  if (!header_.IsValid() || header_.num_bat > (file_size_ >> header_.b_shift)) {
    Close();
    return result_;
  }
  // Sizes derived from the file can still ask for too much memory; this is reported as OpenFailed
  // instead of reaching the caller as an exception.
  try {
    result_ = LoadTables();
  } catch (const std::bad_alloc&) {
    result_ = CompoundResult::OpenFailed;
  } catch (const std::length_error&) {
    result_ = CompoundResult::OpenFailed;
  }
  if (result_ != CompoundResult::Ok) {
    Close();
    return result_;
  }
  // Set only after all tables are in place, since OpenStream relies on it.
  opened_ = true;
  return result_;
}

CompoundResult CompoundFileIO::LoadTables() {
  // The block sizes come first: the sector loaders below compute file offsets from them.
  big_table_.block_size = uint64_t{1} << header_.b_shift;
  small_table_.block_size = uint64_t{1} << header_.s_shift;
  const uint64_t bs = big_table_.block_size;

  const std::vector<uint64_t> tableSectors = TableSectorList();
  const std::vector<unsigned char> tableBytes = LoadBigSectors(tableSectors, header_.num_bat * bs);
  big_table_.Load(tableBytes.data(), tableBytes.size());

  // Chains of sectors inside the file never hold more bytes than the file.
  const auto chainBytes = [&](const std::vector<uint64_t>& chain) {
    return std::min<uint64_t>(static_cast<uint64_t>(chain.size()) * bs, file_size_);
  };
  const std::vector<uint64_t> smallChain = big_table_.Follow(header_.sbat_start);
  if (!smallChain.empty()) {
    const std::vector<unsigned char> bytes = LoadBigSectors(smallChain, chainBytes(smallChain));
    small_table_.Load(bytes.data(), bytes.size());
  }

  const std::vector<uint64_t> dirChain = big_table_.Follow(header_.dirent_start);
  const std::vector<unsigned char> dirBytes = LoadBigSectors(dirChain, chainBytes(dirChain));
  directory_.Load(dirBytes.data(), dirBytes.size());

  mini_stream_sectors_.clear();
  // The first entry is the root, and its start sector at 116 begins the mini stream, whose big
  // sectors hold the small ones. Without a whole entry the list stays empty.
  if (dirBytes.size() >= kDirectoryEntrySize)
    mini_stream_sectors_ = big_table_.Follow(GetLe32Unchecked(dirBytes.data() + 116));
  return CompoundResult::Ok;
}

// Lists the sectors that hold the big table: first those in the header, then those in the linked
// DIFAT sectors. Slots that nothing fills stay 0.
std::vector<uint64_t> CompoundFileIO::TableSectorList() {
  const uint64_t numBat = header_.num_bat;
  std::vector<uint64_t> list(numBat, 0);
  std::copy_n(header_.bat_blocks.begin(), std::min<uint64_t>(kHeaderTableSlots, numBat), list.begin());
  if (numBat <= kHeaderTableSlots || header_.num_mbat == 0) return list;

  const uint64_t bs = big_table_.block_size;
  const uint64_t perSector = bs / 4;
  // A well-formed DIFAT needs no more sectors than the table numbers left;
  // more steps only overwrite the last number, and a sector seen twice loops.
  const uint64_t needed = (numBat - kHeaderTableSlots + perSector - 2) / (perSector - 1);
  const uint64_t steps = std::min(header_.num_mbat, needed);
  std::vector<unsigned char> sectorBytes(bs);
  std::unordered_set<uint64_t> seen;
  uint64_t k = kHeaderTableSlots;
  for (uint64_t step = 0; step < steps; ++step) {
    uint64_t sector = header_.mbat_start;
    if (step > 0) {
      // The last number stored was the link, not a table sector. Stepping back reads it and lets
      // the next sector's first number take its slot.
      --k;
      sector = list[k];
    }
    if (!seen.insert(sector).second) break;
    // LoadBigSector leaves the buffer alone when the sector lies past the end of the file, so
    // numbers from the previous step must not remain.
    std::fill(sectorBytes.begin(), sectorBytes.end(), 0);
    LoadBigSector(sector, sectorBytes.data());
    for (uint64_t v = 0; v < perSector && k < numBat; ++v, ++k) list[k] = GetLe32Unchecked(sectorBytes.data() + 4 * v);
  }
  return list;
}

// Returns exactly length bytes; whatever the chain or the file cannot supply stays zero.
std::vector<unsigned char> CompoundFileIO::LoadBigSectors(const std::vector<uint64_t>& chain, uint64_t length) {
  std::vector<unsigned char> buffer(length, 0);
  const uint64_t bs = big_table_.block_size;
  uint64_t done = 0;
  RangeReader reader(*this);
  for (const uint64_t s : chain) {
    if (done >= length) break;
    // The header takes the first block, so sector 0 starts at bs. A 32-bit sector number times a
    // block of at most 2^30 bytes fits in 64 bits.
    const uint64_t start = (s + 1) * bs;
    if (start > file_size_) break;
    uint64_t want = std::min(bs, length - done);
    if (start + want > file_size_) want = file_size_ - start;
    reader.Add(start, buffer.data() + done, want);
    done += want;
  }
  // Fills the buffer before it is returned; the reader's destructor would run only after the
  // return value is made.
  reader.Flush();
  return buffer;
}

void CompoundFileIO::LoadBigSector(uint64_t sector, unsigned char* buffer) {
  const uint64_t bs = big_table_.block_size;
  const uint64_t start = (sector + 1) * bs;
  if (start >= file_size_) return;
  ReadFileBytes(start, buffer, std::min(bs, file_size_ - start));
}

// Small sectors are packed into the mini stream. With sizes 64 and 512, sector 9 is at byte 576 of
// it, which is 64 bytes into its second big sector. The buffer stays untouched when the mini
// stream is too short.
void CompoundFileIO::LoadSmallSector(uint64_t sector, unsigned char* buffer) {
  const uint64_t bs = big_table_.block_size;
  const uint64_t ss = small_table_.block_size;
  const uint64_t p = sector * ss;
  if (p / bs >= mini_stream_sectors_.size()) return;
  const uint64_t start = (mini_stream_sectors_[p / bs] + 1) * bs + p % bs;
  ReadFileBytes(start, buffer, std::min(ss, bs - p % bs));
}

std::unique_ptr<CompoundStreamIO> CompoundFileIO::OpenStream(const std::string& path) {
  if (path.empty() || !opened_) return nullptr;
  const DirectoryEntry* entry = directory_.Find(path);
  if (!entry || entry->is_storage) return nullptr;
  // The size decides which table the start sector belongs to. ReadAt makes the same comparison to
  // interpret the sector numbers, so the two must stay in step.
  std::vector<uint64_t> sectors = entry->size < kMiniStreamThreshold ? small_table_.Follow(entry->start_sector)
                                                                     : big_table_.Follow(entry->start_sector);
  return std::make_unique<CompoundStreamIO>(*this, directory_.IndexOf(entry), entry->size, std::move(sectors));
}

// Copies up to n bytes from position and returns how many, fewer when the stream or its sector
// chain ends first.
uint64_t CompoundStreamIO::ReadAt(uint64_t position, unsigned char* buffer, uint64_t n) {
  if (n == 0 || !buffer || position >= size_) return 0;
  const uint64_t count = std::min(n, size_ - position);
  const bool big = size_ >= kMiniStreamThreshold;
  const uint64_t bs = file_.BigSectorSize();
  const uint64_t unit = big ? bs : file_.SmallSectorSize();
  // With 512-byte units, position 1000 is in chain element 1 at offset 488, so the first piece has
  // at most 24 bytes. Later pieces start at offset 0.
  uint64_t i = position / unit;
  uint64_t offset = position % unit;
  if (i >= sectors_.size()) return 0;
  const std::vector<uint64_t>& mini = file_.MiniStreamSectors();
  uint64_t copied = 0;
  RangeReader reader(file_);
  for (;;) {
    const uint64_t piece = std::min(unit - offset, count - copied);
    unsigned char* target = buffer + copied;
    if (big) {
      reader.Add((sectors_[i] + 1) * bs + offset, target, piece);
    } else {
      // Small sector m lies in the mini stream's big sector m * unit / bs.
      const uint64_t p = sectors_[i] * unit;
      if (p / bs < mini.size()) {
        reader.Add((mini[p / bs] + 1) * bs + p % bs + offset, target, piece);
      } else {
        // A small sector outside the mini stream reads as zeros and still counts as copied, so the
        // pieces after it keep their places.
        reader.Flush();
        std::memset(target, 0, piece);
      }
    }
    copied += piece;
    if (copied >= count || i + 1 >= sectors_.size()) break;
    ++i;
    offset = 0;
  }
  reader.Flush();
  return copied;
}

// Only success or failure comes through here; the reason for a failure is dropped.
bool CompoundFile::Open() { return io_->Load() == CompoundResult::Ok; }

CompoundStream::CompoundStream(CompoundFile& file, const std::string& path)
    : io_(file.IO().OpenStream(path)), file_size_(file.IO().FileSize()) {}

uint64_t CompoundStream::Read(void* buffer, uint64_t n) {
  // io_ is null when the path named no stream, and such a stream reads as empty.
  if (!io_) return 0;
  const uint64_t got = io_->ReadAt(io_->position, static_cast<unsigned char*>(buffer), n);
  io_->position += got;
  return got;
}

// The size comes from the directory entry and may be far too large in a damaged file, so the
// file's own length limits what ReadAll allocates.
uint64_t CompoundStream::BoundedSize() const { return std::min(Size(), file_size_); }

std::vector<unsigned char> CompoundStream::ReadAll() {
  std::vector<unsigned char> bytes(BoundedSize());
  Seek(0);
  // Trimmed to the bytes really read, as a broken chain can end before the stated size.
  bytes.resize(Read(bytes.data(), bytes.size()));
  return bytes;
}
