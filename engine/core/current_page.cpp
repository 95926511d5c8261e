/*
 * Allocates, resets and frees the single page record and the two scan buffers. The page's text
 * fields are plain zeroed heap blocks, while a scan buffer is an address range reserved whole, of
 * which FitScanBuffer commits more as larger files come. ReadIntoScanBuffer commits before it
 * writes; code that fills a buffer directly has to call FitScanBuffer or FitScanBuffers first,
 * since bytes past the committed count are not usable. Allocation failures surface as RunFailure,
 * and the free functions set sizes and counts back to zero along with the pointers.
 */
#include "engine/core/current_page.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/file_api.h"
#include "engine/core/memory.h"
#include "engine/core/run_failure.h"

CurrentPage g_currentPage;
ScanBuffer g_primaryScanBuffer;
ScanBuffer g_secondaryScanBuffer;

namespace {

std::unique_ptr<char[]> ZeroedBlock(size_t size, const char* failure) {
  std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
  if (!block) throw RunFailure(failure);
  std::memset(block.get(), 0, size);
  return block;
}

constexpr size_t kCommitUnit = 1 << 16;  // a multiple of every page size

// Tells the buffers apart by address, so anything other than the global secondary buffer gets the
// primary text.
const char* FailureText(const ScanBuffer& buffer) {
  return &buffer == &g_secondaryScanBuffer ? "Unable to allocate space for secondary scan file buffer"
                                           : "Unable to allocate space for primary scan file buffer";
}

void AllocateScanBuffer(ScanBuffer& buffer, size_t size, const char* failure) {
  buffer.data.reset();
  buffer.size = 0;
  buffer.committed = 0;
  // Rounds up to whole commit units, so the range can exceed the size: 1,002 bytes reserve 65,536.
  const size_t reserved = (size + kCommitUnit - 1) / kCommitUnit * kCommitUnit;
  char* start = static_cast<char*>(ReserveMemory(nullptr, reserved));
  if (start == nullptr) throw RunFailure(failure);
  // The deleter carries the rounded length because size is smaller than the range that has to be
  // released.
  buffer.data = std::unique_ptr<char[], ScanBufferRelease>(start, ScanBufferRelease{reserved});
  buffer.size = size;
  // Must come before the write to data[0], as reserved memory is not usable until committed.
  FitScanBuffer(buffer, kScanBufferStart);
  buffer.data[0] = 0;
}

}  // namespace

void AllocatePageRecord(int32_t descriptionLimit) {
  CurrentPage& page = g_currentPage;
  page.location = ZeroedBlock(kPageLocationSize, "Unable to allocate memory for temporary URLs");
  page.title = ZeroedBlock(kPageTitleSize, "Unable to allocate memory for titles (title length too long)");
  // A negative limit counts as 0, which still leaves one byte for the terminator.
  const size_t descSize = static_cast<size_t>(descriptionLimit < 0 ? 0 : descriptionLimit) + 1;
  page.description = ZeroedBlock(descSize,
                                 "Unable to allocate memory for description (max description length too long)");
  page.descriptionSize = descSize;
}

void AllocateCategoryFlags(int32_t count) {
  CurrentPage& page = g_currentPage;
  // Dropping the old flags first means a count of 0 or less ends with none, even after an earlier
  // allocation.
  FreeCategoryFlags();
  if (count <= 0) return;
  page.categoryFlags = ZeroedBlock(static_cast<size_t>(count) + 1, "Unable to allocate memory for categories");
  std::memset(page.categoryFlags.get(), 0x01, static_cast<size_t>(count));
  page.categoryCount = count;
  // Bytes needed at one bit per category, rounded up: 8 categories give 1, 9 give 2.
  page.categoryByteCount = (count + 7) / 8;
}

// unique_ptr calls its deleter only for a non-null pointer, so a buffer that was never reserved
// releases nothing.
void ScanBufferRelease::operator()(char* data) const { ReleaseMemory(data, reserved); }

void FitScanBuffer(ScanBuffer& buffer, uint64_t bytes) {
  if (!buffer.data || bytes <= buffer.committed) return;
  const size_t reserved = buffer.data.get_deleter().reserved;
  const uint64_t want = std::min<uint64_t>(bytes, buffer.size);
  // The committed part may already reach past size because of rounding; a request beyond size then
  // stops here instead of committing zero bytes.
  if (want <= buffer.committed) return;
  // At least double what is usable, so a run of growing files commits a few times only.
  uint64_t target = std::max<uint64_t>((want + kCommitUnit - 1) / kCommitUnit * kCommitUnit,
                                       2 * uint64_t{buffer.committed});
  // With 1,048,576 bytes committed, a request for two more rounds to 1,114,112 but doubles to
  // 2,097,152; this cap keeps such growth inside the reserved range.
  target = std::min<uint64_t>(target, reserved);
  if (CommitMemory(buffer.data.get() + buffer.committed, static_cast<size_t>(target) - buffer.committed) == nullptr)
    throw RunFailure(FailureText(buffer));
  // Updated only after the commit succeeded, so a throw leaves the count matching the usable
  // memory.
  buffer.committed = static_cast<size_t>(target);
}

void FitScanBuffers(uint64_t bytes) {
  FitScanBuffer(g_secondaryScanBuffer, bytes + 2);
  FitScanBuffer(g_primaryScanBuffer, bytes + bytes / 2 + 2);
}

void AllocateScanBuffers(int64_t maxFileSize) {
  const size_t size = static_cast<size_t>(maxFileSize < 0 ? 0 : maxFileSize) + 2;
  AllocateScanBuffer(g_secondaryScanBuffer, size, "Unable to allocate space for secondary scan file buffer");
  AllocateScanBuffer(g_primaryScanBuffer, size, "Unable to allocate space for primary scan file buffer");
}

void FreePageRecord() {
  g_currentPage.location.reset();
  g_currentPage.title.reset();
  g_currentPage.description.reset();
  g_currentPage.descriptionSize = 0;
}

void FreeCategoryFlags() {
  g_currentPage.categoryFlags.reset();
  g_currentPage.categoryCount = 0;
  g_currentPage.categoryByteCount = 0;
}

void FreeScanBuffers() {
  g_primaryScanBuffer.data.reset();
  g_primaryScanBuffer.size = 0;
  g_primaryScanBuffer.committed = 0;
  g_secondaryScanBuffer.data.reset();
  g_secondaryScanBuffer.size = 0;
  g_secondaryScanBuffer.committed = 0;
}

bool PageCategoriesInUse() { return g_currentPage.categoryFlags != nullptr && g_currentPage.categoryCount > 0; }

void ResetPageRecord() {
  CurrentPage& page = g_currentPage;
  // The null checks let a reset run before the record is allocated or after it is freed.
  if (page.location) std::memset(page.location.get(), 0, kPageLocationSize);
  if (page.title) std::memset(page.title.get(), 0, kPageTitleSize);
  if (page.description) std::memset(page.description.get(), 0, page.descriptionSize);
  page.date = 0;
  std::memset(page.imageUrl, 0, sizeof(page.imageUrl));
  // Writes the character '0', not a zero byte, and stops at the count so the terminator after the
  // flags survives.
  if (PageCategoriesInUse()) std::memset(page.categoryFlags.get(), '0', static_cast<size_t>(page.categoryCount));
  page.pageBoost = 0;
  page.fileSize = 0;
  page.codePage = 0;
}

size_t ReadIntoScanBuffer(FILE* file, ScanBuffer& buffer, size_t count) {
  char* data = buffer.data.get();
  // The size check also keeps size - 1 below from wrapping around.
  if (data == nullptr || buffer.size == 0) return 0;
  if (count > buffer.size - 1) count = buffer.size - 1;
  // Commits one byte more than the data for the terminator; this can throw RunFailure before
  // anything is read.
  FitScanBuffer(buffer, count + 1);
  size_t have = 0;
  // Repeats after short reads until count is reached or a read yields nothing. A null file skips
  // the loop and leaves an empty string.
  while (file != nullptr && have < count) {
    size_t got = 0;
    g_fileApi.Read(file, data + have, count - have, &got);
    if (got == 0) break;
    have += got;
  }
  data[have] = '\0';
  return have;
}
