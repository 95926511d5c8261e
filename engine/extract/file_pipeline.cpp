/*
 * Takes one file from its name to an indexed page. ProcessFile checks the name against the
 * admission rules, settles the type and then sends the file down one of two paths: text is read
 * straight into the scan buffers and indexed, while other types go through archive handling or a
 * converter whose output comes back to the same indexing calls. The secondary scan buffer holds a
 * file's raw bytes and the primary one the text to index, so a nested read overwrites both. Page
 * details collect in g_currentPage, and a refusal is explained by the skip reason, which has to be
 * set before the skip signal is thrown.
 */
#include "engine/extract/file_pipeline.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <shared_mutex>
#include <string_view>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/wildcard.h"
#include "engine/extract/archives.h"
#include "engine/extract/binary_conversion.h"
#include "engine/extract/binary_files.h"
#include "engine/extract/content_type.h"
#include "engine/extract/converter_programs.h"
#include "engine/extract/duplicates.h"
#include "engine/extract/html_reader.h"
#include "engine/extract/meta_reader.h"
#include "engine/extract/office_conversion.h"
#include "engine/extract/robots_exclusions.h"
#include "engine/extract/text_cut.h"
#include "engine/extract/thumbnails.h"
#include "engine/index/index_data.h"
#include "engine/index/word_indexer.h"

namespace {

constexpr size_t kMaxSideFileName = 33000;
constexpr int64_t kLockFileMaxSize = 199;
// Only this many bytes from the start of the text are looked at when deciding between text and
// binary.
constexpr size_t kAmbiguityWindow = 20;
constexpr size_t kContentTypeSize = 100;

bool IsMemberContainer(FileType container) {
  return (FileTypeFlagsOf(ToInt(container)) & (kFileTypeArchive | kFileTypeAttachmentContainer)) != 0;
}

bool HasConverter(FileType type) {
  const int32_t code = ToInt(type);
  // The range test has to come first, because the code is used as an index into
  // ConverterAvailable.
  return code >= 0 && code < kConverterTypeCount && ConverterAvailable[code] != 0;
}

// The title from the file's name when the page has none: the member name
// for an archive member offline, else the last path component.
bool TitleFromName(const char* displayName, FileType container) {
  char* title = g_currentPage.title.get();
  // True means that the title was filled in just now. A page that already has a title, or has no
  // title buffer, answers false, and IndexByNameOnly then indexes no name words.
  if (title == nullptr || title[0] != '\0') return false;
  const char* source = nullptr;
  if (g_config.CURRENTMODE == 0 && IsMemberContainer(container)) source = ArchiveMemberName(displayName);
  if (source == nullptr || source[0] == '\0') source = FileNameOfPath(displayName);
  // The name is cut to leave room for the terminator written after the copy.
  const size_t n = std::min(std::strlen(source), kPageTitleSize - 2);
  std::memcpy(title, source, n);
  title[n] = '\0';
  return true;
}

void IndexByNameOnly(const char* displayName, FileType type, FileType container, const std::string& extension) {
  LogFormat(kLogIndexed, "Indexing filename only for %s", displayName);
  // A thumbnail is looked up only when the page has no image yet.
  if (g_currentPage.imageUrl[0] == '\0') FindThumbnail(g_currentPage.imageUrl, type, displayName, extension.c_str());
  // TitleFromName has to stay on the left: it fills in the title even when indexing of file names
  // is off, and swapping the two conditions would lose that.
  if (TitleFromName(displayName, container) && g_config.INDEXOPTIONS.FILENAME) {
    // Indexing works on a copy, so the stored title stays as it is.
    std::string title(g_currentPage.title.get());
    IndexTitleText(title.data(), static_cast<int64_t>(title.size()), g_config.WORDWEIGHT_FILENAME, false);
  }
}

// True for a byte that could belong to plain text. Zero is among them, so ASCII stored as UTF-16
// passes, with 'A' being 41 00. Bytes from 0x80 up answer false, even when they are configured as
// join characters.
bool IsAmbiguousText(unsigned char b) {
  if (b >= 0x80) return false;
  if (b == 0 || b == 1 || b == 0x1A || b == ' ' || (b >= '\t' && b <= '\r')) return true;
  if (std::isalnum(b) || std::ispunct(b)) return true;
  for (const char32_t* j = g_config.WORDJOINCHARS; *j != 0; ++j) {
    if (*j == b) return true;
  }
  return false;
}

// One unsuited byte within the window is enough for false. Empty input answers true, which leaves
// an empty file to the later length check in ReadAndIndexFile.
bool LooksLikeText(const char* bytes, size_t count) {
  for (size_t i = 0; i < std::min(count, kAmbiguityWindow); ++i) {
    if (!IsAmbiguousText(static_cast<unsigned char>(bytes[i]))) return false;
  }
  return true;
}

}  // namespace

// Converts little-endian UTF-16 and returns the bytes written, without the terminator. The
// capacity includes that terminator; apart from a capacity of 0, the output is terminated even
// when the converter cannot be opened.
size_t Utf16ToUtf8(const char* in, size_t inBytes, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = inBytes;
  char* outPtr = out;
  // One byte is held back for the terminator.
  size_t outLeft = capacity - 1;
  while (inLeft > 0) {
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno != EILSEQ || inLeft < 2) break;  // full, or a unit cut at the end
    // iconv stops at the unit it cannot convert, so stepping over two bytes drops just that one.
    // For 41 00 00 DC 42 00 the unpaired surrogate goes and the result is "AB".
    inPtr += 2;
    inLeft -= 2;
  }
  iconv_close(cd);
  *outPtr = '\0';
  return static_cast<size_t>(outPtr - out);
}

namespace {

// The text of the file in the secondary buffer into the primary one, after
// its byte-order mark; answers where the raw text began.
size_t CopyTextToPrimary(const char* raw, size_t count, char* primary, size_t primarySize) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw);
  // Fewer than two bytes cannot hold a byte-order mark, so they are copied as they are.
  if (count < 2) {
    std::memcpy(primary, raw, count);
    primary[count] = '\0';
    return 0;
  }
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    // The answer is an offset into the raw bytes, not into the converted text, which has a
    // different length.
    Utf16ToUtf8(raw + 2, count - 2, primary, primarySize);
    return 2;
  }
  size_t start = count > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  // Copying ends at the first zero byte, at the end of the data or one byte short of the buffer's
  // size, whichever comes first.
  const size_t n = strnlen(raw + start, std::min(count - start, primarySize - 1));
  std::memcpy(primary, raw + start, n);
  primary[n] = '\0';
  return start;
}

void DispatchArchive(const char* path, const char* displayName, FileType type, FileType container,
                     const char* extensionName) {
  char memberFile[kFileApiPathSize];
  // No temporary name means the archives are nested too deeply. The file is logged and counted as
  // skipped here, and the caller still gets a normal return.
  if (!MakeZipTempName(memberFile, sizeof memberFile, ".out", nullptr)) {
    LogFormat(kLogSkipped, "Skipping %s (Too many levels of ZIP files found within a ZIP archive)", displayName);
    CountFileSkipped();
    return;
  }
  // Inside another container the display name becomes the base for member names, so it carries the
  // outer archive along; otherwise the path on disk does.
  const char* base = IsMemberContainer(container) ? displayName : path;
  if (type == FileType::Zip) {
    LogFormat(kLogConverter, "Processing ZIP file %s", displayName);
    // Mind the argument order: the ZIP call takes the base name before the path, the GZ and TAR.GZ
    // calls take the path first. A failure with an empty PluginErrorText is not logged.
    if (!ProcessZipFile(base, path, memberFile, type) && PluginErrorText[0] != '\0') {
      LogFormat(kLogError, "[ZIP processing] %s (%s)", PluginErrorText, displayName);
    }
    ResetPageRecord();
  } else if (type == FileType::Gz) {
    LogFormat(kLogConverter, "Processing GZ file %s", displayName);
    if (!ProcessGzFile(path, base, memberFile, type, extensionName) && PluginErrorText[0] != '\0') {
      LogFormat(kLogError, "[Error GZ processing] %s (%s)", PluginErrorText, path);
    }
  } else {
    LogFormat(kLogConverter, "Processing TAR.GZ file %s", displayName);
    if (!ProcessTarGzFile(path, base, memberFile, type) && PluginErrorText[0] != '\0') {
      LogFormat(kLogError, "[Error TAR.GZ processing] %s (%s)", PluginErrorText, path);
    }
  }
}

// Tells ProcessFile how to finish. kArchive ends the work with no page fields for the container
// itself; the other two become the content flag handed to IndexPageFields.
enum class BinaryOutcome { kContent, kNoContent, kArchive };

// Steps for a file that is not read as text: checks, side file, archive or
// converter, or the name alone.
BinaryOutcome ProcessBinaryFile(const char* path, const char* displayName, FileType* type, FileType container,
                                const char* extensionName, const std::string& extension) {
  if (g_currentPage.fileSize == 0) g_currentPage.fileSize = GetFileSizeChecked(path);
  const int64_t size = g_currentPage.fileSize;
  bool convert = true;
  // The configured minimum is in units of 1,024 bytes, so a setting of 10 refuses images below
  // 10,240 bytes. The cast comes before the product to keep it in 64 bits.
  if (*type == FileType::Image && size < static_cast<int64_t>(g_config.PLUGIN_IMG_MINFILESIZE) * 1024) {
    SkipFile(kSkipImageTooSmall);
  }
  if (*type == FileType::Doc) {
    // An editor's lock file: "~$" and a few bytes.
    const char* name = FileNameOfPath(displayName);
    // Both the name and the size have to fit, so a real document called "~$report.doc" is still
    // converted when it is over 199 bytes. A match leads to indexing by name only.
    if (std::strlen(name) >= 3 && name[0] == '~' && name[1] == '$' && size <= kLockFileMaxSize) convert = false;
  }
  // Compares the original file before any conversion is paid for; ReadAndIndexFile relies on this
  // and leaves converter output out of its own check.
  if (g_config.USE_CRC && convert && !CheckFileDuplicate(path)) SkipFile(kSkipDuplicate);

  // A .desc file is indexed in addition to the document, not in its place. The flag is needed
  // later, when a failed conversion would otherwise skip the file.
  bool sideFile = false;
  if (IsDescFileEnabled(*type)) {
    if (std::strlen(displayName) > kMaxSideFileName) {
      LogFormat(kLogWarning, "Invalid .desc file (path or filename too long) for: %s", displayName);
    } else {
      const std::string side = std::string(displayName) + ".desc";
      if (FileExists(side.c_str())) {
        LogFormat(kLogConverter, "Using .desc file found for %s", displayName);
        IndexDescFile(side.c_str());
        sideFile = true;
      }
    }
  }

  // A ZIP counts as an archive only while extraction is switched on; otherwise it falls through to
  // the branch that indexes its name.
  const bool archive = *type == FileType::Gz || *type == FileType::Archive ||
                       (*type == FileType::Zip && g_config.PLUGIN_ZIP_EXTRACT != 0);
  if (archive) {
    DispatchArchive(path, displayName, *type, container, extensionName);
    TitleFromName(displayName, container);
    return BinaryOutcome::kArchive;
  }
  if (!convert || *type == FileType::Zip) {
    if (convert) LogFormat(kLogWarning, "Members of %s not read: PLUGIN_ZIP_EXTRACT is off", displayName);
    IndexByNameOnly(displayName, *type, container, extension);
    return BinaryOutcome::kNoContent;
  }

  const std::string output = OutputFilePath("vesk_plugin.out");
  // The converter's text is this file's only: gone once read, and gone
  // when the conversion fails or the file is given up, however that ends.
  struct RemoveOutput {
    // Holds a reference, so the output string has to be declared before this object and thereby
    // outlive it.
    const std::string& path;
    ~RemoveOutput() { RemoveFile(path.c_str()); }
  } removeOutput{output};
  // The converter gets a copy of the type, so after a failure the switch below still judges by the
  // type the file came with.
  FileType converted = *type;
  if (!ConvertBinaryFile(path, output.c_str(), displayName, &converted)) {
    // The listed types stay findable by name when conversion fails. Other types do so only if a
    // .desc file was indexed for them; the rest are skipped.
    switch (*type) {
      case FileType::Doc:
      case FileType::Image:
      case FileType::Mp3:
      case FileType::Ppt:
      case FileType::Xls:
      case FileType::Media:
      case FileType::Office2007:  // a package docxtract cannot read is still found by name
        IndexByNameOnly(displayName, *type, container, extension);
        return BinaryOutcome::kNoContent;
      default:
        if (sideFile) {
          IndexByNameOnly(displayName, *type, container, extension);
          return BinaryOutcome::kNoContent;
        }
        SkipFile(kSkipPluginFailed);
    }
  }
  *type = converted;
  if (converted == FileType::HTML || converted == FileType::Text) return BinaryOutcome::kNoContent;
  if (ConversionLeavesNoText(converted)) {
    IndexByNameOnly(displayName, *type, container, extension);
    return BinaryOutcome::kNoContent;
  }
  // A converter either writes the output file, which is read back through both scan buffers, or
  // leaves its text in the primary buffer, where it is indexed in place.
  if (ConverterWritesFile(converted)) {
    if (!ReadAndIndexFile(output.c_str(), displayName, true, converted)) ThrowSkipSignal();
  } else if (g_primaryScanBuffer.data) {
    char* text = g_primaryScanBuffer.data.get();
    if (!IndexConvertedText(text, static_cast<int64_t>(std::strlen(text)), displayName, converted,
                            ConvertedTextReadAs(converted))) {
      LogFormat(kLogError, "Failed to scan file: %s", displayName);
    }
  }
  // Takes effect only if the converted text gave the page no title.
  TitleFromName(displayName, container);
  return BinaryOutcome::kContent;
}

}  // namespace

// Returns the position in EXTENSIONS, or -1 for a refusal. A 0 is no proof of a match with the
// first entry, since names let in by the no-extension or unknown-extension options get it too.
int FindConfiguredExtension(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  const std::string extension = GetFileExtension(name, 0);
  if (extension.empty()) {
    if (g_config.SCAN_NOEXTENSION) return 0;
    SetSkipReason(kSkipExtensionList);
    return -1;
  }
  // Keeps a configured count from running past the end of the array.
  const int count = std::clamp(g_config.EXTENSIONS_COUNT, 0, kMaxExtensions);
  for (int i = 0; i < count; ++i) {
    if (CompareNoCase(g_config.EXTENSIONS[i].extension, extension.c_str()) == 0) return i;
  }
  if (g_config.SCAN_UNKNOWNEXTENSIONS) return 0;
  SetSkipReason(kSkipExtensionList);
  return -1;
}

bool MatchSkipList(const char* name) {
  if (name == nullptr) return false;
  std::string pattern;
  for (const char* entry : g_config.SKIPPAGES) {
    // The first empty entry ends the list, so entries behind a gap are not looked at.
    if (entry[0] == '\0') break;
    // An entry without a star matches anywhere in the name: "tmp" becomes "*tmp*". One with a star
    // keeps its own ending, so "*.bak" matches "a.bak" but not "a.bak.txt".
    pattern = std::string("*") + entry + (std::strchr(entry, '*') != nullptr ? "" : "*");
    if (WildCardMatchAnchored(name, pattern.c_str())) {
      SetSkipReason(kSkipPageSkipList);
      return true;
    }
  }
  // The result is kept in a flag so that the reason is set after the lock has been released.
  bool robotsMatch = false;
  {
    // Download threads admit URLs while the run thread may install the next
    // start point's rules.
    std::shared_lock lock(g_startPointLock);
    for (const char* entry : g_robotsExclusions) {
      if (entry[0] == '\0') break;
      // Unlike the skip list, these entries get a trailing star even when they contain one
      // already.
      pattern = std::string("*") + entry + "*";
      if (WildCardMatchAnchored(name, pattern.c_str())) {
        robotsMatch = true;
        break;
      }
    }
  }
  if (robotsMatch) SetSkipReason(kSkipRobotsTxt);
  return robotsMatch;
}

bool CheckFileAdmission(const char* displayName, const char* extensionName, const char* extension) {
  if (displayName == nullptr) return false;
  const char* fileName = extensionName != nullptr ? extensionName : FileNameOfPath(displayName);
  // The underscore rule needs a separator in the display name, so a bare "_page.htm" passes while
  // "docs/_page.htm" is refused.
  if (g_config.SKIPUNDERSCORE && std::strpbrk(displayName, "/\\:") != nullptr && fileName[0] == '_') {
    SetSkipReason(kSkipUnderscore);
    return false;
  }
  const bool haveExtension = extension != nullptr && extension[0] != '\0';
  // An extension handed in by the caller takes precedence over the one in the display name. The
  // first rule to refuse sets the skip reason, and the later ones are not tried.
  if (FindConfiguredExtension(haveExtension ? extension : displayName) < 0) return false;
  return !MatchSkipList(displayName);
}

// Returns a pointer into displayName, so it lasts no longer than that string. The member starts
// after the last '#', and a prefix up to the first colon is dropped: "in.zip#3:readme.txt" gives
// "readme.txt". A '#' at the very end does not count as a separator.
const char* ArchiveMemberName(const char* displayName) {
  if (displayName == nullptr) return "";
  const char* member = displayName;
  const char* hash = std::strrchr(displayName, '#');
  if (hash != nullptr && hash[1] != '\0') member = hash + 1;
  const char* colon = std::strchr(member, ':');
  return colon != nullptr ? colon + 1 : member;
}

bool ReadAndIndexFile(const char* path, const char* displayName, bool converterOutput, FileType type) {
  if (displayName == nullptr) displayName = path;
  g_currentPage.blankedBytes = 0;
  int error = 0;
  FILE* file = OpenFileWithRetry(path, FileAccessRead, &error);
  if (file == nullptr) {
    LogOpenFailure(path, error);
    SetSkipReason(kSkipUnreadable);
    return false;
  }
  const int64_t size = g_fileApi.GetSize(file);
  if (size < 0 || !g_secondaryScanBuffer.data || !g_primaryScanBuffer.data) {
    LogFileError("Error: Could not get file size: %s (Error: %s)", path, errno, kLogError);
    SetSkipReason(kSkipUnreadable);
    g_fileApi.Close(file);
    return false;
  }
  // For converter output the page keeps the size of the original file, not that of the extracted
  // text.
  if (!converterOutput) g_currentPage.fileSize = size;
  // A file exactly at the limit is already refused. The two spare bytes keep the terminator
  // written after the data inside the buffer.
  if (size >= g_config.MAXFILESIZE_LIMIT || static_cast<uint64_t>(size) + 2 > g_secondaryScanBuffer.size) {
    LogFormat(kLogError, "Maximum file size limit exceeded by %s (check configuration settings)", displayName);
    SetSkipReason(kSkipMaxFileSize);
    g_fileApi.Close(file);
    return false;
  }
  // Runs before the data pointers are fetched below, so that they are taken from the buffers as
  // this call leaves them.
  FitScanBuffers(static_cast<uint64_t>(size));

  char* raw = g_secondaryScanBuffer.data.get();
  size_t count = 0;
  // A read may deliver less than was asked for, so reading goes on until the size is reached or
  // nothing more arrives. From here on count is the true length, which is smaller if the file
  // shrank meanwhile.
  while (count < static_cast<size_t>(size)) {
    size_t got = 0;
    g_fileApi.Read(file, raw + count, static_cast<size_t>(size) - count, &got);
    if (got == 0) break;
    count += got;
  }
  raw[count] = '\0';
  g_fileApi.Close(file);

  char* text = g_primaryScanBuffer.data.get();
  const size_t textStart = CopyTextToPrimary(raw, count, text, g_primaryScanBuffer.size);
  // Measured before the cut at "</head>" below, so it covers the whole text. It is the length
  // after decoding and can differ from count.
  const int64_t length = static_cast<int64_t>(std::strlen(text));

  {
    // The cut confines the search for a meta tag to the head, and the enclosing block ends it
    // before the page is indexed.
    TextCut head(FindNoCase(text, "</head>"));
    char contentType[kContentTypeSize];
    char* meta = FindNoCase(text, "<meta");
    const bool hasContentType = meta != nullptr &&
                                GetMetaContent(meta, "Content-Type", contentType, sizeof contentType, false);
    const bool ambiguousType = type == FileType::Undetermined || type == FileType::Unknown ||
                               (g_config.SCAN_NOEXTENSION && GetFileExtension(displayName, 0).empty());
    // A file is treated as binary only offline, when its type is uncertain, no head or content
    // type speaks for HTML and its first bytes are unlike text. The test starts behind the
    // byte-order mark, whose bytes would fail it.
    if (g_config.CURRENTMODE == 0 && ambiguousType && !head.Active() && !hasContentType &&
        !LooksLikeText(raw + textStart, count - textStart)) {
      LogFormat(kLogWarning, "File type is ambiguous or cannot be determined. Treating as binary file: %s",
                displayName);
      // Empties the primary buffer so that the text copied from the file is not left there for the
      // binary path.
      text[0] = '\0';
      std::string sideFileName;
      const std::string extension = GetFileExtension(displayName, 0);
      return IndexBinaryFile(displayName, path, sideFileName, extension.c_str(), type);
    }
  }

  if (length < 1) {
    // Nothing to index: say so rather than leave an earlier file's reason.
    SetSkipReason(kSkipEmptyFile);
    return false;
  }
  // Converter output is exempt because ProcessBinaryFile has already compared the original file.
  if (g_config.USE_CRC && !converterOutput && !CheckBinaryDuplicate(text, length)) {
    SetSkipReason(kSkipDuplicate);
    return false;
  }
  if (type == FileType::Swf && g_config.CURRENTMODE == 1) {
    LogFormat(kLogQueue, "Spidering links on %s", displayName);
    if (g_engineHooks.extractLinks != nullptr) g_engineHooks.extractLinks(text, displayName);
  }
  // unrtf's page and an MHT file's HTML part are HTML pages.
  const FileType readAs = converterOutput && (type == FileType::Rtf || type == FileType::Mht) ? FileType::HTML : type;
  return IndexHTMLPage(text, length, displayName, readAs, FileType::HTML);
}

// Gives the type that controls how the text is parsed. MP3 and torrent text is parsed as HTML,
// while IndexConvertedText still receives the real type separately.
FileType ConvertedTextReadAs(FileType converted) {
  return converted == FileType::Mp3 || converted == FileType::Torrent ? FileType::HTML : converted;
}

bool IndexConvertedText(char* text, int64_t length, const char* displayName, FileType fileType, FileType readAs) {
  // Reaching the page limit ends the whole run, not just this file: the stop flag is raised and
  // downloads are cancelled if that hook is installed.
  if (g_runStats.filesIndexed >= g_config.MAXPAGES_LIMIT) {
    MaxFilesReached();
    SetStopFlag(true);
    if (g_engineHooks.setDownloadCancel != nullptr) g_engineHooks.setDownloadCancel(1);
    return false;
  }
  g_currentPage.pageBoost = 0;
  // Has to be fetched before the indexing call, which takes the metadata position as an argument.
  const int64_t metaStart = TakeOfficeMetadataStart(length);
  const bool indexed = IndexHTMLPage(text, length, displayName, readAs, fileType, metaStart);
  SetProgressState(0, kStateIndexingPage, displayName);
  return indexed;
}

bool ProcessFile(const char* path, int64_t* date, FileType* type, const char* displayName, FileType containerType,
                 const char* extensionName) {
  // Clears the reason left by the previous file; without this, the test for kSkipUnreadable
  // further down could act on a stale one.
  SetSkipReason(kSkipNone);
  if (path == nullptr) SkipFile(kSkipUnreadable);
  // A walked file and an archive member are named by file names, where '?'
  // starts no query.
  const bool fileName = displayName == nullptr || extensionName != nullptr;
  if (displayName == nullptr) displayName = path;

  const std::string extension = GetFileExtension(extensionName != nullptr ? extensionName : displayName,
                                                 fileName ? 2 : 0);
  // A refused name returns false with its reason set, whereas later failures leave through the
  // skip signal. An attachment can still get in when all attachments are to be scanned, and the
  // reason set by the refusal is then cleared.
  if (!CheckFileAdmission(displayName, extensionName, extension.c_str())) {
    const bool attachment = (FileTypeFlagsOf(ToInt(containerType)) & kFileTypeAttachmentContainer) != 0;
    if (!(g_config.SCAN_ALLEMAILATTACHMENTS && attachment)) return false;
    SetSkipReason(kSkipNone);
  }
  SetProgressState(0, kStateIndexingPage, displayName);

  // A definite type from the caller is kept. Otherwise the extension decides, and the contents are
  // examined only if that gives nothing and unknown extensions are allowed.
  FileType fileType = type != nullptr ? *type : FileType::Unknown;
  if (fileType == FileType::Unknown || fileType == FileType::Undetermined) {
    fileType = GetConfiguredFileType(extension.c_str());
    if (fileType == FileType::Unknown && g_config.SCAN_UNKNOWNEXTENSIONS) {
      fileType = DetectFileType(path, displayName);
      // A type that stays unknown is no reason to stop; only a file that could not be read is
      // given up here.
      if (fileType == FileType::Unknown && SkipReason() == kSkipUnreadable) ThrowSkipSignal();
    }
    // Stored before processing starts, so the caller has the type even if a later step throws.
    if (type != nullptr) *type = fileType;
  }

  bool content = true;
  // Text is what neither carries the converted flag nor has a converter available, so an installed
  // converter can move a type to the other path.
  const bool textPath = (FileTypeFlagsOf(ToInt(fileType)) & kFileTypeConverted) == 0 && !HasConverter(fileType);
  if (textPath) {
    if (fileType == FileType::Binary || fileType == FileType::BinaryNameOnly) {
      std::string sideFileName;
      IndexBinaryFile(displayName, path, sideFileName, extension.c_str(), fileType);
    } else if (!ReadAndIndexFile(path, displayName, false, fileType)) {
      ThrowSkipSignal();
    }
  } else {
    const BinaryOutcome outcome = ProcessBinaryFile(path, displayName, &fileType, containerType, extensionName,
                                                    extension);
    // Conversion may have changed the type, so it is stored a second time.
    if (type != nullptr) *type = fileType;
    // Leaves before the stat call, so the caller's date is not set for an archive.
    if (outcome == BinaryOutcome::kArchive) return true;
    content = outcome == BinaryOutcome::kContent;
  }

  struct stat info;
  // A file that has vanished by now is skipped, although its text may already have been indexed.
  if (stat(SlashPath(path).c_str(), &info) != 0) SkipFile(kSkipUnreadable);
  if (date != nullptr) *date = static_cast<int64_t>(info.st_mtime);

  const char* name = displayName;
  if (IsMemberContainer(containerType)) {
    const char* hash = std::strrchr(displayName, '#');
    // Keeps everything after the last '#', including a prefix that ArchiveMemberName would drop:
    // "in.zip#3:readme.txt" becomes "3:readme.txt".
    if (hash != nullptr) name = hash + 1;
  }
  // Comes last because it needs the final type and knows only now whether any content was indexed.
  IndexPageFields(fileType, name, nullptr, content, nullptr);
  return true;
}
