/*
 * Indexes files that have no readable text of their own. IndexBinaryFile lets IndexDescFile take
 * title, keywords and description from a side file, then adds the words of the file name and fills
 * a title or image URL that is still empty. The two work through shared state: the scan buffers,
 * g_currentPage, the run statistics and the skip reason. The side file has to come first, because
 * the fallbacks only fill what it left empty.
 */
#include "engine/extract/binary_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/extract/meta_reader.h"
#include "engine/index/word_indexer.h"

namespace {
// Limits the display name alone; the ".desc" suffix comes on top of it.
constexpr size_t kMaxSideFileBase = 32995;
}  // namespace

bool IndexDescFile(const char* path) {
  int error = 0;
  // A null path joins the failed open below, logged as an empty name with error 0.
  FILE* file = path != nullptr ? OpenFileWithRetry(path, FileAccessRead, &error) : nullptr;
  if (file == nullptr) {
    LogFileError("Error: Could not open file: %s (Error: %s)", path != nullptr ? path : "", error, kLogError);
    SetSkipReason(kSkipUnreadable);
    return false;
  }
  const int64_t size = g_fileApi.GetSize(file);
  if (size < 0) {
    LogFileError("Error: Could not get file size: %s (Error: %s)", path, errno, kLogError);
    SetSkipReason(kSkipUnreadable);
    g_fileApi.Close(file);
    return false;
  }
  char* raw = g_secondaryScanBuffer.data.get();
  char* text = g_primaryScanBuffer.data.get();
  // A file of exactly MAXFILESIZE_LIMIT bytes is already refused. The two spare bytes leave room
  // for the terminator written after the text.
  if (size >= g_config.MAXFILESIZE_LIMIT || raw == nullptr || text == nullptr ||
      static_cast<uint64_t>(size) + 2 > g_secondaryScanBuffer.size ||
      static_cast<uint64_t>(size) + 2 > g_primaryScanBuffer.size) {
    LogFormat(kLogError, "Maximum file size limit reached for DESC file %s (check configuration settings)", path);
    SetSkipReason(kSkipMaxFileSize);
    g_fileApi.Close(file);
    return false;
  }
  FitScanBuffers(static_cast<uint64_t>(size));
  const size_t count = ReadIntoScanBuffer(file, g_secondaryScanBuffer, static_cast<size_t>(size));
  g_fileApi.Close(file);
  // Copied as a string: a zero byte ends the side file's text.
  const size_t length = strnlen(raw, count);
  std::memcpy(text, raw, length + 1);
  text[length] = '\0';

  // Cleared before parsing, so a boost the page had earlier does not outlive a side file that sets
  // none.
  g_currentPage.pageBoost = 0;
  g_runStats.bytesScanned += count;
  ParseMetaTags(text, false);

  // Each field is indexed from a copy, so the page keeps it as parsed whatever the indexer does to
  // its text.
  if (g_currentPage.keywords[0] != '\0') {
    std::string keywords(g_currentPage.keywords);
    IndexMetaText(keywords.data(), static_cast<int64_t>(keywords.size()), g_config.WORDWEIGHT_KEYWORDS, false);
  }
  std::string title(g_currentPage.title ? g_currentPage.title.get() : "");
  IndexTitleText(title.data(), static_cast<int64_t>(title.size()), g_config.WORDWEIGHT_TITLE, false);
  if (g_currentPage.description && g_currentPage.description[0] != '\0') {
    std::string description(g_currentPage.description.get());
    IndexMetaText(description.data(), static_cast<int64_t>(description.size()), g_config.WORDWEIGHT_DESC, false);
  }
  return true;
}

bool IndexBinaryFile(const char* displayName, const char* path, std::string& sideFileName, const char* extension,
                     FileType type) {
  if (displayName == nullptr) displayName = path;
  if (g_config.BINEXTRACTSTRINGS && type == FileType::Binary) {
    LogFormat(kLogIndexed, "Indexing extracted text from binary file %s", displayName);
  } else {
    LogFormat(kLogIndexed, "Indexing filename only for binary file %s", displayName);
  }
  // Without a side file nothing below fills this buffer, and it would still hold its earlier text.
  if (g_primaryScanBuffer.data) g_primaryScanBuffer.data[0] = '\0';

  if (g_config.BINUSEDESC) {
    if (std::strlen(displayName) < kMaxSideFileBase) {
      sideFileName = std::string(displayName) + ".desc";
      if (FileExists(sideFileName.c_str())) {
        LogFormat(kLogConverter, "Using .desc file found for %s", displayName);
        // The result is not used: when the side file fails, the file is still indexed by name.
        IndexDescFile(sideFileName.c_str());
      }
    } else {
      LogFormat(kLogWarning, "Invalid .desc file (path or filename too long) for: %s", displayName);
    }
  }

  const char* name = FileNameOfPath(displayName);
  // For "a.zip#img/b.png" the words come from "img/b.png"; a '#' at the very end leaves the file
  // name in place.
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
  // Opened only to get the size. SkipFile has to leave the function on failure, since the lines
  // after it use the handle.
  FILE* file = OpenFileWithRetry(path, FileAccessRead, &error);
  if (file == nullptr) {
    LogOpenFailure(path, error);
    SkipFile(kSkipUnreadable);
  }
  g_currentPage.fileSize = g_fileApi.GetSize(file);
  g_fileApi.Close(file);
  return true;
}
