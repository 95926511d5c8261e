// BufferQueue: the fixed pool of page slots through which download threads
// hand pages to the spider's index thread, without copying.
//
// A slot moves free -> taken (a download thread fills it) -> ready -> taken
// (the index thread) -> free, or from taken straight back to free when its
// download fails. Only TakeFreeSlot and Release change the in-use count, so
// it is 0 exactly when no page is being fetched, waiting or indexed; the
// take counter (raised by every TakeFreeSlot) lets the run see that nothing
// was taken between two looks. Slots are taken lowest index first, ready ones
// too, whatever order they became ready in.
//
// Every operation holds the pool's mutex for its whole length. A slot's
// fields belong to the thread that took it until MarkReady or Release; the
// mutex orders those writes before the next owner's reads. All memory is
// allocated by the constructor: n x (m + 1) bytes of page data.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/file_types.h"
#include "engine/core/url_util.h"
#include "engine/crawl/link_extraction.h"

enum SlotState : uint32_t {
  kSlotFree = 0,
  kSlotReady = 1,
  kSlotTaken = 2,
};

struct PageSlot {
  static constexpr size_t kMaxURL = kMaxUrlLength;
  static constexpr size_t kMaxDispositionName = 256;
  static constexpr size_t kMaxLinkText = 202;

  char* data = nullptr;  // m + 1 bytes, NUL-terminated body, then the .desc text
  std::string url;       // the queued URL (not a redirect target)
  int32_t codePage = 0;  // from the Content-Type charset; 0 none
  int64_t fileTime = 0;  // Last-Modified, seconds since 1970; 0 unknown
  SlotState state = kSlotFree;
  uint32_t urlType = 0;      // URLType of the queued node
  uint64_t length = 0;       // body bytes held, or the announced length of a name-only file
  char* descText = nullptr;  // into data, or none
  FileType fileType = FileType::HTML;
  std::string dispositionName;
  std::string linkText;
  uint32_t linkKind = 0;
  std::string referrer;
  LinkPreview links;  // the page's links resolved by its download thread

  // Bounded copies of the texts above.
  void SetURL(const char* text) { Assign(&url, text, kMaxURL); }
  void SetDispositionName(const char* text) { Assign(&dispositionName, text, kMaxDispositionName); }
  void SetLinkText(const char* text) { Assign(&linkText, text, kMaxLinkText); }
  void SetReferrer(const char* text) { Assign(&referrer, text, kMaxURL); }

 private:
  static void Assign(std::string* field, const char* text, size_t max);
};

class BufferQueue {
 public:
  // n slots of m + 1 data bytes each. When the memory cannot be had: engine
  // state 15 and the out-of-memory message thrown (RunFailure), with
  // nothing left allocated.
  BufferQueue(int32_t slotCount, uint64_t maxFileSize);
  virtual ~BufferQueue();
  BufferQueue(const BufferQueue&) = delete;
  BufferQueue& operator=(const BufferQueue&) = delete;

  PageSlot* TakeFreeSlot();  // null when none is free
  bool MarkReady(PageSlot* slot);
  PageSlot* TakeReadySlot();  // null when none is ready
  bool Release(PageSlot* slot);
  int32_t InUseCount();
  // How many slots TakeFreeSlot has handed out so far.
  uint64_t TakeCount();
  int32_t SlotCount() const { return static_cast<int32_t>(slots_.size()); }
  uint64_t Capacity() const { return capacity_; }
  // Waits at most timeoutMs for a slot to become ready (the index thread)
  // or free (the download threads); each kind wakes only its own waiters.
  void WaitForReady(uint32_t timeoutMs);
  void WaitForFree(uint32_t timeoutMs);

 private:
  PageSlot* TakeLocked(SlotState wanted);

  std::vector<PageSlot> slots_;
  std::vector<std::pair<void*, size_t>> maps_;
  int32_t inUse_ = 0;
  uint64_t takes_ = 0;
  uint64_t capacity_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable freed_;
};

inline constexpr const char kSlotMemoryMessage[] =
    "Could not allocate memory for buffers. Your system may be out of memory, or your indexer settings are "
    "requiring too much memory.";
