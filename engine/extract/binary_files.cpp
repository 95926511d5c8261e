#include "engine/extract/binary_files.h"

#include <algorithm>
#include <cstring>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/path_util.h"
#include "engine/core/skip_signal.h"
#include "engine/index/word_indexer.h"

namespace {
constexpr size_t kMaxSideFileBase = 32995;
}  // namespace

// Stub until side files land: no side file is read.
bool IndexDescFile(const char* /*path*/) { return false; }

bool IndexBinaryFile(const char* displayName, const char* path, std::string& sideFileName,
                     const char* extension, FileType type) {
  if (displayName == nullptr) displayName = path;
  if (g_config.BINEXTRACTSTRINGS && type == FileType::Binary) {
    LogFormat(kLogIndexed, "Indexing extracted text from binary file %s", displayName);
  } else {
    LogFormat(kLogIndexed, "Indexing filename only for binary file %s", displayName);
  }
  if (g_primaryScanBuffer.data) g_primaryScanBuffer.data[0] = '\0';

  if (g_config.BINUSEDESC) {
    if (std::strlen(displayName) < kMaxSideFileBase) {
      sideFileName = std::string(displayName) + ".desc";
      if (FileExists(sideFileName.c_str())) {
        LogFormat(kLogConverter, "Using .desc file found for %s", displayName);
        IndexDescFile(sideFileName.c_str());
      }
    } else {
      LogFormat(kLogWarning, "Invalid .desc file (path or filename too long) for: %s", displayName);
    }
  }

  const char* name = FileNameOfPath(displayName);
  const char* hash = std::strrchr(displayName, '#');
  if (hash != nullptr && hash[1] != '\0') name = hash + 1;
  std::string words(name);
  IndexMetaText(words.data(), static_cast<int64_t>(words.size()), g_config.WORDWEIGHT_FILENAME, false);
  char* title = g_currentPage.title.get();
  if (title != nullptr && title[0] == '\0') {
    const size_t n = std::min(std::strlen(name), kPageTitleSize - 2);
    std::memcpy(title, name, n);
    title[n] = '\0';
  }
  if (g_currentPage.imageUrl[0] == '\0' && extension != nullptr) {
    GetExtensionImageURL(extension, g_currentPage.imageUrl, kPageImageUrlSize);
  }

  int error = 0;
  FILE* file = OpenFileWithRetry(path, FileAccessRead, &error);
  if (file == nullptr) {
    LogOpenFailure(path, error);
    SkipFile(kSkipUnreadable);
  }
  g_currentPage.fileSize = g_fileApi.GetSize(file);
  g_fileApi.Close(file);
  return true;
}
