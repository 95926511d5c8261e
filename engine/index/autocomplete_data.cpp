#include "engine/index/autocomplete_data.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/safe_files.h"
#include "engine/core/script_writer.h"
#include "engine/core/shared_memory.h"
#include "engine/core/url_util.h"
#include "engine/core/utf8.h"
#include "engine/index/curl_setup.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_writer.h"
#include "engine/index/search_stats.h"

namespace {

constexpr size_t kMaxDownloadUrl = 1031;
constexpr size_t kMaxSuggestionChars = 50;
constexpr uint32_t kDownloadingState = 2;

DownloadLimits g_downloadLimits;

struct Download {
  FILE* file = nullptr;
  CURL* handle = nullptr;
  uint64_t bytes = 0;
  int64_t size = -1;
};

struct CurlCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

void PublishRow(const Download& d) {
  SetStatusThreadEntry(0, static_cast<uint32_t>(d.bytes), d.size < 0 ? 0u : static_cast<uint32_t>(d.size),
                       kDownloadingState);
}

// The dictionary part: every variant, or the base word.
void WriteDictionaryWords(FILE* out) {
  const Dictionary* dict = g_autocompleteDictionary.get();
  if (dict == nullptr) return;
  for (DictEntryRef e = dict->FirstEntry(); e != 0; e = dict->NextEntry(e)) {
    const DictEntryView entry = dict->Entry(e);
    auto write = [out](const std::u32string& text) {
      try {
        WriteWideAsUtf8(out, "%s\n", text.c_str(), text.size());
      } catch (...) {
        std::string utf8(text.size() * 6 + 1, '\0');
        utf8.resize(EncodeUcs4ToUtf8(text.data(), text.size(), utf8.data(), utf8.size(), kUtf8SkipInvalid));
        LogFormat(kLogError, "Unable to write variant to autocomplete file: %s", utf8.c_str());
      }
    };
    if (entry.firstVariant == 0) {
      write(entry.text);
      continue;
    }
    for (DictVariantRef v = entry.firstVariant; v != 0; v = dict->NextVariant(v)) write(dict->VariantText(v));
  }
}

void WriteConfiguredSuggestions(FILE* out) {
  const Dictionary* dict = g_autocompleteDictionary.get();
  for (int i = 0; i < kMaxAutocomplete && g_config.AUTOCOMPLETE[i][0] != '\0'; ++i) {
    const char* text = g_config.AUTOCOMPLETE[i];
    if (dict != nullptr) {
      char32_t wide[kMaxSuggestionChars];
      const size_t n = DecodeUtf8ToUcs4(text, std::strlen(text), wide, kMaxSuggestionChars, kUtf8SkipInvalid, nullptr);
      if (dict->Find(std::u32string_view(wide, n), nullptr, nullptr) >= 0) continue;
    }
    std::fprintf(out, "%s\n", text);
  }
}

// Queries longer than this would be cut by the search's line buffer.
size_t MaxImportedQuery() {
  const int32_t line = g_indexWriteResults.maxKeyWordLineLen;
  return line > 2 ? static_cast<size_t>(line - 2) : 0;
}

void WriteLogQueries(FILE* out) {
  const std::string source = g_config.AUTOCOMPLETE_IMPORTURL;
  const std::string shown = WithoutUserInfo(source);
  const int count = g_config.AUTOCOMPLETE_IMPORTNUM;
  LogMessage("Loading statistics log file for autocomplete data...", kLogFileWrite);
  VeskStats stats;
  if (source.compare(0, 7, "http://") == 0) {
    const std::string temporary = std::string(g_config.OUTDIR) + '/' + "searchwords.log.tmp";
    LogFormat(kLogDownload, "Downloading log file from website: %s", shown.c_str());
    if (!DownloadFile(source.c_str(), temporary.c_str())) {
      LogMessage("Failed to download log file to include in autocomplete file.", kLogError);
      RemoveFile(temporary.c_str());
      return;
    }
    LogMessage("Parsing log file ...", kLogFileWrite);
    if (stats.ParseLog(temporary.c_str(), nullptr, nullptr) != 0) {
      LogFormat(kLogError, "Failed to parse log file for autocomplete: %s", shown.c_str());
    } else {
      LogMessage("Writing autocomplete file...", kLogDebug);
      stats.WriteTopWords(out, count, MaxImportedQuery());
    }
    LogFormat(kLogDebug, "Deleting temporary log file %s", temporary.c_str());
    RemoveFile(temporary.c_str());
    return;
  }
  LogFormat(kLogFileWrite, "Parsing log file: %s", shown.c_str());
  if (stats.ParseLog(source.c_str(), nullptr, nullptr) != 0) {
    LogFormat(kLogError, "Failed to parse log file for autocomplete: %s", shown.c_str());
    return;
  }
  LogFormat(kLogDebug, "Writing top %d entries to autocomplete file...", count);
  stats.WriteTopWords(out, count, MaxImportedQuery());
}

}  // namespace

DownloadLimits& TestDownloadLimits() { return g_downloadLimits; }

size_t DownloadWriteCallback(char* data, size_t itemSize, size_t itemCount, void* download) {
  auto* d = static_cast<Download*>(download);
  const size_t written = std::fwrite(data, itemSize, itemCount, d->file);
  if (TryLockStatusBlock()) {
    d->bytes += written;
    if (d->size < 0) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(d->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) d->size = length;
    }
    PublishRow(*d);
    UnlockStatusBlock();
  }
  return written;
}

bool DownloadFile(const char* url, const char* path) {
  if (std::strlen(url) > kMaxDownloadUrl) return false;
  EnsureCurlInitialised();
  std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
  if (!handle) return false;
  // A fresh file only we can read: the log names the site's visitors.
  unlink(path);
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    return false;
  }
  Download d;
  d.file = file;
  d.handle = handle.get();
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, g_downloadLimits.connectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, g_downloadLimits.lowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, g_downloadLimits.lowSpeedSeconds);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DownloadWriteCallback);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);

  const std::string shown = WithoutUserInfo(url);
  LockStatusBlock();
  SetStatusThreadCount(1);
  SetStatusThreadUrl(0, shown.c_str());
  SetStatusThreadEntry(0, 0, 0, kDownloadingState);
  UnlockStatusBlock();

  const CURLcode result = curl_easy_perform(h);
  // A redirect is not followed, and its body is no log.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  handle.reset();
  const bool closed = std::fclose(file) == 0;
  LockStatusBlock();
  SetStatusThreadCount(0);
  UnlockStatusBlock();
  return result == CURLE_OK && status >= 200 && status < 300 && closed;
}

int WriteAutocompleteFile() {
  std::string path = std::string(g_config.OUTDIR) + '/' + "vesk_autocomplete.vdat";
  // Written beside the live file and renamed over it: the search reads the
  // old list or the whole new one, never a link's target.
  const std::string temporary = path + ".tmp";
  FILE* out = CreateStreamSafely(temporary, "w");
  if (out == nullptr) {
    LogFormat(kLogError, "Error: Could not open or write autocomplete file: %s", path.c_str());
    return 0;
  }
  WriteDictionaryWords(out);
  WriteConfiguredSuggestions(out);
  if (g_config.USEAUTOCOMPLETE_IMPORT && g_config.AUTOCOMPLETE_IMPORTNUM >= 1 &&
      g_config.AUTOCOMPLETE_IMPORTURL[0] != '\0')
    WriteLogQueries(out);
  if (!FinishFileSafely(out, temporary, path)) {
    LogFormat(kLogError, "Error: Could not open or write autocomplete file: %s (%s)", path.c_str(),
              std::strerror(errno));
    return 0;
  }
  LogMessage("Created autocomplete file (vesk_autocomplete.vdat)", kLogFileWrite);
  return 1;
}
