/*
 * Allocates each page buffer up front and afterwards only changes slot states under one mutex, so
 * page bytes pass between threads by pointer. A taker scans for a slot in the wanted state and
 * marks it taken in the same locked step, which keeps two threads from getting one slot. MarkReady
 * and Release signal after the lock is dropped. The waits test no condition, so a woken caller
 * must try its take again.
 */
#include "engine/crawl/page_slots.h"

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/engine_state.h"
#include "engine/core/run_failure.h"

void PageSlot::Assign(std::string* field, const char* text, size_t max) {
  if (text == nullptr) {
    field->clear();
    return;
  }
  // strnlen looks at no more than max bytes, so a longer text is cut there.
  field->assign(text, strnlen(text, max));
}

BufferQueue::BufferQueue(int32_t slotCount, uint64_t maxFileSize) {
  const uint64_t n = slotCount > 0 ? static_cast<uint64_t>(slotCount) : 0;
  const uint64_t perSlot = maxFileSize + 1;
  // The first test catches the size whose + 1 wraps to 0, the second a total of n * perSlot beyond
  // size_t.
  const bool fits = maxFileSize < std::numeric_limits<uint64_t>::max() &&
                    (n == 0 || perSlot <= std::numeric_limits<size_t>::max() / n);
  try {
    if (!fits) throw std::bad_alloc();
    slots_.resize(n);
    // Reserved before the first mmap so that emplace_back cannot throw and lose a mapping nobody
    // has recorded.
    maps_.reserve(n);
    for (PageSlot& slot : slots_) {
      slot.url.reserve(PageSlot::kMaxURL);
      slot.referrer.reserve(PageSlot::kMaxURL);
      slot.linkText.reserve(PageSlot::kMaxLinkText);
      slot.dispositionName.reserve(PageSlot::kMaxDispositionName);
      // Anonymous pages come zero-filled and cost nothing until a page is
      // written into them.
      void* data = mmap(nullptr, perSlot, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (data == MAP_FAILED) throw std::bad_alloc();
      maps_.emplace_back(data, perSlot);
      slot.data = static_cast<char*>(data);
    }
  } catch (const std::bad_alloc&) {
    // The destructor does not run when a constructor throws, so the mappings made so far are
    // undone here.
    for (auto& [data, size] : maps_) munmap(data, size);
    maps_.clear();
    slots_.clear();
    slots_.shrink_to_fit();
    SetProgressState(0, kStateOutOfMemory);
    throw RunFailure(kSlotMemoryMessage);
  }
  capacity_ = maxFileSize;
}

BufferQueue::~BufferQueue() {
  for (auto& [data, size] : maps_) munmap(data, size);
}

// The caller must hold mutex_.
PageSlot* BufferQueue::TakeLocked(SlotState wanted) {
  for (PageSlot& slot : slots_) {
    if (slot.state == wanted) {
      slot.state = kSlotTaken;
      return &slot;
    }
  }
  return nullptr;
}

PageSlot* BufferQueue::TakeFreeSlot() {
  std::lock_guard lock(mutex_);
  PageSlot* slot = TakeLocked(kSlotFree);
  if (slot != nullptr) {
    ++inUse_;
    ++takes_;
  }
  return slot;
}

bool BufferQueue::MarkReady(PageSlot* slot) {
  if (slot == nullptr) return false;
  {
    std::lock_guard lock(mutex_);
    slot->state = kSlotReady;
  }
  ready_.notify_one();  // only the index thread takes ready slots
  return true;
}

PageSlot* BufferQueue::TakeReadySlot() {
  std::lock_guard lock(mutex_);
  return TakeLocked(kSlotReady);
}

bool BufferQueue::Release(PageSlot* slot) {
  if (slot == nullptr) return false;
  {
    std::lock_guard lock(mutex_);
    slot->state = kSlotFree;
    if (slot->data != nullptr) slot->data[0] = '\0';
    slot->descText = nullptr;
    --inUse_;
  }
  // Also wakes threads that waited for URLs: the page just handled may have
  // queued several.
  freed_.notify_all();
  return true;
}

int32_t BufferQueue::InUseCount() {
  std::lock_guard lock(mutex_);
  return inUse_;
}

uint64_t BufferQueue::TakeCount() {
  std::lock_guard lock(mutex_);
  return takes_;
}

// A signal sent before the wait starts is not remembered; the timeout bounds that delay.
void BufferQueue::WaitForReady(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
}

void BufferQueue::WaitForFree(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  freed_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
}
