/*
 * Tells new content from repeated by looking up a CRC in a history of the run and adding it when
 * it is not there. The page, binary and file checks differ in how they come by the CRC, and the
 * comparison itself is left to RememberNew. A check changes what the next one answers, so each
 * content should be asked about once.
 */
#include "engine/extract/duplicates.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/crc64.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/index/hash_history.h"
#include "engine/core/current_page.h"

namespace {

constexpr unsigned char kPageSkipSet[] = {0x01, 0x02, ' ', '\n', '\r'};

// True when crc is new to history, which then holds it.
bool RememberNew(HashHistory* history, uint64_t crc, const char* outOfMemory) {
  // 0 marks a free slot: it can never be found, and holding it would only
  // fill the table.
  if (crc == 0 || history == nullptr) return true;
  if (history->Contains(crc)) return false;
  bool inserted = false;
  try {
    inserted = history->Insert(crc);
  } catch (const RunFailure&) {
    // Replaces the error from Insert with the caller's text, which names the history that could
    // not grow; a plain false below is treated the same way.
    throw RunFailure(outOfMemory);
  }
  if (!inserted) throw RunFailure(outOfMemory);
  return true;
}

}  // namespace

uint64_t Crc64Skipping(const char* text, int64_t maxLength, const unsigned char* skipSet, size_t setSize) {
  if (text == nullptr || maxLength <= 0 || text[0] == '\0') return 0;
  // A table of flags makes the skip test one lookup per byte, whatever the size of the set.
  bool skip[256] = {};
  for (size_t i = 0; skipSet != nullptr && i < setSize; ++i) skip[skipSet[i]] = true;
  const uint64_t* table = Crc64Table();
  uint64_t crc = ~0ull;
  for (int64_t i = 0; i < maxLength; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The zero test comes before the skip test, so a zero byte ends the text even if the set lists
    // it.
    if (b == 0) break;
    if (skip[b]) continue;
    crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  }
  return ~crc;  // 0 when every byte was skipped
}

bool CheckPageDuplicate(const char* text, int64_t length) {
  const uint64_t crc = Crc64Skipping(text, length, kPageSkipSet, sizeof kPageSkipSet);
  return RememberNew(g_DuplicatePageHistory.get(), crc, "Out of memory for duplicate detection history.");
}

bool CheckBinaryDuplicate(const char* bytes, int64_t length) {
  uint64_t crc = 0;
  Crc64(bytes, &crc, length);
  return RememberNew(g_BinaryDuplicateHistory.get(), crc, "Out of memory for binary duplicate detection history.");
}

bool CheckFileDuplicate(const char* path) {
  // Cleared so that an old value is not reported; an open that fails without setting errno is
  // logged as EIO.
  errno = 0;
  FILE* file = path != nullptr ? g_fileApi.Open(path, FileAccessRead) : nullptr;
  if (file == nullptr) {
    LogFileError("Error: CRC check failed to open file: %s (Error: %s)", path != nullptr ? path : "",
                 errno != 0 ? errno : EIO, kLogError);
    SetSkipReason(kSkipUnreadable);
    return true;
  }
  const int64_t size = g_fileApi.GetSize(file);
  if (size < 0) {
    LogFileError("Error: CRC check failed to get file size: %s", path, errno, kLogError);
    SetSkipReason(kSkipUnreadable);
    g_fileApi.Close(file);
    return true;
  }
  char* buffer = g_secondaryScanBuffer.data.get();
  // The limit itself is refused: with 1000, a file of 999 bytes is checked and one of 1000 is not.
  // The buffer must also have two bytes to spare beyond the file.
  if (size >= g_config.MAXFILESIZE_LIMIT || buffer == nullptr ||
      static_cast<uint64_t>(size) + 2 > g_secondaryScanBuffer.size) {
    LogFormat(kLogError, "CRC check skipped. Maximum file size limit exceeded by %s (check configuration settings)",
              path);
    SetSkipReason(kSkipMaxFileSize);
    g_fileApi.Close(file);
    return true;
  }
  const size_t count = ReadIntoScanBuffer(file, g_secondaryScanBuffer, static_cast<size_t>(size));
  g_fileApi.Close(file);
  // The CRC covers the bytes that were read, not the size that was asked for.
  if (!CheckBinaryDuplicate(buffer, static_cast<int64_t>(count))) {
    SetSkipReason(kSkipDuplicate);
    return false;
  }
  return true;
}
