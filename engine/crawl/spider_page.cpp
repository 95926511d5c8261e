/*
 * Turns one downloaded page into index data and queued links. ProcessSpiderPage resets
 * g_currentPage, runs the checks that can end a page early, then picks ProcessTextPage or
 * ProcessConvertedPage by the converted flag of the file type. Both roads pass text through
 * g_primaryScanBuffer, so a step that refills it replaces what an earlier one left there.
 * Converted documents also travel through the shared temporary files in g_tempPaths, which serve
 * one page at a time. URL words and page fields are indexed last, and only for a page that is
 * kept.
 */
#include "engine/crawl/spider_page.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/charset_table.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/url_util.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/link_extraction.h"
#include "engine/crawl/page_slots.h"
#include "engine/crawl/run_state.h"
#include "engine/core/url_list.h"
#include "engine/extract/archives.h"
#include "engine/extract/binary_conversion.h"
#include "engine/extract/converter_programs.h"
#include "engine/core/current_page.h"
#include "engine/extract/duplicates.h"
#include "engine/extract/file_pipeline.h"
#include "engine/core/file_types.h"
#include "engine/extract/html_reader.h"
#include "engine/extract/meta_reader.h"
#include "engine/core/skip_signal.h"
#include "engine/extract/text_cut.h"
#include "engine/extract/thumbnails.h"
#include "engine/index/index_data.h"
#include "engine/index/word_indexer.h"

namespace {

// META values read here: at most 100 characters.
constexpr size_t kMetaValueSize = 101;
// SetFallbackTitle prints at most kMaxTitleLength + 1 characters, which together with the
// terminator fill kPageTitleSize exactly.
constexpr size_t kMaxTitleLength = kPageTitleSize - 2;

// The reason must be set first: LogSkippedFile is given only the URL and prints the reason from
// that shared setting.
void SkipPage(const char* url, uint32_t reason) {
  SetSkipReason(reason);
  LogSkippedFile(url);
  CountFileSkipped();
}

// Shorter URLs rank higher: 2 down to -2 (setting 1) or 4 down to -4 (higher
// settings), then the start point's boost; the page boost stays within -9..9.
int32_t UrlBoost(const char* url) {
  int32_t boost = 0;
  if (g_config.WORDWEIGHT_SHORTURLS > 0) {
    const int slashes = static_cast<int>(std::count(url, url + std::strlen(url), '/'));
    const float depth = static_cast<float>(slashes <= 2 ? 10 * slashes : 10 * (slashes - 3));
    // The clamp bounds the penalty: 7 slashes and 88 characters make (40 + 88) / 100 = 1.28, which
    // counts as 1 and gives -4 at setting 2.
    const float x = std::clamp((depth + static_cast<float>(std::strlen(url))) / 100.0f, 0.0f, 1.0f);
    boost = g_config.WORDWEIGHT_SHORTURLS == 1 ? 2 - static_cast<int32_t>(std::ceil(4.0f * x))
                                               : 4 - static_cast<int32_t>(std::ceil(8.0f * x));
  }
  if (g_startPoint.boost != 0) boost += g_startPoint.boost;
  return std::clamp(boost, kMinPageBoost, kMaxPageBoost);
}

// Both flags start false, so a page without the tag may be indexed and followed.
struct RobotsRules {
  bool noIndex = false;
  bool noFollow = false;
};

RobotsRules ReadMetaRobots(char* data, const char* url) {
  RobotsRules rules;
  char content[kMetaValueSize] = {};
  if (!ExtractQuotedMetaContent(data, "robots", content, sizeof content)) return rules;
  char* rest = content;
  // strsep cuts at every comma and every space, so "noindex, follow" yields "noindex", an empty
  // part and "follow". Empty parts and other words match neither test and are passed over.
  while (char* part = strsep(&rest, ", ")) {
    if (CompareNoCase(part, "noindex") == 0) {
      LogFormat(kLogSkipped, "Not indexing content on page: %s (meta robots \"noindex\" tag found)", url);
      rules.noIndex = true;
    } else if (CompareNoCase(part, "nofollow") == 0) {
      LogFormat(kLogSkipped, "Not following links on page: %s (meta robots \"nofollow\" tag found)", url);
      rules.noFollow = true;
    }
  }
  return rules;
}

// Takes the code page the page's own Content-Type declares (its value is
// blanked as it is read); warns about a charset the engine does not know.
void CheckPageCharset(char* data, const char* url) {
  TextCut head(FindNoCase(data, "</head>"));
  char content[kMetaValueSize] = {};
  if (!ExtractQuotedMetaContent(data, "Content-Type", content, sizeof content)) return;
  char charset[kMetaValueSize];
  // The lookup works on a copy, which keeps content whole for the warning below.
  std::memcpy(charset, content, sizeof charset);
  g_currentPage.codePage = QuotedCharsetToCodePage(charset, 1);
  if (g_currentPage.codePage != 0) return;
  // A value of 100 characters fills the buffer and may have been cut, so it is left out of the
  // message; up to 99 it is complete and is quoted.
  if (std::strlen(content) <= kMetaValueSize - 2) {
    LogFormat(kLogWarning, "Unsupported charset specified (%s): %s", content, url);
  } else {
    LogFormat(kLogWarning, "Unsupported charset specified on page: %s", url);
  }
}

// The page's bytes into the primary scan buffer after a byte-order mark;
// answers the text's length.
size_t CopyPageText(const char* data, uint64_t length) {
  char* text = g_primaryScanBuffer.data.get();
  const size_t size = g_primaryScanBuffer.size;
  FitScanBuffer(g_primaryScanBuffer, length + length / 2 + 2);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  text[0] = '\0';
  // FF FE marks UTF-16 with the low byte first. The two mark bytes are dropped and the rest is
  // converted, so later steps see UTF-8 only.
  if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    Utf16ToUtf8(data + 2, static_cast<size_t>(length - 2), text, size);
    return std::strlen(text);
  }
  // Skips the three bytes of a UTF-8 mark. A page holding nothing but the mark ends up empty,
  // which ProcessTextPage reports as a failure.
  const uint64_t start = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(length - start, size - 1));
  std::memcpy(text, data + start, count);
  text[count] = '\0';
  // Measured again because a zero byte inside the page ends the text for all later readers, so the
  // length can be less than count.
  return std::strlen(text);
}

// Replaces the scan buffer's content with the .desc text and reads its tags into g_currentPage. A
// title found there keeps SetFallbackTitle from setting one.
void UseDescText(const char* descText, const char* url) {
  LogFormat(kLogConverter, "Using .desc file found for %s", url);
  FitScanBuffer(g_primaryScanBuffer, std::strlen(descText) + 1);
  std::snprintf(g_primaryScanBuffer.data.get(), g_primaryScanBuffer.size, "%s", descText);
  ParseMetaTags(g_primaryScanBuffer.data.get(), false);
}

void TakeExtensionImage(const std::string& extension) {
  // An image the page already has is kept; the one for its extension only fills the gap.
  if (g_currentPage.imageUrl[0] == '\0') {
    GetExtensionImageURL(extension.c_str(), g_currentPage.imageUrl, sizeof g_currentPage.imageUrl);
  }
}

void DeleteTemporaryFile(const std::string& path, const char* warning) {
  // A file that was never created is no failure, so the clean-up can run without knowing how far a
  // page got.
  if (!g_fileApi.Exists(path.c_str())) return;
  if (!RemoveFile(path.c_str())) LogMessage(warning, kLogWarning);
}

// Once the plugin input has been written, every way out of ProcessConvertedPage calls this;
// ProcessSpiderPage does so when a SkipSignal cuts the work short. Without it the next page could
// meet this page's output.
void DeletePluginFiles() {
  DeleteTemporaryFile(g_tempPaths.pluginIn, "Failed to delete temporary plugin input file");
  DeleteTemporaryFile(g_tempPaths.pluginOut, "Failed to delete temporary plugin output file");
}

bool WriteTemporary(const PageSlot& slot, const std::string& target, const char* failure) {
  // A copy, because WriteBufferToFile rewrites the slashes of the path it is given and target is
  // shared.
  std::string path = target;
  if (WriteBufferToFile(slot.data, path.data(), slot.length)) return true;
  LogFormat(kLogError, failure, slot.url.c_str());
  return false;
}

// The title of a page that has none: its disposition name, else the last part
// of its URL, decoded. Words of a URL title count as file-name words when the
// page was not indexed by content.
void SetFallbackTitle(const PageSlot& slot, bool indexedByContent) {
  char* title = g_currentPage.title.get();
  if (title[0] != '\0') return;
  // A disposition name ends the method here, so its words are not indexed as file-name words.
  if (!slot.dispositionName.empty()) {
    std::snprintf(title, kPageTitleSize, "%.*s", static_cast<int>(kMaxTitleLength + 1), slot.dispositionName.c_str());
    return;
  }
  char name[kUrlBufferSize];
  std::snprintf(name, sizeof name, "%s", FileNameOfPath(slot.url.c_str()));
  // For example, annual%20report.doc becomes "annual report.doc".
  DecodeURLInPlace(name, sizeof name - 1, 0);
  std::snprintf(title, kPageTitleSize, "%.*s", static_cast<int>(kMaxTitleLength + 1), name);
  if (!indexedByContent && g_config.INDEXOPTIONS.FILENAME) {
    // IndexTitleText gets a writable copy, so the stored title stays as set above.
    std::string words = title;
    IndexTitleText(words.data(), static_cast<int64_t>(words.size()), g_config.WORDWEIGHT_FILENAME, false);
  }
}

// False means that no records are to be written, which is not always a failure: a noindex page
// answers false after its links have been queued.
bool ProcessTextPage(PageSlot& slot, const char* url, const std::string& extension) {
  const FileType type = slot.fileType;
  if (type == FileType::BinaryNameOnly || type == FileType::Binary) {
    if (type == FileType::Binary && g_config.BINEXTRACTSTRINGS) {
      LogFormat(kLogIndexed, "Indexing extracted text from binary file %s", url);
    } else {
      LogFormat(kLogIndexed, "Indexing filename only for %s", url);
    }
    if (g_config.BINUSEDESC && slot.descText != nullptr) UseDescText(slot.descText, url);
    TakeExtensionImage(extension);
    return true;
  }

  RobotsRules rules;
  // The META tags are read from the slot before CopyPageText, so the blanking of a Content-Type
  // value is carried into the copy that gets indexed.
  if (g_config.SCAN_ROBOTSTXT) rules = ReadMetaRobots(slot.data, url);
  g_currentPage.codePage = slot.codePage;
  // A code page that came with the download takes precedence; the page's own declaration is
  // consulted only when there was none.
  if (slot.codePage == 0) CheckPageCharset(slot.data, url);

  const size_t length = CopyPageText(slot.data, slot.length);
  if (length == 0) {
    LogFormat(kLogError, "Unable to spider index file from %s (Failed to convert to Unicode)", url);
    return false;
  }
  char* text = g_primaryScanBuffer.data.get();
  // Links come before the noindex test below, so a page that may not be indexed still feeds the
  // queue.
  if (slot.urlType != kUrlIndexOnly && !rules.noFollow) {
    LogFormat(kLogQueue, "Spidering for links on %s", url);
    SetProgressState(0, kStateExtractingLinks, url);
    // In XML, URLs are looked for in the text alone; an href attribute there queues nothing.
    if (type == FileType::Xml) {
      ExtractTextLinks(text, url);
    } else {
      ExtractLinks(text, url, &slot.links);
      if (g_config.PARSEJSLINKS) ExtractScriptLinks(text, url);
    }
  }
  if (rules.noIndex || slot.urlType == kUrlFollowOnly || slot.urlType == kUrlStartNotIndexed) return false;
  return IndexHTMLPage(text, static_cast<int64_t>(std::strlen(text)), url, type, FileType::HTML);
}

// The converter road. Answers false for a page not to be written; *indexed
// tells whether it was indexed by content (else by name).
bool ProcessConvertedPage(PageSlot& slot, const char* url, const std::string& extension, bool* indexed) {
  FileType type = slot.fileType;
  // A negative setting counts as 0; cast to unsigned it would become huge and turn every image
  // away. With 5, images below 5 * 1024 = 5120 bytes are skipped.
  const int32_t minimumKb = std::max(g_config.PLUGIN_IMG_MINFILESIZE, 0);
  if (type == FileType::Image && slot.length < static_cast<uint64_t>(minimumKb) * 1024) {
    SkipPage(url, kSkipImageTooSmall);
    return false;
  }
  // An archive's text is its members, never a .desc file.
  bool descUsed = false;
  if (type != FileType::Zip && IsDescFileEnabled(type) && slot.descText != nullptr) {
    UseDescText(slot.descText, url);
    descUsed = true;
  }

  bool textPending = false;
  *indexed = false;
  if (type == FileType::Zip) {
    if (g_config.PLUGIN_ZIP_EXTRACT) {
      if (!WriteTemporary(slot, g_tempPaths.zipIn, "Failed to write zip file to disk: %s")) return false;
      LogFormat(kLogConverter, "Processing ZIP file %s", url);
      // Cleared first so that an earlier document's message is not reported for this archive. A
      // failed archive is logged but still kept as a page.
      PluginErrorText[0] = '\0';
      if (!ProcessZipFile(url, g_tempPaths.zipIn.c_str(), g_tempPaths.zipOut.c_str(), FileType::Zip) &&
          PluginErrorText[0] != '\0') {
        LogFormat(kLogError, "[ZIP processing] %s (%s)", PluginErrorText, url);
      }
      *indexed = true;
    } else {
      LogFormat(kLogWarning, "Members of %s not read: PLUGIN_ZIP_EXTRACT is off", url);
    }
    TakeExtensionImage(extension);
  } else {
    if (!WriteTemporary(slot, g_tempPaths.pluginIn, "Failed to write plugin file to disk: %s")) return false;
    // The converter may correct the type. It is stored back in the slot because ProcessSpiderPage
    // indexes the page fields by the slot's type.
    const bool converted = ConvertBinaryFile(g_tempPaths.pluginIn.c_str(), g_tempPaths.pluginOut.c_str(), url, &type);
    slot.fileType = type;
    if (!converted) {
      // These types are still worth finding by name when their content cannot be read, as is any
      // document that has .desc text. Other types are dropped and counted as skipped.
      const bool byName = type == FileType::Image || type == FileType::Mp3 || type == FileType::Media ||
                          type == FileType::Doc || type == FileType::Ppt || type == FileType::Xls ||
                          type == FileType::Office2007 || descUsed;
      if (!byName) {
        DeletePluginFiles();
        CountFileSkipped();
        return false;
      }
    } else if (ConverterWritesFile(type)) {
      *indexed = true;
      // The text is waiting in the output file and is read further down, unless .desc text takes
      // its place.
      textPending = true;
    } else {
      char* text = g_primaryScanBuffer.data.get();
      // Here the converter left the text in the scan buffer. A failed scan is logged, but the page
      // keeps its place as indexed.
      if (!IndexConvertedText(text, static_cast<int64_t>(std::strlen(text)), url, type, ConvertedTextReadAs(type))) {
        LogFormat(kLogError, "Failed to scan: %s", url);
      }
      *indexed = true;
    }
  }

  if (!*indexed) {
    LogFormat(kLogIndexed, "Indexing filename only for %s", url);
    if (g_currentPage.imageUrl[0] == '\0') {
      FindThumbnail(g_currentPage.imageUrl, type, url, extension.c_str());
    }
  } else if (textPending && !descUsed) {
    if (!ReadAndIndexFile(g_tempPaths.pluginOut.c_str(), url, true, type)) {
      DeletePluginFiles();
      CountFileSkipped();
      return false;
    }
  }
  SetFallbackTitle(slot, *indexed);
  DeletePluginFiles();
  return true;
}

}  // namespace

bool WriteBufferToFile(const char* bytes, char* path, uint64_t length) {
  if (path == nullptr) return false;
  ToForwardSlashes(path);
  FILE* file = g_fileApi.Open(path, FileAccessWrite);
  if (file == nullptr) {
    LogFileError("Can not write file %s (Error: %s)", path, errno, kLogError);
    return false;
  }
  // A length of 0 is valid and leaves an empty file; null bytes with a length count as a failed
  // write.
  bool written = length == 0 || (bytes != nullptr && WriteBytes(file, bytes, static_cast<size_t>(length)));
  // Saved before fclose, which may change errno and hide the cause of a failed write.
  const int error = errno;
  // Buffered bytes may reach the disk only now, so a failed close means a failed write.
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    // A short file would be converted as if it were whole.
    LogFileError("Can not write file %s (Error: %s)", path, error, kLogError);
  }
  return written;
}

bool ProcessSpiderPage(PageSlot* slot) {
  if (slot == nullptr || slot->data == nullptr) return false;
  const char* url = slot->url.c_str();
  const std::string extension = GetFileExtension(url, 1);
  g_currentPage.blankedBytes = 0;
  if (url[0] == '\0' || CheckURLKind(url, 1)) return false;

  ResetPageRecord();
  std::snprintf(g_currentPage.location.get(), kPageLocationSize, "%s", url);

  // The test is made before indexing: with a limit of 5 and 5 pages processed, this sixth page is
  // refused. The exchange lets MaxFilesReached run once even if more ready pages arrive after it.
  if (g_runStats.pagesProcessed >= g_config.MAXPAGES_LIMIT) {
    if (!g_maxFilesReached.exchange(true)) MaxFilesReached();
    SetStopFlag(true);
    SetDownloadCancel(1);
    return false;
  }

  const FileType type = slot->fileType;
  // A false answer from CheckBinaryDuplicate means the bytes were seen before. HTML is left out of
  // this check, as are binaries whose content is not read and of which only the name counts.
  if (g_config.USE_CRC && type != FileType::HTML && type != FileType::BinaryNameOnly &&
      (type != FileType::Binary || g_config.BINEXTRACTSTRINGS) &&
      !CheckBinaryDuplicate(slot->data, static_cast<int64_t>(slot->length))) {
    SkipPage(url, kSkipDuplicate);
    return false;
  }

  g_currentPage.pageBoost = UrlBoost(url);

  // Leaves without CountFileSkipped, so a PST file does not raise the skipped total.
  if (type == FileType::Pst) {
    LogFormat(kLogSkipped, "Skipping PST file %s (Spider mode does not support PST indexing - use Offline Mode)", url);
    return false;
  }

  // Stays true on the text road; ProcessConvertedPage sets it to false for a page known by name
  // only.
  bool indexed = true;
  try {
    if ((FileTypeFlagsOf(ToInt(type)) & kFileTypeConverted) == 0) {
      if (!ProcessTextPage(*slot, url, extension)) return false;
    } else if (!ProcessConvertedPage(*slot, url, extension, &indexed)) {
      return false;
    }
  } catch (SkipSignal) {
    // A reader of the pipeline gave the page up with its reason set.
    LogSkippedFile(url);
    // The thrower set the reason but left the counting to this handler, and it may have left
    // plugin files behind.
    CountFileSkipped();
    DeletePluginFiles();
    return false;
  }

  // Reached only by pages that are kept, so a refused page adds no URL words or fields.
  IndexUrlWords(url);
  IndexPageFields(slot->fileType, url, slot->linkText.empty() ? nullptr : slot->linkText.c_str(), indexed, nullptr);
  return true;
}
