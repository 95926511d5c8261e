// HashHistory: a set of 64-bit keys (URL CRCs, page CRCs) for one run.
//
// Open addressing with linear probing: a key's home slot is key % capacity,
// probes run on to the last slot and wrap to slot 0. The slot value 0 marks
// an empty slot, so the key 0 is never held (Contains(0) is always false).
// Capacity starts at expected x 1.45 (kMinHistoryCapacity for an expected
// count below 1) and grows by that first capacity whenever an insert finds
// the table 70 % full; keys are never removed. No locking: callers that share a table hold their own mutex.
// Failures are thrown as RunFailure.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr int32_t kMinHistoryCapacity = 16;

class HashHistory {
 public:
  // Throws "Failed to initialize history table. Out of memory error.".
  explicit HashHistory(int32_t expected);
  virtual ~HashHistory() = default;

  HashHistory(const HashHistory&) = delete;
  HashHistory& operator=(const HashHistory&) = delete;

  bool Contains(uint64_t key) const;

  // Adds the key without looking for it first (callers ask Contains).
  // Throws "Failed to expand history table. Out of memory error." when the
  // table must grow and cannot; it then stays as it was.
  bool Insert(uint64_t key);

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t Expected() const { return expected_; }
  int32_t Growth() const { return growth_; }

 private:
  void Grow();
  static void Place(uint64_t* slots, int32_t slotCount, uint64_t key);

  std::unique_ptr<uint64_t[]> table_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t expected_ = 0;
  int32_t growth_ = 0;
};

// The run's history tables; each exists between run set-up and teardown
// (the URL histories in spider mode, the duplicate histories with USE-CRC).
// The URL histories are shared by threads under g_urlHistoryMutex.
extern std::unique_ptr<HashHistory> g_URLHistory;
extern std::unique_ptr<HashHistory> g_SkippedURLHistory;
extern std::unique_ptr<HashHistory> g_DuplicatePageHistory;
extern std::unique_ptr<HashHistory> g_BinaryDuplicateHistory;

// The URL-history operations of the spider and the sitemap writer. A URL's
// key is the Crc64 of its bytes, taken from an ASCII-lower-cased copy while
// SKIPURLCASE is on. Each holds g_urlHistoryMutex for its whole step (also
// when a growth failure is thrown). Adding a key already present logs
// "Error: CRC for URL clashed" (warning) and adds nothing. Without a table
// the lookups answer false and the adds do nothing.
bool IsInURLHistory(const char* url);
void AddToURLHistory(const char* url);
bool IsInSkippedURLHistory(const char* url);
void AddToSkippedURLHistory(const char* url);

// The history key of a URL under the current SKIPURLCASE setting.
uint64_t URLHistoryKey(const char* url);
