/*
 * Stores 64-bit keys in a flat array that is probed linearly, and builds the URL histories on top
 * of it. A URL is turned into a key by URLHistoryKey, looked up with Contains and, if absent,
 * added with Insert, which enlarges the table before placing the key when it is too full. The
 * class takes no lock itself; the URL helpers hold g_urlHistoryMutex around the lookup and the
 * insert together.
 */
#include "engine/index/hash_history.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "engine/core/crc64.h"
#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/threads.h"
#include "engine/index/word_normalizer.h"

std::unique_ptr<HashHistory> g_URLHistory;
std::unique_ptr<HashHistory> g_SkippedURLHistory;
std::unique_ptr<HashHistory> g_DuplicatePageHistory;
std::unique_ptr<HashHistory> g_BinaryDuplicateHistory;

HashHistory::HashHistory(int32_t expected) : expected_(expected) {
  // The range is checked on the double, since converting a value beyond INT32_MAX to int32_t is
  // undefined. The conversion drops the fraction: 10 expected keys give 14.5 and so 14 slots.
  double wanted = static_cast<double>(expected) * 1.45;
  if (wanted > INT32_MAX) throw RunFailure("Failed to initialize history table. Out of memory error.");
  // A table of no slots would have no home slot for any key, and one of a
  // single slot would grow by one slot at a time.
  capacity_ = expected < 1 ? kMinHistoryCapacity : static_cast<int32_t>(wanted);
  growth_ = capacity_;
  // The trailing parentheses zero the array, which marks every slot as empty.
  table_.reset(new (std::nothrow) uint64_t[static_cast<size_t>(capacity_)]());
  if (!table_) throw RunFailure("Failed to initialize history table. Out of memory error.");
}

// An empty slot ends the search because keys are never removed, so no probe path has a gap. Coming
// back to the home slot ends it in a full table. The test for 0 comes first, which is why key 0 is
// never found.
bool HashHistory::Contains(uint64_t key) const {
  uint64_t cap = static_cast<uint64_t>(capacity_);
  uint64_t home = key % cap;
  uint64_t i = home;
  do {
    uint64_t slot = table_[i];
    if (slot == 0) return false;
    if (slot == key) return true;
    i = i + 1 == cap ? 0 : i + 1;
  } while (i != home);
  return false;
}

// The load is tested before the key is placed: with 14 slots the threshold is 9.8, so the tenth
// key still fits and the eleventh makes the table grow. This also ensures that Place finds an
// empty slot.
bool HashHistory::Insert(uint64_t key) {
  if (static_cast<double>(count_) >= 0.7 * static_cast<double>(capacity_)) Grow();
  Place(table_.get(), capacity_, key);
  ++count_;
  return true;
}

void HashHistory::Grow() {
  int64_t newCapacity = static_cast<int64_t>(capacity_) + growth_;
  if (newCapacity > INT32_MAX) throw RunFailure("Failed to expand history table. Out of memory error.");
  std::unique_ptr<uint64_t[]> bigger(new (std::nothrow) uint64_t[static_cast<size_t>(newCapacity)]());
  if (!bigger) throw RunFailure("Failed to expand history table. Out of memory error.");
  int32_t placed = 0;
  // Keys cannot be copied slot by slot, because key % capacity changes with the size. The old
  // table is replaced only after all have moved. The new count covers occupied slots only, so an
  // inserted key 0 drops out of it.
  for (int32_t i = 0; i < capacity_; ++i) {
    if (table_[i] != 0) {
      Place(bigger.get(), static_cast<int32_t>(newCapacity), table_[i]);
      ++placed;
    }
  }
  table_ = std::move(bigger);
  capacity_ = static_cast<int32_t>(newCapacity);
  count_ = placed;
}

// Needs at least one empty slot, or the loop would not end.
void HashHistory::Place(uint64_t* slots, int32_t slotCount, uint64_t key) {
  uint64_t cap = static_cast<uint64_t>(slotCount);
  uint64_t i = key % cap;
  while (slots[i] != 0) i = i + 1 == cap ? 0 : i + 1;
  slots[i] = key;
}

// A null URL gives key 0, which no table ever reports as present.
uint64_t URLHistoryKey(const char* url) {
  uint64_t key = 0;
  if (url == nullptr) return key;
  if (g_config.SKIPURLCASE) {
    std::string lowered(url);
    StrToLowerAscii(lowered.data());
    Crc64(lowered.data(), &key, static_cast<int64_t>(lowered.size()));
  } else {
    Crc64(url, &key, static_cast<int64_t>(std::strlen(url)));
  }
  return key;
}

namespace {

bool IsInHistory(const HashHistory* history, const char* url) {
  std::lock_guard lock(g_urlHistoryMutex);
  if (history == nullptr || history->Count() == 0) return false;
  return history->Contains(URLHistoryKey(url));
}

// Lookup and insert share one lock, so two threads cannot both find a key absent and add it twice.
void AddToHistory(HashHistory* history, const char* url) {
  std::lock_guard lock(g_urlHistoryMutex);
  if (history == nullptr) return;
  const uint64_t key = URLHistoryKey(url);
  if (history->Contains(key)) {
    LogMessage("Error: CRC for URL clashed", kLogWarning);
    return;
  }
  history->Insert(key);
}

}  // namespace

bool IsInURLHistory(const char* url) { return IsInHistory(g_URLHistory.get(), url); }
void AddToURLHistory(const char* url) { AddToHistory(g_URLHistory.get(), url); }
bool IsInSkippedURLHistory(const char* url) { return IsInHistory(g_SkippedURLHistory.get(), url); }
void AddToSkippedURLHistory(const char* url) { AddToHistory(g_SkippedURLHistory.get(), url); }
