/*
 * Collects the hits of a run in one heap row per word and writes the rows out, either one at a
 * time or through part files that are merged at the end. Hits enter through RecordHit, which
 * resolves synonyms and then updates the row's last entry or appends one. Flush writes the rows to
 * a numbered part file and empties them; Merge joins the part files and notes where each word's
 * row begins. Init must come first, as it sets the entry form that the row functions and the file
 * functions share.
 */
#include "engine/index/wordmap.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/safe_files.h"
#include "engine/index/dictionary.h"
#include "engine/index/page_records.h"

Wordmap g_wordmap;

namespace {

// Number of IDs merged per round over the part files; Merge allocates one full-size buffer for
// each of them.
constexpr int kMergeBatch = 5;

// Score bands: the weight of a repeated hit falls as the score rises.
struct ScoreBand {
  // Highest score of the band, inclusive. The bands must stay in rising order because ScoreWeight
  // takes the first that fits.
  int upTo;
  float weight;
};
constexpr ScoreBand kScoreBands[] = {{9, 1.0f},   {19, 0.8f},  {49, 0.7f},   {79, 0.6f},   {99, 0.5f}, {129, 0.4f},
                                     {159, 0.2f}, {179, 0.1f}, {189, 0.08f}, {253, 0.05f}, {254, 0.0f}};

bool WriteCount(FILE* out, uint64_t count, size_t width) {
  uint8_t bytes[8];
  PutLittleEndian(bytes, count, width);
  return std::fwrite(bytes, 1, width, out) == width;
}

// 0 at a clean end of the file, 1 for a count, -1 for a cut-off count.
int ReadCount(FILE* in, size_t width, uint64_t* count) {
  uint8_t bytes[8];
  const size_t got = std::fread(bytes, 1, width, in);
  if (got == 0) return 0;
  if (got != width) return -1;
  *count = GetLittleEndianUnchecked(bytes, width);
  return 1;
}

void LogWriteFailure(int error) {
  if (error == ENOSPC) {
    LogMessage("Error: Out of disk space whilst writing wordmap file.", kLogError);
  } else {
    LogFormat(kLogError, "Error: Cannot write to wordmap file (Error No: %d)", error);
  }
}

}  // namespace

float ScoreWeight(uint8_t score) {
  for (const ScoreBand& band : kScoreBands) {
    if (score <= band.upTo) return band.weight;
  }
  return 0.0f;
}

int32_t BaseScore(int32_t weight) { return std::max(1, weight + 6); }

// Maps r to a bucket c from 1 to 7 and takes it when it is lower than the stored one or at most
// one step above; otherwise the stored bucket stays. With stored 4, r = 0.7 gives c = 5, which is
// taken, while r = 0.9 gives c = 6 and leaves 4.
int NextBodyBucket(int stored, double r) {
  const int c = r > 1.0 ? 7 : 1 + static_cast<int>(6.0 * r + 0.5);
  return (stored <= 0 || stored >= c - 1) ? c : stored;
}

// The markers share the field with real pointers, so they must be ruled out before the cast. As
// they yield null, callers can hand the result straight to std::free.
WordmapRow* WordmapSlot::Row() const {
  if (value_ == kNoRow || value_ == kFlushed || value_ == kSynonymMark) return nullptr;
  return reinterpret_cast<WordmapRow*>(value_);
}

Wordmap::~Wordmap() { Free(); }

// Free drops the synonym table too, so InitSynonymTable has to be called after this. The flush
// interval is left as it was.
void Wordmap::Init(uint64_t slotCount, bool cgiForm, int64_t maxPages) {
  Free();
  cgi_ = cgiForm;
  entrySize_ = WordmapEntrySize(cgiForm);
  countSize_ = WordmapCountSize(cgiForm);
  maxPages_ = maxPages;
  flushed_ = false;
  flushCount_ = 0;
  sizeEstimate_ = 0;
  mergedOffsets_.clear();
  try {
    slots_.assign(slotCount, WordmapSlot());
  } catch (const std::bad_alloc&) {
    throw RunFailure("Unable to allocate memory for wordmap index (based on max word limit specified)");
  }
}

// Swapping with an empty vector gives the memory back, which clear() does not promise. The flush
// count and the merged offsets stay, so Merge can run after the rows are gone.
void Wordmap::Free() {
  for (WordmapSlot& slot : slots_) std::free(slot.Row());
  std::vector<WordmapSlot>().swap(slots_);
  std::vector<uint32_t>().swap(synonyms_);
  synonymCount_ = 0;
}

// Growth moves the slots, so a reference from an earlier call is invalid once the array has grown.
// Capacity doubles up to 500,000 and grows by half beyond that: ID 1000 in 1000 slots gives 2000,
// ID 600,000 in 600,000 slots gives 900,000.
WordmapSlot& Wordmap::operator[](int64_t id) {
  if (id < 0) throw std::invalid_argument("index >= 0");
  const uint64_t index = static_cast<uint64_t>(id);
  if (index >= slots_.size()) {
    uint64_t capacity = std::max<uint64_t>(slots_.size(), 1);
    while (capacity <= index) capacity = capacity > 500000 ? capacity + capacity / 2 : capacity * 2;
    slots_.resize(capacity);
  }
  return slots_[index];
}

void Wordmap::InitSynonymTable(uint64_t size) {
  synonyms_.assign(size, 0);
  synonymCount_ = 0;
}

// Turns id into a synonym and discards its own row with any hits in it. The base must already lie
// within the slots, because this call grows the array for id only.
bool Wordmap::SetSynonym(int64_t id, int64_t baseId) {
  if (id < 0 || static_cast<uint64_t>(id) >= synonyms_.size()) return false;
  if (baseId < 0 || static_cast<uint64_t>(baseId) >= slots_.size()) return false;
  WordmapSlot& slot = (*this)[id];
  std::free(slot.Row());
  slot.value_ = WordmapSlot::kSynonymMark;
  synonyms_[static_cast<size_t>(id)] = static_cast<uint32_t>(baseId);
  ++synonymCount_;
  return true;
}

bool Wordmap::IsSynonym(int64_t id) const {
  return id >= 0 && static_cast<uint64_t>(id) < synonyms_.size() && static_cast<uint64_t>(id) < slots_.size() &&
         slots_[static_cast<size_t>(id)].IsSynonym();
}

int32_t Wordmap::GetSynonymBase(int64_t id) const {
  if (id < 0 || static_cast<uint64_t>(id) >= synonyms_.size()) return 0;
  return static_cast<int32_t>(synonyms_[static_cast<size_t>(id)]);
}

// Follows one synonym step: a base without a row, or one that is itself a synonym, gives null.
// Unlike operator[] it does not grow the array.
WordmapRow* Wordmap::GetRow(int64_t id, int entryType) {
  if (id < 0 || static_cast<uint64_t>(id) >= slots_.size()) return nullptr;
  if (entryType == 1 || slots_[static_cast<size_t>(id)].IsSynonym()) {
    if (!IsSynonym(id)) return slots_[static_cast<size_t>(id)].Row();
    const int64_t base = GetSynonymBase(id);
    if (static_cast<uint64_t>(base) >= slots_.size()) return nullptr;
    return slots_[static_cast<size_t>(base)].Row();
  }
  return slots_[static_cast<size_t>(id)].Row();
}

uint64_t Wordmap::InitialRowCapacity(int32_t /*dictNextId*/) {
  // Most words occur on a few pages only: a row starts with one entry and
  // doubles as it fills, so memory follows the hits rather than the words.
  return 1;
}

// Header and entries share one malloc block, so free and realloc act on the whole row. Four
// 10-byte entries take 16 + 40 = 56 bytes.
WordmapRow* Wordmap::AllocRow(uint64_t capacity) const {
  void* block = std::malloc(sizeof(WordmapRow) + capacity * entrySize_);
  if (block == nullptr) return nullptr;
  return new (block) WordmapRow{0, capacity};
}

// On failure realloc leaves the old block alone, so the slot still owns a valid row. On success
// the old pointer is dead and the caller must store the new one in the slot.
WordmapRow* Wordmap::ResizeRow(WordmapRow* row, uint64_t capacity) const {
  void* block = std::realloc(row, sizeof(WordmapRow) + capacity * entrySize_);
  if (block == nullptr) return nullptr;
  WordmapRow* grown = static_cast<WordmapRow*>(block);
  grown->capacity = capacity;
  grown->count = std::min(grown->count, capacity);
  return grown;
}

WordmapRow* Wordmap::NewRow(int64_t id, int32_t dictNextId) {
  WordmapSlot& slot = (*this)[id];
  WordmapRow* row = AllocRow(InitialRowCapacity(dictNextId));
  if (row == nullptr) throw RunFailure("Could not allocate memory for wordmap row entry.");
  std::free(slot.Row());
  slot.value_ = reinterpret_cast<uintptr_t>(row);
  sizeEstimate_ += countSize_;
  return row;
}

bool Wordmap::SetEntry(WordmapRow* row, uint64_t index, const WordmapEntryValue& value) const {
  if (row == nullptr || index >= row->capacity) return false;
  EncodeWordmapEntry(row->Entries() + index * entrySize_, value, cgi_);
  return true;
}

// The index must be that of an entry already stored. Position 0 stands for not yet set, so the
// first position other than 0 is the one kept.
void Wordmap::UpdateEntry(WordmapRow* row, uint64_t index, int32_t scoreToAdd, uint8_t flags, uint64_t position) const {
  WordmapEntryValue e = EntryAt(row, index);
  e.score = static_cast<uint8_t>(std::clamp<int32_t>(e.score + scoreToAdd, 0, kMaxScore));
  e.flags |= flags;
  if (e.position == 0) e.position = position;
  EncodeWordmapEntry(row->Entries() + index * entrySize_, e, cgi_);
}

WordmapEntryValue Wordmap::EntryAt(const WordmapRow* row, uint64_t index) const {
  return DecodeWordmapEntryUnchecked(row->Entries() + index * entrySize_, cgi_);
}

// Comparing with the last entry is enough to spot a repeated hit, because pages arrive in
// ascending order.
HitResult Wordmap::RecordHit(const WordHit& hit, int32_t dictNextId) {
  const int64_t formLimit = int64_t{cgi_ ? kMaxCgiPageNumber : kMaxSmallPageNumber} + 1;
  const int64_t pageLimit = maxPages_ > 0 ? std::min(maxPages_, formLimit) : formLimit;
  if (hit.id < 0 || int64_t{hit.page} >= pageLimit) return HitResult::kPageRefused;

  int64_t rowId = hit.id;
  if (IsSynonym(hit.id)) rowId = GetSynonymBase(hit.id);
  WordmapSlot& slot = (*this)[rowId];
  if (slot.IsSynonym()) return HitResult::kNotIndexed;
  // The slot exists already, so NewRow does not grow the array and the slot reference stays valid.
  if (slot.IsFlushed()) NewRow(rowId, dictNextId);
  WordmapRow* row = slot.Row();
  if (row == nullptr) return HitResult::kNotIndexed;

  if (row->count > 0) {
    const uint64_t last = row->count - 1;
    const WordmapEntryValue e = EntryAt(row, last);
    // A hit for an earlier page would also land in the last entry, which keeps the pages in a row
    // strictly ascending.
    if (e.page >= hit.page) {
      if (e.score >= kMaxScore) {
        UpdateEntry(row, last, 0, hit.flag, hit.position);
      } else {
        // The weight shrinks the gain: base 6 on score 12 adds 6 x 0.8 + 0.5 = 5.3, cut to 5. The
        // minimum of 1 lets the score go on rising to 255 even where the weight is 0.
        const int32_t add = std::max(1, static_cast<int32_t>(hit.baseScore * ScoreWeight(e.score) + 0.5f));
        UpdateEntry(row, last, add, hit.flag, hit.position);
      }
      return HitResult::kUpdated;
    }
  }

  if (row->count >= row->capacity) {
    // A row needs at most one more entry for each page still to come, this one included. With a
    // limit of 5 pages and a full row of 4 at page 4, doubling gives 8, the limit plus 2 gives 7
    // and the room gives 5.
    const uint64_t room = static_cast<uint64_t>(pageLimit - hit.page);  // at least 1
    uint64_t capacity = std::max<uint64_t>(row->capacity * 2, 1);
    if (capacity > static_cast<uint64_t>(pageLimit) + 2) capacity = static_cast<uint64_t>(pageLimit) + 2;
    capacity = std::min(capacity, row->capacity + room);
    WordmapRow* grown = capacity > row->capacity ? ResizeRow(row, capacity) : nullptr;
    if (grown == nullptr) {
      LogFormat(kLogError, "Not enough memory to continue indexing more words (indexed %d unique words only)",
                dictNextId);
      return HitResult::kStopIndexing;
    }
    row = grown;
    slot.value_ = reinterpret_cast<uintptr_t>(row);
  }
  WordmapEntryValue e;
  e.score = static_cast<uint8_t>(std::clamp<int32_t>(hit.baseScore, 1, kMaxScore));
  e.flags = hit.flag;
  e.page = hit.page;
  e.position = hit.position;
  SetEntry(row, row->count, e);
  ++row->count;
  sizeEstimate_ += entrySize_;
  return HitResult::kRecorded;
}

bool Wordmap::WriteFileRow(FILE* out, const WordmapRow* row) const {
  const uint64_t count = row == nullptr ? 0 : row->count;
  if (!WriteCount(out, count, countSize_)) return false;
  if (count == 0) return true;
  const size_t bytes = static_cast<size_t>(count) * entrySize_;
  return std::fwrite(row->Entries(), 1, bytes, out) == bytes;
}

int64_t Wordmap::AppendRow(FILE* out, int64_t id, int entryType, int64_t* fileSize) const {
  WordmapRow* row = const_cast<Wordmap*>(this)->GetRow(id, entryType);
  if (row == nullptr || row->count == 0) return -1;
  const int64_t offset = *fileSize;
  if (!WriteFileRow(out, row)) return -2;
  *fileSize += static_cast<int64_t>(countSize_ + row->count * entrySize_);
  return offset;
}

std::string Wordmap::PartFilePath(const std::string& outputFolder, int n) {
  return outputFolder + "/vesk_wordmap" + std::to_string(n) + ".tmp";
}

// Rows are emptied only after the part file has been written and closed without error, so a failed
// flush loses no hits.
bool Wordmap::Flush(const std::string& outputFolder, bool forced, int64_t pageCount, int32_t dictNextId) {
  flushed_ = true;
  if (!forced && pageCount != (int64_t{flushCount_} + 1) * flushInterval_) return true;

  LogMessage("Flushing index data to disk ...", kLogFileWrite);
  SetProgressState(0, kStateFlushing, "(Flushing index data to disk)");
  const std::string path = PartFilePath(outputFolder, flushCount_ + 1);
  FILE* out = CreateStreamSafely(path, "wb");
  if (out == nullptr) {
    LogMessage("Error: Could not open vesk_wordmap.tmp file for writing", kLogError);
    return false;
  }
  bool ok = true;
  // A synonym's hits are in its base's row, written under the base's ID.
  for (int64_t id = kFirstWordId; ok && id < dictNextId; ++id) {
    // An ID without a row still gets a zero count: a part file holds no IDs, and the merge tells
    // them by position alone.
    ok = WriteFileRow(out, IsSynonym(id) ? nullptr : GetRow(id, 0));
  }
  const int error = errno;
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    // Keep the rows: the next flush writes these pages again.
    LogWriteFailure(error);
    std::remove(path.c_str());
    return false;
  }

  // Empty the rows written; rows that stayed mostly unused are freed.
  const uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(std::max(dictNextId, 0)), slots_.size());
  for (uint64_t id = kFirstWordId; id < last; ++id) {
    WordmapSlot& slot = slots_[id];
    WordmapRow* row = slot.Row();
    if (row == nullptr) continue;
    // A full one-entry row is kept. A row of four holding one hit is 0.25 full and is freed, and
    // so is a row that took no hit.
    if (static_cast<double>(row->count) < 0.3 * static_cast<double>(row->capacity)) {
      std::free(row);
      slot.value_ = WordmapSlot::kFlushed;
    } else {
      row->count = 0;
    }
  }
  ++flushCount_;
  return true;
}

// pageCount must cover all pages flushed in the run, not just the last interval, since a buffer
// gathers one word's entries from all part files together.
bool Wordmap::Merge(const std::string& outputFolder, int64_t pageCount, int32_t dictNextId) {
  LogMessage("Merging all flushed wordmap data files ...", kLogFileWrite);
  SetProgressState(0, kStateMerging, "(Merging all flushed wordmap data files ...)");

  const size_t bufferSize = entrySize_ * static_cast<size_t>(std::max<int64_t>(pageCount, 0)) + countSize_;
  std::vector<std::vector<uint8_t>> buffers;
  try {
    mergedOffsets_.assign(static_cast<size_t>(std::max(dictNextId, 0)), -1);
  } catch (const std::bad_alloc&) {
    LogMessage("Error: Could not allocate memory for merging wordmap", kLogError);
    return false;
  }
  try {
    buffers.assign(kMergeBatch, std::vector<uint8_t>(bufferSize));
  } catch (const std::bad_alloc&) {
    LogMessage("Error: Could not allocate (buffer) memory for merging wordmap", kLogError);
    return false;
  }

  struct Part {
    std::string path;
    FILE* file = nullptr;
    bool atEnd = false;
  };
  std::vector<Part> parts(static_cast<size_t>(flushCount_));
  // The early returns below keep the part files; the final call deletes them whatever the outcome.
  auto closeParts = [&parts](bool remove) {
    for (Part& part : parts) {
      if (part.file != nullptr) std::fclose(part.file);
      part.file = nullptr;
      if (remove && std::remove(part.path.c_str()) != 0) {
        LogFormat(kLogWarning, "Unable to delete temporary file %s", part.path.c_str());
      }
    }
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i].path = PartFilePath(outputFolder, static_cast<int>(i) + 1);
    parts[i].file = std::fopen(parts[i].path.c_str(), "rb");
    if (parts[i].file == nullptr) {
      LogFormat(kLogError, "Error: Could not open %s file for reading", parts[i].path.c_str());
      closeParts(false);
      return false;
    }
  }
  const std::string outPath = outputFolder + "/vesk_wordmap.tmp";
  FILE* out = CreateStreamSafely(outPath, "wb");
  if (out == nullptr) {
    LogFormat(kLogError, "Error: Could not open %s file for writing", outPath.c_str());
    closeParts(false);
    return false;
  }

  bool ok = true;
  int64_t offset = 0;
  const uint64_t limit = g_pageRecords.addressSpaceLimit;
  bool limitReached = false;
  for (int64_t batch = kFirstWordId; ok && !limitReached && batch < dictNextId; batch += kMergeBatch) {
    if (std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.atEnd; })) break;
    const int rows = static_cast<int>(std::min<int64_t>(kMergeBatch, dictNextId - batch));
    uint64_t counters[kMergeBatch] = {};
    size_t filled[kMergeBatch] = {};
    const Part* broken = nullptr;
    // Part files are read in flush order, so the entries gathered for a word stay in ascending
    // page order. Each file goes on where the previous batch left it.
    for (Part& part : parts) {
      for (int k = 0; ok && !part.atEnd && k < rows; ++k) {
        uint64_t count = 0;
        const int got = ReadCount(part.file, countSize_, &count);
        // An early part file ends sooner because the dictionary was shorter when it was written;
        // the IDs it lacks had no hits yet.
        if (got == 0) {
          part.atEnd = true;
          break;
        }
        // The count is checked against pageCount and the space left in the buffer before the
        // entries are read, so a wrong count cannot write past the end.
        const size_t bytes = static_cast<size_t>(count) * entrySize_;
        // A part row can never hold more hits than there were pages.
        ok = got == 1 && count <= static_cast<uint64_t>(std::max<int64_t>(pageCount, 0)) &&
             filled[k] + bytes <= bufferSize &&
             std::fread(buffers[static_cast<size_t>(k)].data() + filled[k], 1, bytes, part.file) == bytes;
        filled[k] += bytes;
        counters[k] += count;
        if (!ok) broken = &part;
      }
    }
    if (broken != nullptr) {
      LogFormat(kLogError, "Error: Could not read %s file", broken->path.c_str());
      break;
    }
    for (int k = 0; ok && k < rows; ++k) {
      // No part had a hit for this ID: nothing is written, not even a zero count, and its offset
      // stays -1.
      if (counters[k] == 0) continue;
      if (limit != 0 && static_cast<uint64_t>(offset) + 9 >= limit) {
        LogMessage(
            "Error: Out of memory whilst writing wordmap file. The 32-bit address space limitation of "
            "your system has been reached. Your wordmap file may be incomplete.",
            kLogError);
        limitReached = true;
        break;
      }
      mergedOffsets_[static_cast<size_t>(batch + k)] = offset;
      ok = WriteCount(out, counters[k], countSize_) &&
           std::fwrite(buffers[static_cast<size_t>(k)].data(), 1, filled[k], out) == filled[k];
      if (!ok) LogWriteFailure(errno);
      offset += static_cast<int64_t>(countSize_ + filled[k]);
    }
  }
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (std::fclose(out) != 0 && ok) {
    LogWriteFailure(errno);
    ok = false;
  }
  if (ok) {
    LogMessage("Created wordmap data file (vesk_wordmap.vdat)", kLogFileWrite);
  } else {
    LogMessage("Failed to create wordmap data file (vesk_wordmap.vdat)", kLogError);
  }
  closeParts(true);
  return ok;
}

int64_t Wordmap::MergedOffset(int64_t id) const {
  if (id < 0 || static_cast<uint64_t>(id) >= mergedOffsets_.size()) return -1;
  return mergedOffsets_[static_cast<size_t>(id)];
}

// Returning early below one interval also keeps Flushed() false in short runs, as Flush sets it
// even when it writes nothing.
void FlushCgiWordmapAfterPage() {
  if (g_config.OUTPUT != kOutputCgi || g_updateRun || !g_dictionary) return;
  if (g_runStats.pagesProcessed < g_wordmap.FlushInterval()) return;
  g_wordmap.Flush(g_config.OUTDIR, false, g_runStats.pagesProcessed, g_dictionary->NextId());
}
