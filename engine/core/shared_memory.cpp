/*
 * Manages three System V shared memory segments, the status block, the log buffer and the page
 * data, through which the engine and a front end process exchange state. CreateIpcKeyFiles must
 * run first, since the segment keys are derived from its paths. Two lock words inside the status
 * block guard the block and the log buffer across processes, and each has a local mutex and held
 * flag for the threads of this one. Publishing writes statistics as fixed-width text and is
 * refused unless lock word 0 is held. Removing the status block waits briefly for its holder and
 * then detaches it.
 */
#include "engine/core/shared_memory.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/threads.h"
#include "engine/core/url_util.h"
#include "layout/byte_order.h"

// Statistics area of the status block: decimal texts in fixed-width fields
// (zero-terminated, cut to fit) and one array of 100 u32 counts.
namespace stat_field {
// Each offset is the one before plus that field's width: 23096 + 12 = 23108. A field without a
// width note is 12 wide, and a new or resized field moves all that follow.
inline constexpr size_t kFilesIndexed = 23096;
inline constexpr size_t kErrors = 23108;
inline constexpr size_t kWarnings = 23120;
inline constexpr size_t kBrokenLinks = 23132;
inline constexpr size_t kUrlsVisited = 23144;
inline constexpr size_t kUrlsInQueue = 23156;
inline constexpr size_t kBytesScanned = 23168;     // 22 wide
// 100 counts of 4 bytes take 400, so the next field starts at 23590.
inline constexpr size_t kExtensionCounts = 23190;  // 100 x u32
inline constexpr size_t kFilesNoExtension = 23590;
inline constexpr size_t kEmailsIndexed = 23602;
inline constexpr size_t kUniqueWords = 23614;
inline constexpr size_t kAvgUniqueWords = 23626;
inline constexpr size_t kStartPointsIndexed = 23638;
inline constexpr size_t kStartPointsTotal = 23650;
inline constexpr size_t kStartTime = 23662;     // 32 wide
inline constexpr size_t kElapsedTime = 23694;   // 32 wide
inline constexpr size_t kPeakPhysical = 23726;  // 22 wide
inline constexpr size_t kPeakVirtual = 23748;   // 22 wide
inline constexpr size_t kReserved = 23770;
inline constexpr size_t kPagesProcessed = 23782;
inline constexpr size_t kVariantWords = 23794;
inline constexpr size_t kVariantWarnings = 23806;
inline constexpr size_t kFilesSkipped = 23818;
inline constexpr size_t kFilesFiltered = 23830;
inline constexpr size_t kFilesDownloaded = 23842;
inline constexpr size_t kWordsAdded = 23854;
inline constexpr size_t kTotalWords = 23866;
inline constexpr size_t kAvgWords = 23878;
inline constexpr size_t kDictionaryWords = 23890;
inline constexpr size_t kStartPointPages = 23902;
inline constexpr size_t kPageWords = 23914;
inline constexpr size_t kSpellingEntries = 23926;
inline constexpr size_t kConfiguredExtensions = 23938;
inline constexpr size_t kRecommendedLinks = 23950;
inline constexpr size_t kSkipReason = 23962;
inline constexpr size_t kEnd = 23974;

// Enough for any 32-bit number: "-2147483648" is 11 characters plus the zero byte.
inline constexpr size_t kNarrow = 12;
// Enough for any 64-bit number: the longest, with its sign, is 20 characters plus the zero byte.
inline constexpr size_t kWide = 22;
inline constexpr size_t kTimeWidth = 32;

struct Field {
  size_t offset;
  size_t width;
};
// Every field in block order; each must start where the one before ends.
// clang-format off
inline constexpr Field kLayout[] = {
    {kFilesIndexed, kNarrow}, {kErrors, kNarrow}, {kWarnings, kNarrow},
    {kBrokenLinks, kNarrow}, {kUrlsVisited, kNarrow}, {kUrlsInQueue, kNarrow},
    {kBytesScanned, kWide}, {kExtensionCounts, 4 * kStatExtensionSlots},
    {kFilesNoExtension, kNarrow}, {kEmailsIndexed, kNarrow}, {kUniqueWords, kNarrow},
    {kAvgUniqueWords, kNarrow}, {kStartPointsIndexed, kNarrow}, {kStartPointsTotal, kNarrow},
    {kStartTime, kTimeWidth}, {kElapsedTime, kTimeWidth}, {kPeakPhysical, kWide},
    {kPeakVirtual, kWide}, {kReserved, kNarrow}, {kPagesProcessed, kNarrow},
    {kVariantWords, kNarrow}, {kVariantWarnings, kNarrow}, {kFilesSkipped, kNarrow},
    {kFilesFiltered, kNarrow}, {kFilesDownloaded, kNarrow}, {kWordsAdded, kNarrow},
    {kTotalWords, kNarrow}, {kAvgWords, kNarrow}, {kDictionaryWords, kNarrow},
    {kStartPointPages, kNarrow}, {kPageWords, kNarrow}, {kSpellingEntries, kNarrow},
    {kConfiguredExtensions, kNarrow}, {kRecommendedLinks, kNarrow}, {kSkipReason, kNarrow},
};
// clang-format on

constexpr bool LayoutIsPacked() {
  // Walks the table at compile time, adding up widths from the start of the statistics area. A
  // gap, an overlap or a wrong order makes an offset differ from the running sum and stops the
  // build.
  size_t at = kStatusStatistics;
  for (const Field& field : kLayout) {
    if (field.offset != at) return false;
    at += field.width;
  }
  return at == kEnd;
}
}  // namespace stat_field

// These checks tie the areas of the block together end to start, so a size changed in one place
// without the offsets after it does not compile.
static_assert(kStatusHeartbeat == 12 && kStatusCommand == 16 && kStatusState == 36);
static_assert(kStatusText + kStatusTextSize == kStatusThreadCount);
static_assert(kStatusThreadCount + 4 == kStatusThreadDownloaded);
static_assert(kStatusThreadDownloaded + 4 * kMaxStatusThreads == kStatusThreadTotal);
static_assert(kStatusThreadTotal + 4 * kMaxStatusThreads == kStatusThreadState);
static_assert(kStatusThreadState + 4 * kMaxStatusThreads == kStatusThreadUrls);
static_assert(kStatusThreadUrls + kStatusThreadUrlsSize == kStatusStatistics);
static_assert(kStatusThreadUrlsSize == kMaxStatusThreads * kStatusTextSize);
static_assert(kStatusStatistics + kStatusStatisticsSize == kStatusBlockSize);
static_assert(stat_field::kEnd == kStatusBlockSize);
static_assert(stat_field::LayoutIsPacked());

namespace {

// Only the owning user may attach for reading or writing.
constexpr int kSegmentMode = 0600;
// How many times (10 ms apart) shutdown waits for an engine thread to release
// lock word 0 before it unmaps the status block anyway.
constexpr int kShutdownLockLooks = 100;

// Empty until CreateIpcKeyFiles fills them; RemoveOrphan relies on that to skip a segment without
// a key.
std::string g_statusKeyPath;
std::string g_logKeyPath;
std::string g_pageDataKeyPath;

// Atomic: threads that log or publish read it while shutdown clears it.
std::atomic<unsigned char*> g_status{nullptr};
int g_statusId = -1;
// Unlike g_status, the pointers, ids and size of the other two segments are plain variables, so
// creating or removing them is not synchronised with their readers by the variables themselves.
unsigned char* g_logBuffer = nullptr;
int g_logId = -1;
unsigned char* g_pageData = nullptr;
int g_pageDataId = -1;
size_t g_pageDataSize = 0;

// One process-local record and mutex per lock word. The mutex covers one
// attempt and its bookkeeping, never the 10 ms pauses.
struct LockWord {
  // offset is the word's place in the status block, and it never changes after construction.
  explicit LockWord(size_t at) : offset(at) {}
  const size_t offset;
  std::mutex mutex;
  // True while this process has the shared word. Without it, Release could clear a word that
  // another process has taken.
  bool held = false;
};
LockWord g_statusLock(kStatusLockWord);
LockWord g_logLock(kLogLockWord);

// Busy and no block are kept apart so that Take retries only the first; treating a missing block
// as busy would make it wait forever.
enum class Attempt { kTaken, kBusy, kNoBlock };

// The block is read under the word's mutex, so shutdown (which holds both
// mutexes while it unmaps the block) never pulls it from under an attempt.
Attempt TryTakeWord(LockWord& word) {
  std::lock_guard guard(word.mutex);
  unsigned char* block = g_status;
  if (block == nullptr) return Attempt::kNoBlock;
  // The segment is page-aligned, so both lock words are naturally aligned.
  std::atomic_ref<uint32_t> shared(*reinterpret_cast<uint32_t*>(block + word.offset));
  uint32_t expected = 0;
  // Changes the word from 0 to 1 in one step, so of two processes that try together only one
  // succeeds. Acquire order pairs with the release store in Release, which makes the former
  // holder's writes visible to the new one.
  if (!shared.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return Attempt::kBusy;
  word.held = true;
  return Attempt::kTaken;
}

// False covers both a busy word and a missing block.
bool TryTake(LockWord& word) { return TryTakeWord(word) == Attempt::kTaken; }

// Returns without the lock when there is no block, including when the block is removed during the
// wait. The matching Release then finds no block and does nothing.
void Take(LockWord& word) {
  while (TryTakeWord(word) == Attempt::kBusy) SleepMs(10);
}

void Release(LockWord& word) {
  std::lock_guard guard(word.mutex);
  unsigned char* block = g_status;
  // An unmatched release, or one that comes after shutdown has detached the block, is ignored.
  if (block == nullptr || !word.held) return;
  word.held = false;
  std::atomic_ref<uint32_t> shared(*reinterpret_cast<uint32_t*>(block + word.offset));
  shared.store(0, std::memory_order_release);
}

// Creates an empty key file unless something already has that name; an
// existing file keeps its inode so keys stay stable for a running front end.
bool MakeKeyFile(const std::string& path) {
  // With neither O_EXCL nor O_TRUNC, an existing file is opened and left as it is. The file's
  // content does not matter, but ftok needs the file to exist.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

struct Segment {
  int id;
  unsigned char* address;
};

// Outcome of one creation step, for the caller's message table.
enum class CreateStep { kOk, kKey, kCreate, kAttach };

// On failure the step that failed is answered, error receives its errno and out is left untouched;
// the callers turn the step into their own message.
CreateStep CreateSegment(const std::string& keyPath, int32_t id, size_t size, Segment* out, int* error) {
  // ftok uses only the low 8 bits of id, so ids 1 and 257 give the same key for one file.
  key_t key = ftok(keyPath.c_str(), id);
  if (key == -1) {
    *error = errno;
    return CreateStep::kKey;
  }
  // IPC_EXCL turns an existing segment into an error instead of sharing it, so a leftover from an
  // earlier process has to be removed before this succeeds.
  int shmId = shmget(key, size, IPC_CREAT | IPC_EXCL | kSegmentMode);
  if (shmId == -1) {
    *error = errno;
    return CreateStep::kCreate;
  }
  void* address = shmat(shmId, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    *error = errno;
    // A segment outlives the process that made it, so one that cannot be attached is removed at
    // once; otherwise the next creation would fail because it exists.
    shmctl(shmId, IPC_RMID, nullptr);
    return CreateStep::kAttach;
  }
  // Zero is also the starting state the rest of the code expects: free lock words, no command and
  // an empty log.
  memset(address, 0, size);
  out->id = shmId;
  out->address = static_cast<unsigned char*>(address);
  return CreateStep::kOk;
}

// Being noreturn, it lets the error cases of the creating switches end without a break.
[[noreturn]] void EndProcess(int status) {
  fflush(stdout);
  exit(status);
}

// Removes the segment of keyPath/id when it is an orphan of this engine.
// expectedSize 0 accepts any size.
bool RemoveOrphan(const std::string& keyPath, int32_t id, size_t expectedSize) {
  if (keyPath.empty()) return false;
  key_t key = ftok(keyPath.c_str(), id);
  if (key == -1) return false;
  // Size 0 and no flags only look up an existing segment; nothing is created.
  int shmId = shmget(key, 0, 0);
  if (shmId == -1) return false;
  struct shmid_ds info;
  if (shmctl(shmId, IPC_STAT, &info) == -1) return false;
  // An attached process means that the segment is still in use.
  if (info.shm_nattch != 0) return false;
  // A segment created or owned by another user is left alone, even if this process had the rights
  // to remove it.
  if (info.shm_perm.uid != geteuid()) return false;
  // A different size means a segment of some other layout or use, which is not treated as an
  // orphan.
  if (expectedSize != 0 && info.shm_segsz != expectedSize) return false;
  return shmctl(shmId, IPC_RMID, nullptr) == 0;
}

bool RemoveSegment(unsigned char** address, int* shmId) {
  // Nothing attached counts as success, so a removal can be repeated.
  if (*address == nullptr) return true;
  // If the detach fails, the address and id are kept, so a later call can try again.
  if (shmdt(*address) == -1) return false;
  *address = nullptr;
  // Only marks the segment for removal: the system frees it when the last process detaches, so a
  // front end that is still attached keeps its view.
  shmctl(*shmId, IPC_RMID, nullptr);
  *shmId = -1;
  return true;
}

// Writes the text, cut to width - 1 bytes, and fills the rest of the field with zeros. "123" in a
// 12-wide field is 3 digits and 9 zeros, so no digits of a longer earlier value stay behind.
void PutText(unsigned char* block, size_t offset, size_t width, const char* text) {
  size_t length = strnlen(text, width - 1);
  memcpy(block + offset, text, length);
  memset(block + offset + length, 0, width - length);
}

void PutNumber(unsigned char* block, size_t offset, int64_t value, size_t width = stat_field::kNarrow) {
  char text[32];
  snprintf(text, sizeof text, "%" PRId64, value);
  PutText(block, offset, width, text);
}

}  // namespace

bool CreateIpcKeyFiles(const char* programFolder) {
  std::string folder = programFolder != nullptr ? programFolder : "";
  // No file is made for this path. The status key is taken from the program file itself, which
  // must exist by the time ftok is called.
  g_statusKeyPath = folder + "/" + kProgramFileName;
  g_logKeyPath = folder + "/" + kLogBufferKeyFile;
  g_pageDataKeyPath = folder + "/" + kPageDataKeyFile;
  // All three paths are already set when this fails, and the page data key file is then not
  // attempted.
  if (!MakeKeyFile(g_logKeyPath)) return false;
  return MakeKeyFile(g_pageDataKeyPath);
}

// The pointers stay valid until CreateIpcKeyFiles assigns the paths again.
const char* StatusKeyPath() { return g_statusKeyPath.c_str(); }
const char* LogBufferKeyPath() { return g_logKeyPath.c_str(); }
const char* PageDataKeyPath() { return g_pageDataKeyPath.c_str(); }

bool RemoveOrphanSegments(int32_t id) {
  bool removed = RemoveOrphan(g_statusKeyPath, id, kStatusBlockSize);
  // The call stands before "|| removed" so that it runs even when an earlier segment was removed;
  // the other order would skip it.
  removed = RemoveOrphan(g_logKeyPath, id, kLogBufferSize) || removed;
  // Page data is created with a size the caller chooses, so no fixed size can be expected here.
  removed = RemoveOrphan(g_pageDataKeyPath, id, 0) || removed;
  return removed;
}

// Answers only true: every failure prints a message and ends the process.
bool CreateSharedStatus(int32_t id) {
  Segment segment{};
  int error = 0;
  switch (CreateSegment(g_statusKeyPath, id, kStatusBlockSize, &segment, &error)) {
    case CreateStep::kKey:
      printf("Error: Failed to initialize main mapped status key (%s : %d).\n", g_statusKeyPath.c_str(), id);
      EndProcess(10);
    case CreateStep::kCreate:
      printf(
          "Error: Failed to create shared memory section (section already exists?): %d "
          "[sizeof(key): %d, siezof(id): %d]\n",
          error, 4, 4);
      EndProcess(10);
    case CreateStep::kAttach: printf("Failed to attach shared memory segment.\n"); EndProcess(4);
    case CreateStep::kOk: break;
  }
  {
    // Both mutexes are taken, status before log, because both lock words live in this block.
    // RemoveSharedStatus uses the same order, so the two cannot deadlock.
    std::lock_guard statusGuard(g_statusLock.mutex);
    std::lock_guard logGuard(g_logLock.mutex);
    // The new block has both words at 0, so the local records must say not held as well.
    g_statusLock.held = false;
    g_logLock.held = false;
    g_statusId = segment.id;
    // Stored after the id, since functions that read g_status without a mutex begin to use the
    // block as soon as it is not null.
    g_status = segment.address;
  }
  return true;
}

// The caller chooses the size, but RemoveOrphanSegments only recognises a log segment of
// kLogBufferSize.
bool CreateSharedLogBuffer(int32_t id, size_t size) {
  Segment segment{};
  int error = 0;
  switch (CreateSegment(g_logKeyPath, id, size, &segment, &error)) {
    case CreateStep::kKey:
      printf("Error: Failed to initialize mapped log buffer key (%s) [%d].\n", g_logKeyPath.c_str(), id);
      EndProcess(10);
    case CreateStep::kCreate:
      printf("Error: Failed to create shared log buffer (section already exists?): %d\n", error);
      EndProcess(10);
    case CreateStep::kAttach: printf("Error: Failed to attach shared log buffer.\n"); EndProcess(10);
    case CreateStep::kOk: break;
  }
  g_logBuffer = segment.address;
  g_logId = segment.id;
  return true;
}

bool CreateSharedPageData(int32_t id, size_t size) {
  // Lock word 0 is held from the check to the last assignment, so two threads that both take the
  // lock cannot each create a segment.
  LockStatusBlock();
  // Only one page data segment exists at a time; RemoveSharedPageData has to run before a new one
  // can be created.
  if (g_pageData != nullptr) {
    LogMessage("Error: Page data memory already allocated", kLogError);
    // Every path that returns gives the word back, or later users of the status block would wait
    // in Take.
    UnlockStatusBlock();
    return false;
  }
  Segment segment{};
  int error = 0;
  switch (CreateSegment(g_pageDataKeyPath, id, size, &segment, &error)) {
    case CreateStep::kKey: printf("Error: Failed to initialize mapped page data key.\n"); EndProcess(10);
    case CreateStep::kCreate:
      printf("Error: Failed to create shared page data (section already exists?): %d\n", error);
      EndProcess(10);
    case CreateStep::kAttach: printf("Error: Failed to attach shared page data segment.\n"); EndProcess(10);
    case CreateStep::kOk: break;
  }
  g_pageData = segment.address;
  g_pageDataId = segment.id;
  g_pageDataSize = size;
  UnlockStatusBlock();
  return true;
}

bool RemoveSharedStatus() {
  // An engine thread that holds word 0 may be writing into the block (a quit
  // ends the process while the run still works): give it a moment to finish
  // before the block is unmapped.
  std::unique_lock statusGuard(g_statusLock.mutex);
  // 100 looks of 10 ms wait about one second at most. After that the block is detached even if the
  // word is still held, so a stuck thread cannot block shutdown.
  for (int look = 0; look < kShutdownLockLooks && g_statusLock.held; ++look) {
    // The mutex is let go during the pause because Release needs it to clear held; sleeping with
    // it would make the wait pointless.
    statusGuard.unlock();
    SleepMs(10);
    statusGuard.lock();
  }
  std::lock_guard logGuard(g_logLock.mutex);
  unsigned char* block = g_status;
  if (block == nullptr) return true;
  // On failure nothing has been changed yet, so the block stays usable and the removal can be
  // tried again.
  if (shmdt(block) == -1) return false;
  // From here TryTakeWord answers kNoBlock, so threads waiting in Take leave their loop once the
  // mutexes are free.
  g_status = nullptr;
  g_statusLock.held = false;
  g_logLock.held = false;
  shmctl(g_statusId, IPC_RMID, nullptr);
  g_statusId = -1;
  return true;
}

bool RemoveSharedLogBuffer() { return RemoveSegment(&g_logBuffer, &g_logId); }

bool RemoveSharedPageData() {
  if (!RemoveSegment(&g_pageData, &g_pageDataId)) return false;
  // Cleared only after the segment is really gone, so size and address keep matching when the
  // removal fails.
  g_pageDataSize = 0;
  return true;
}

// These accessors answer null, or size 0, while the segment does not exist. The pointers become
// invalid once the segment is removed.
unsigned char* SharedStatusBlock() { return g_status; }
unsigned char* SharedLogBuffer() { return g_logBuffer; }
unsigned char* SharedPageData() { return g_pageData; }
size_t SharedPageDataSize() { return g_pageDataSize; }

bool TryLockStatusBlock() { return TryTake(g_statusLock); }
void LockStatusBlock() { Take(g_statusLock); }
void UnlockStatusBlock() { Release(g_statusLock); }
void LockLogBuffer() { Take(g_logLock); }
void UnlockLogBuffer() { Release(g_logLock); }

// Tells whether this process holds the word, not whether the calling thread does: it is also true
// while another engine thread has it.
bool HoldsStatusBlock() {
  std::lock_guard guard(g_statusLock.mutex);
  return g_status != nullptr && g_statusLock.held;
}

uint32_t ReadStatusWord(size_t offset) {
  unsigned char* block = g_status;
  // No block reads as 0, the same as an empty command word. The last offset that passes is 23970,
  // whose four bytes end the 23974-byte block.
  if (block == nullptr || offset + 4 > kStatusBlockSize) return 0;
  return GetLe32Unchecked(block + offset);
}

void WriteStatusWord(size_t offset, uint32_t value) {
  unsigned char* block = g_status;
  // The write is dropped silently under the same conditions, so status functions can be called
  // before creation and after removal.
  if (block == nullptr || offset + 4 > kStatusBlockSize) return;
  PutLe32(block + offset, value);
}

// Clears the word after reading it, so a command is answered once and the next call gives 0 until
// another is written. The read and the clear are two steps, not one atomic exchange.
uint32_t TakeStatusCommand() {
  uint32_t command = ReadStatusWord(kStatusCommand);
  WriteStatusWord(kStatusCommand, 0);
  return command;
}

uint32_t PeekStatusCommand() { return ReadStatusWord(kStatusCommand); }
void WriteStatusCommand(uint32_t command) { WriteStatusWord(kStatusCommand, command); }
uint32_t StatusState() { return ReadStatusWord(kStatusState); }
void SetStatusState(uint32_t state) { WriteStatusWord(kStatusState, state); }
// The count wraps from 4294967295 to 0, so a reader should look for a change rather than a larger
// value.
void BumpHeartbeat() { WriteStatusWord(kStatusHeartbeat, ReadStatusWord(kStatusHeartbeat) + 1); }

// Any value other than 2 selects the first option.
uint32_t StatusStartOption(int which) { return ReadStatusWord(which == 2 ? kStatusStartOption2 : kStatusStartOption1); }

void SetStatusPageList(uint32_t count, uint32_t size) {
  WriteStatusWord(kStatusPageCount, count);
  WriteStatusWord(kStatusPageDataSize, size);
}

void SetStatusText(const char* text) {
  unsigned char* block = g_status;
  if (block == nullptr) return;
  // The text passes through WithoutUserInfo before it reaches memory that another process reads.
  // Null shows as an empty text, and a long text is cut to the field.
  PutText(block, kStatusText, kStatusTextSize, WithoutUserInfo(text != nullptr ? text : "").c_str());
}

void SetStatusThreadCount(uint32_t count) { WriteStatusWord(kStatusThreadCount, count); }

void SetStatusThreadEntry(int index, uint32_t downloaded, uint32_t total, uint32_t sessionState) {
  // An index outside the arrays is ignored, because its slot would fall into the neighbouring area
  // of the block.
  if (index < 0 || index >= kMaxStatusThreads) return;
  // The three arrays run in parallel: index 3 is byte 12 of each.
  size_t slot = 4 * static_cast<size_t>(index);
  WriteStatusWord(kStatusThreadDownloaded + slot, downloaded);
  WriteStatusWord(kStatusThreadTotal + slot, total);
  WriteStatusWord(kStatusThreadState + slot, sessionState);
}

size_t SetStatusThreadUrl(size_t urlOffset, const char* url) {
  unsigned char* block = g_status;
  if (block == nullptr || urlOffset >= kStatusThreadUrlsSize) return urlOffset;
  size_t room = kStatusThreadUrlsSize - urlOffset;  // includes the zero byte
  const std::string shown = WithoutUserInfo(url != nullptr ? url : "");
  // With 5 bytes of room at most 4 characters are kept; the answer is then the size of the area,
  // and further calls write nothing and answer the same offset.
  size_t length = strnlen(shown.c_str(), room - 1);
  unsigned char* at = block + kStatusThreadUrls + urlOffset;
  if (length > 0) memcpy(at, shown.data(), length);
  at[length] = 0;
  return urlOffset + length + 1;
}

bool PublishStatistics(const RunStatistics& stats) { return PublishStatisticsAt(stats, time(nullptr)); }

bool PublishStatisticsAt(const RunStatistics& stats, time_t now) {
  // The caller takes lock word 0 first; otherwise nothing is written and the answer is false.
  if (!HoldsStatusBlock()) return false;
  using namespace stat_field;
  unsigned char* b = g_status;
  // Checked again because shutdown may remove the block between the lock test and the load above.
  if (b == nullptr) return false;
  // Loaded once, so that the test for zero and the division below use the same value even while
  // another thread changes the counter.
  int32_t indexed = stats.filesIndexed;
  int32_t unique = stats.uniqueWords;
  // The sum is unsigned, so an overflow wraps modulo 2^32 instead of being undefined.
  uint32_t totalWords = static_cast<uint32_t>(stats.dictionaryWordsAtSetup) +
                        static_cast<uint32_t>(stats.wordsAdded.load());
  PutNumber(b, kFilesIndexed, indexed);
  PutNumber(b, kErrors, stats.errors);
  PutNumber(b, kWarnings, stats.warnings);
  PutNumber(b, kBrokenLinks, stats.brokenLinks);
  PutNumber(b, kUrlsVisited, stats.urlsVisited);
  PutNumber(b, kUrlsInQueue, stats.urlsInQueue);
  char bytes[32];
  snprintf(bytes, sizeof bytes, "%lld", static_cast<long long>(stats.bytesScanned.load()));
  PutText(b, kBytesScanned, kWide, bytes);
  for (int i = 0; i < kStatExtensionSlots; ++i) {
    // The array starts at an odd-aligned offset; PutLe32 writes byte by byte.
    PutLe32(b + kExtensionCounts + 4 * static_cast<size_t>(i), stats.extensionCounts[i]);
  }
  PutNumber(b, kFilesNoExtension, stats.filesNoExtension);
  PutNumber(b, kEmailsIndexed, stats.emailsIndexed);
  PutNumber(b, kUniqueWords, unique);
  // Whole-number division: 500 unique words in 3 files give 166. Before the first indexed file the
  // average is 0.
  PutNumber(b, kAvgUniqueWords, indexed > 0 ? unique / indexed : 0);
  PutNumber(b, kStartPointsIndexed, stats.startPointsIndexed);
  PutNumber(b, kStartPointsTotal, stats.startPointsTotal);
  int64_t start = stats.startTime;
  if (start != 0) {
    time_t startTime = static_cast<time_t>(start);
    char text[32] = "";
    // Gives 24 characters, a newline and the zero byte, which fit both this buffer and the 32-wide
    // field; the newline is published too.
    ctime_r(&startTime, text);
    PutText(b, kStartTime, kTimeWidth, text);
    int64_t elapsed = static_cast<int64_t>(now) - start;
    // A clock set back during the run shows as no elapsed time instead of a negative one.
    if (elapsed < 0) elapsed = 0;
    char clock[32];
    // 3725 seconds give 01:02:05. Hours do not roll over into days, so 90000 seconds give
    // 25:00:00.
    snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(elapsed / 3600),
             static_cast<int>(elapsed / 60 % 60), static_cast<int>(elapsed % 60));
    PutText(b, kElapsedTime, kTimeWidth, clock);
  } else {
    PutText(b, kStartTime, kTimeWidth, "N/A");
    PutText(b, kElapsedTime, kTimeWidth, "00:00:00");
  }
  PutNumber(b, kPeakPhysical, stats.peakPhysicalMB, kWide);
  PutNumber(b, kPeakVirtual, stats.peakVirtualMB, kWide);
  // Published as 0 whatever stats.reserved holds.
  PutNumber(b, kReserved, 0);
  PutNumber(b, kPagesProcessed, stats.pagesProcessed);
  PutNumber(b, kVariantWords, stats.variantWords);
  PutNumber(b, kVariantWarnings, stats.variantWarnings);
  PutNumber(b, kFilesSkipped, stats.filesSkipped);
  PutNumber(b, kFilesFiltered, stats.filesFiltered);
  PutNumber(b, kFilesDownloaded, stats.filesDownloaded);
  // Publishes the low 32 bits as a signed number, so 3000000000 appears as -1294967296. The
  // average below divides the unsigned total instead.
  PutNumber(b, kWordsAdded, static_cast<int32_t>(static_cast<uint32_t>(stats.wordsAdded.load())));
  PutNumber(b, kTotalWords, static_cast<int32_t>(totalWords));
  PutNumber(b, kAvgWords, indexed > 0 ? static_cast<int32_t>(totalWords / static_cast<uint32_t>(indexed)) : 0);
  PutNumber(b, kDictionaryWords, stats.dictionaryWordsAtSetup);
  PutNumber(b, kStartPointPages, stats.startPointPages);
  PutNumber(b, kPageWords, stats.pageWords);
  PutNumber(b, kSpellingEntries, stats.spellingEntries);
  PutNumber(b, kConfiguredExtensions, stats.configuredExtensions);
  PutNumber(b, kRecommendedLinks, stats.recommendedLinks);
  PutNumber(b, kSkipReason, static_cast<int32_t>(stats.skipReason.load()));
  return true;
}

// Appends a record of a 16-byte head (length, type, time and a constant) and the text without a
// zero byte, then marks the end with a zero length word. The caller keeps writeOffset between
// calls, and the function takes no lock itself.
void WriteSharedLogRecord(unsigned char* buffer, int32_t usable, int32_t* writeOffset, const char* text, uint32_t type,
                          time_t time) {
  constexpr int32_t kHead = 16;
  // Less than a head and one end mark, 20 bytes, cannot hold a useful record.
  if (buffer == nullptr || usable < kHead + 4) return;
  size_t length = strlen(text);
  size_t maxText = static_cast<size_t>(usable - kHead);
  // A text longer than the buffer is cut to what fits after the head: with 1000 usable bytes, 984
  // are kept.
  if (length > maxText) length = maxText;
  int32_t offset = *writeOffset;
  // A zero first word means an empty buffer, as after creation, so writing starts again at the
  // beginning whatever offset the caller kept.
  if (GetLe32Unchecked(buffer) == 0 || offset < 0 || offset > usable) offset = 0;
  // Records are not split across the end: at offset 950 of 1000, a 60-byte text would end at 1026,
  // so the record goes to offset 0 and overwrites the oldest ones.
  if (static_cast<size_t>(offset) + kHead + length > static_cast<size_t>(usable)) offset = 0;
  unsigned char* record = buffer + offset;
  PutLe32(record, static_cast<uint32_t>(length));
  PutLe32(record + 4, type);
  PutLe32(record + 8, static_cast<uint32_t>(time));
  PutLe32(record + 12, 100);
  memcpy(record + kHead, text, length);
  offset += kHead + static_cast<int32_t>(length);
  // The next record's length replaces this mark. With fewer than 4 bytes left there is no mark,
  // and the next record cannot fit there either, so it starts at 0.
  if (offset + 4 <= usable) PutLe32(buffer + offset, 0);
  *writeOffset = offset;
}
