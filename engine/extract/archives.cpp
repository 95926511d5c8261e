#include "engine/extract/archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/url_util.h"
#include "engine/extract/categories.h"
#include "engine/extract/content_type.h"
#include "engine/extract/converter_programs.h"
#include "engine/extract/file_pipeline.h"
#include "engine/extract/zip_items.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_data.h"
#include "engine/index/page_records.h"
#include "engine/index/wordmap.h"

namespace {

constexpr int kZipLevels = 16;
constexpr size_t kBlock = 512;
constexpr size_t kMaxGzMemberName = 255;
constexpr size_t kMaxTarName = 511;
constexpr int64_t kMaxPaxData = 65536;
// What one outermost archive may unpack, members of nested archives
// included: its members' data (written or passed over) up to this many times
// MAXFILESIZE_LIMIT, and this many members, so no archive bomb fills the
// output folder or holds the run.
constexpr int64_t kUnpackedSizeFactor = 4;
constexpr int64_t kMaxArchiveMembers = 10000;
constexpr size_t kPassOverChunk = 65536;

// The unpacking budget of the outermost archive being read, and its name:
// nested members' URLs are built from that archive's file URL.
struct UnpackBudget {
  int depth = 0;
  std::string rootName;
  int64_t bytes = 0;
  int64_t members = 0;
  bool exhausted = false;
};
UnpackBudget g_unpack;

// One handler's stay in the budget: the outermost opens it afresh.
class BudgetScope {
 public:
  explicit BudgetScope(const char* archiveName) {
    if (g_unpack.depth++ == 0) {
      g_unpack = UnpackBudget{};
      g_unpack.depth = 1;
      g_unpack.rootName = archiveName != nullptr ? archiveName : "";
    }
  }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
  ~BudgetScope() { --g_unpack.depth; }
};

int64_t UnpackedSizeLimit() { return kUnpackedSizeFactor * std::max<int64_t>(g_config.MAXFILESIZE_LIMIT, 0); }

void ExhaustBudget(const char* reason) {
  if (g_unpack.exhausted) return;
  g_unpack.exhausted = true;
  LogFormat(kLogSkipped, "Skipping the rest of archive %s (%s)", g_unpack.rootName.c_str(), reason);
}

// Counts bytes unpacked; false once the archive has unpacked its share.
bool ChargeBytes(int64_t count) {
  if (g_unpack.exhausted) return false;
  g_unpack.bytes += count;
  if (g_unpack.bytes <= UnpackedSizeLimit()) return true;
  char reason[128];
  std::snprintf(reason, sizeof reason, "unpacked data limit of %lld bytes reached",
                static_cast<long long>(UnpackedSizeLimit()));
  ExhaustBudget(reason);
  return false;
}

// Counts one member; false once the archive has given its share.
bool ChargeMember() {
  if (g_unpack.exhausted) return false;
  if (++g_unpack.members <= kMaxArchiveMembers) return true;
  char reason[128];
  std::snprintf(reason, sizeof reason, "member limit of %lld reached", static_cast<long long>(kMaxArchiveMembers));
  ExhaustBudget(reason);
  return false;
}

// A member is unpacked only while it stays below MAXFILESIZE_LIMIT, the
// size the pipeline reads at most.
bool MemberTooLarge(int64_t size) { return size >= g_config.MAXFILESIZE_LIMIT; }

void SkipMember(const std::string& displayName);

// A member given up at the size limit: its partial file goes at once.
void SkipLargeMember(const std::string& displayName, const std::string& memberPath) {
  unlink(memberPath.c_str());
  SetSkipReason(kSkipMaxFileSize);
  SkipMember(displayName);
}

// A descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  bool IsOpen() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  bool Close() {
    const bool ok = fd_ < 0 || close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A temporary file of our own: whatever the name held before is removed,
// and the new file is made exclusively, never through a symbolic link.
int CreateTempFile(const std::string& path) {
  unlink(path.c_str());
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, data, count);
    if (wrote <= 0) return false;
    data += wrote;
    count -= static_cast<size_t>(wrote);
  }
  return true;
}

// Removes the handler's temporary member file however the handler leaves.
class TempFileRemover {
 public:
  explicit TempFileRemover(const char* path) : path_(SlashPath(path)) {}
  TempFileRemover(const TempFileRemover&) = delete;
  TempFileRemover& operator=(const TempFileRemover&) = delete;
  ~TempFileRemover() {
    if (!path_.empty()) unlink(path_.c_str());
  }

 private:
  std::string path_;
};

class GzCloser {
 public:
  explicit GzCloser(gzFile file) : file_(file) {}
  GzCloser(const GzCloser&) = delete;
  GzCloser& operator=(const GzCloser&) = delete;
  ~GzCloser() { Close(); }
  gzFile Get() const { return file_; }
  bool Close() {
    if (file_ == nullptr) return true;
    const int result = gzclose(file_);
    file_ = nullptr;
    return result == Z_OK;
  }

 private:
  gzFile file_;
};

bool IsMemberContainer(FileType type) {
  return (FileTypeFlagsOf(ToInt(type)) & (kFileTypeArchive | kFileTypeAttachmentContainer)) != 0;
}

bool DisplayNameTooLong(const char* archiveName, const std::string& memberName) {
  return std::strlen(archiveName) + 1 + memberName.size() > kMaxUrlLength;
}

// The page limit ends the run's indexing between members, so no archive
// takes a run past MAXPAGES_LIMIT.
bool PageLimitReached() {
  if (g_runStats.filesIndexed < g_config.MAXPAGES_LIMIT) return false;
  MaxFilesReached();
  SetStopFlag(true);
  if (g_engineHooks.setDownloadCancel != nullptr) g_engineHooks.setDownloadCancel(1);
  return true;
}

void SkipMember(const std::string& displayName) {
  LogSkippedFile(displayName.c_str());
  CountFileSkipped();
}

// The member's page records, from what ProcessFile left in g_currentPage.
void WriteMemberPage(const char* archiveName, const std::string& memberName, int64_t memberDate,
                     FileType containerType) {
  char* title = g_currentPage.title.get();
  if (title[0] == '\0') std::snprintf(title, kPageTitleSize, "No title");

  char url[kUrlBufferSize];
  if (g_config.CURRENTMODE == 1) {
    std::snprintf(url, sizeof url, "%s", archiveName);
  } else {
    // A nested archive's name is the outermost archive's and its '#'
    // chain: only the outermost is a file, the chain stays as it is.
    std::string file = archiveName;
    std::string chain;
    const std::string& root = g_unpack.rootName;
    if (g_unpack.depth > 0 && file.size() > root.size() && file.compare(0, root.size(), root) == 0 &&
        file[root.size()] == '#') {
      chain = file.substr(root.size());
      file = root;
    }
    std::snprintf(url, sizeof url, "%s", g_currentBaseURL.c_str());
    BuildFileURL(url, file.c_str(), g_currentBaseURL.c_str(), kEscapeUrl);
    const size_t used = std::strlen(url);
    std::snprintf(url + used, sizeof url - used, "%s", chain.c_str());
  }
  const std::string joined = std::string(url) + "#" + memberName;
  char normal[kUrlBufferSize];
  uint32_t capacity = kUrlBufferSize;
  if (NormalizeURL(joined.c_str(), normal, &capacity, 0) != kUrlOk) {
    std::snprintf(normal, sizeof normal, "%s", joined.c_str());
  }

  const int64_t offset = WritePageData(normal, title, kPageTitleSize,
                                       g_currentPage.description ? g_currentPage.description.get() : "",
                                       g_currentPage.imageUrl, nullptr);
  if (g_config.USECATS && PageCategoriesInUse()) {
    const std::string named = std::string(archiveName) + "#" + memberName;
    AssignCategories(g_config.CURRENTMODE == 1 ? normal : named.c_str(), g_currentPage.categoryFlags.get());
  }
  if (g_currentPage.date == 0) g_currentPage.date = memberDate;
  WritePageInfo(static_cast<uint64_t>(offset), g_currentPage.fileSize, &g_currentPage.date, g_currentPage.pageBoost,
                g_currentPage.categoryFlags.get(), ToInt(containerType));
  CountPage(false);

  FlushCgiWordmapAfterPage();
}

// Runs the pipeline on one unpacked member and writes its page; a member
// refused or given up is logged and counted as skipped.
void IndexMember(const char* archiveName, const std::string& memberName, const std::string& displayName,
                 const char* memberFile, FileType type, FileType memberContainer, const char* extensionName,
                 FileType containerType, bool writeContainers) {
  ResetPageRecord();
  int64_t date = 0;
  FileType found = type;
  bool indexed = false;
  try {
    indexed = ProcessFile(memberFile, &date, &found, displayName.c_str(), memberContainer, extensionName);
  } catch (SkipSignal) {
    SkipMember(displayName);
    return;
  }
  if (!indexed) {
    SkipMember(displayName);
    return;
  }
  // An archive or e-mail container inside wrote its members' pages itself.
  if (!writeContainers && IsMemberContainer(found)) return;
  WriteMemberPage(archiveName, memberName, date, containerType);
}

// Copies the unpacked inner ZIP to the first free "vesk_zip" N ".in" name,
// made exclusively; empty when all sixteen are taken (too deep a nesting).
// copyFailed tells a failed copy from no name.
std::string CopyInnerZip(const char* memberFile, bool* copyFailed) {
  *copyFailed = false;
  for (int n = 0; n < kZipLevels; ++n) {
    char name[kFileApiPathSize];
    std::snprintf(name, sizeof name, "%s%cvesk_zip%d.in", g_config.OUTDIR, '/', n);
    const std::string path = SlashPath(name);
    FileDescriptor out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen()) continue;
    FileDescriptor in(open(SlashPath(memberFile).c_str(), O_RDONLY | O_CLOEXEC));
    bool ok = in.IsOpen();
    char buffer[kZipReadBufferSize];
    while (ok) {
      const ssize_t got = read(in.Get(), buffer, sizeof buffer);
      if (got == 0) break;
      ok = got > 0 && WriteAll(out.Get(), buffer, static_cast<size_t>(got));
    }
    if (!out.Close()) ok = false;
    if (!ok) {
      unlink(path.c_str());
      *copyFailed = true;
      return {};
    }
    return path;
  }
  return {};
}

void ProcessZipMember(ZipArchive* zip, int32_t index, const char* archiveName, const char* memberFile,
                      FileType containerType, bool* passwordWarned) {
  ZipItemInfo info;
  const ZipResult found = GetZipItem(zip, index, &info);
  char reason[kPluginErrorTextSize];
  if (found != kZipOk) {
    GetZipErrorText(found, reason, sizeof reason);
    LogFormat(kLogError, "Error unzipping item %d from %s (%s)", index + 1, archiveName, reason);
    return;
  }
  const std::string memberName = info.name;
  if ((info.attributes & kZipFolder) != 0 || memberName.empty() || memberName.back() == '/' ||
      memberName.back() == '\\') {
    return;
  }
  if (!ChargeMember()) return;
  const std::string displayName = std::string(archiveName) + "#" + memberName;
  const std::string extension = GetFileExtension(memberName.c_str(), 0);
  if (!CheckFileAdmission(memberName.c_str(), nullptr, extension.c_str())) {
    SkipMember(displayName);
    return;
  }
  if (DisplayNameTooLong(archiveName, memberName)) {
    LogFormat(kLogSkipped, "Skipping %s#.../%s (expanded file path is too long for a valid URL)", archiveName,
              FileNameOfPath(memberName.c_str()));
    CountFileSkipped();
    return;
  }

  if (info.uncompressedSize <= 0) {
    LogFormat(kLogWarning, "Only filename indexed for zero byte file: %s", displayName.c_str());
    ResetPageRecord();
    WriteMemberPage(archiveName, memberName, 0, containerType);
    return;
  }

  const std::string memberPath = SlashPath(memberFile);
  if (MemberTooLarge(info.uncompressedSize)) {
    SkipLargeMember(displayName, memberPath);
    return;
  }
  // Only the engine's own temporary name reaches the item layer, never the
  // member's path. The copy stops at the member size limit, or sooner where
  // the archive's budget ends; the size in the directory may lie.
  unlink(memberPath.c_str());
  const int64_t memberRoom = g_config.MAXFILESIZE_LIMIT - 1;
  const int64_t budgetRoom = std::max<int64_t>(UnpackedSizeLimit() - g_unpack.bytes, 0);
  const int64_t room = std::min(memberRoom, budgetRoom);
  int64_t written = 0;
  const ZipResult unpacked = UnzipItemToFile(zip, index, memberPath.c_str(), room, &written);
  if (unpacked == kZipMore) {
    if (room < memberRoom) {
      unlink(memberPath.c_str());
      ChargeBytes(written + 1);
    } else {
      ChargeBytes(written);
      SkipLargeMember(displayName, memberPath);
    }
    return;
  }
  if (!ChargeBytes(written)) {
    unlink(memberPath.c_str());
    return;
  }
  FileType type = FileType::Unknown;
  if (unpacked == kZipPassword) {
    type = FileType::BinaryNameOnly;
    if (!*passwordWarned) {
      LogFormat(kLogWarning, "This ZIP file is password protected. Only filenames available for indexing: %s",
                archiveName);
      *passwordWarned = true;
    }
  } else if (unpacked != kZipOk) {
    GetZipErrorText(unpacked, reason, sizeof reason);
    LogFormat(kLogError, "Failed to extract file %s from archive %s (Error: %s)", memberName.c_str(), archiveName,
              reason);
    return;
  } else {
    type = GetConfiguredFileType(extension.c_str());
  }
  if (type == FileType::Unknown && g_config.SCAN_UNKNOWNEXTENSIONS) {
    type = DetectFileType(memberFile, displayName.c_str());
  }

  if (type == FileType::Zip) {
    // The copy is unpacked data too.
    if (!ChargeBytes(written)) return;
    bool copyFailed = false;
    const std::string inner = CopyInnerZip(memberFile, &copyFailed);
    if (inner.empty()) {
      if (!copyFailed) {
        LogFormat(kLogSkipped, "Skipping %s (Too many levels of ZIP files found within a ZIP archive)",
                  displayName.c_str());
        CountFileSkipped();
      }
      return;
    }
    TempFileRemover removeInner(inner.c_str());
    char output[kFileApiPathSize];
    std::snprintf(output, sizeof output, "%s%cvesk_zip.out", g_config.OUTDIR, '/');
    if (!ProcessZipFile(displayName.c_str(), inner.c_str(), output, containerType) && PluginErrorText[0] != '\0') {
      LogFormat(kLogError, "[ZIP processing] %s (%s)", PluginErrorText, displayName.c_str());
    }
    return;
  }
  IndexMember(archiveName, memberName, displayName, memberFile, type, FileType::Zip, memberName.c_str(), containerType,
              false);
}

// An octal number field: spaces are skipped, a zero byte or the field's end
// ends it; false for any other character.
bool ReadOctal(const char* field, size_t width, int64_t* value) {
  int64_t result = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = field[i];
    if (c == '\0') break;
    if (c == ' ') continue;
    if (c < '0' || c > '7') return false;
    if (result > (INT64_MAX >> 3)) return false;
    result = result * 8 + (c - '0');
  }
  *value = result;
  return true;
}

// Reads count bytes (short only at the end of the data); the count read,
// or -1 on a read error.
int ReadBytes(gzFile file, char* buffer, size_t count) {
  size_t have = 0;
  while (have < count) {
    const int got = gzread(file, buffer + have, static_cast<unsigned>(count - have));
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return static_cast<int>(have);
}

int ReadBlock(gzFile file, char* block) { return ReadBytes(file, block, kBlock); }

// GNU sparse headers ('S') are followed by extension blocks of the sparse
// map while the header's (or the last block's) extended flag is set.
constexpr size_t kSparseExtendedAt = 482;
constexpr size_t kSparseBlockExtendedAt = 504;

// The record of key in pax extended-header data ("<length> key=<value>\n").
std::string PaxRecord(const std::string& data, const std::string& key) {
  size_t at = 0;
  std::string path;
  while (at < data.size()) {
    const size_t space = data.find(' ', at);
    if (space == std::string::npos) break;
    size_t length = 0;
    for (size_t i = at; i < space; ++i) {
      if (data[i] < '0' || data[i] > '9') return path;
      length = length * 10 + static_cast<size_t>(data[i] - '0');
      if (length > data.size()) return path;
    }
    if (length <= space - at + 1 || at + length > data.size()) break;
    const std::string record = data.substr(space + 1, at + length - space - 2);  // without the '\n'
    if (record.size() > key.size() && record.compare(0, key.size(), key) == 0 && record[key.size()] == '=') {
      path = record.substr(key.size() + 1);
    }
    at += length;
  }
  return path;
}

std::string FieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// The MTIME of a gzip header, else the file's own time; 0 when neither.
int64_t GzMemberTime(const char* path) {
  FileDescriptor in(open(path, O_RDONLY | O_CLOEXEC));
  if (!in.IsOpen()) return 0;
  unsigned char header[10];
  if (read(in.Get(), header, sizeof header) == static_cast<ssize_t>(sizeof header) && header[0] == 0x1f &&
      header[1] == 0x8b) {
    const uint32_t mtime = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                           static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    if (mtime != 0) return mtime;
  }
  struct stat st {};
  return fstat(in.Get(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

// What a step of the TAR reader leaves the archive with: the next step of
// this entry, the next entry, the archive's normal end, or its failure
// (false, with any reason in PluginErrorText).
enum class TarStep { kGoOn, kNext, kEnd, kFail };

// One TAR archive being read: its handle, the block just read and what
// extension headers said about the next member.
struct TarReader {
  TarReader(gzFile file, const char* archive, const char* member, FileType container)
      : gz(file), archiveName(archive), memberFile(member), memberPath(SlashPath(member)), containerType(container) {}

  gzFile gz;
  const char* archiveName;
  const char* memberFile;
  std::string memberPath;
  FileType containerType;
  char block[kBlock];
  // A long name from an 'L' block (checked against the header) or a pax
  // "path" record (taken as it is), for the next header.
  std::string longName;
  bool longNameChecked = false;
  // A pax header named the next member sparse: its data is a sparse map and
  // chunks, not the file.
  bool paxSparse = false;
  std::vector<char> chunk = std::vector<char>(kPassOverChunk);
};

// The fields of one header block that the reader uses.
struct TarHeader {
  char typeFlag = '\0';
  int64_t size = 0;
  int64_t dataBlocks = 0;
};

void SetTarBroken(const TarReader& tar) {
  std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error while extracting TGZ file %s (broken archive)",
                tar.archiveName);
}

// The next whole block; a read error fails without a reason, a short block
// as a broken archive.
bool ReadTarBlock(TarReader& tar) {
  const int got = ReadBlock(tar.gz, tar.block);
  if (got < 0) return false;
  if (got < static_cast<int>(kBlock)) {
    SetTarBroken(tar);
    return false;
  }
  return true;
}

// Mode and time must be valid octal; without a valid size the data cannot
// be passed over, so the blocks after it are read on as headers.
TarStep ReadTarHeader(TarReader& tar, TarHeader& header) {
  int64_t mode = 0;
  int64_t mtime = 0;
  if (!ReadOctal(tar.block + 100, 8, &mode) || !ReadOctal(tar.block + 136, 12, &mtime)) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText,
                  "Error while extracting TGZ file %s (missing time in header)", tar.archiveName);
    return TarStep::kFail;
  }
  header.typeFlag = tar.block[156];
  if (!ReadOctal(tar.block + 124, 12, &header.size)) {
    SetTarBroken(tar);
    tar.longName.clear();
    return TarStep::kNext;
  }
  header.dataBlocks = (header.size + static_cast<int64_t>(kBlock) - 1) / static_cast<int64_t>(kBlock);
  return TarStep::kGoOn;
}

bool IsTarExtensionHeader(char typeFlag) {
  return typeFlag == 'L' || typeFlag == 'K' || typeFlag == 'x' || typeFlag == 'g';
}

// A GNU long name ('L', 'K') or a pax header ('x', 'g'): its data says
// something about the next member and is no member of its own.
TarStep ReadExtensionHeader(TarReader& tar, const TarHeader& header) {
  const char typeFlag = header.typeFlag;
  const int64_t size = header.size;
  const bool holdData = (typeFlag == 'L' && size < static_cast<int64_t>(kBlock)) ||
                        (typeFlag == 'x' && size <= kMaxPaxData);
  std::string data;
  for (int64_t i = 0; i < header.dataBlocks; ++i) {
    if (!ReadTarBlock(tar)) return TarStep::kFail;
    if (holdData) data.append(tar.block, std::min<size_t>(kBlock, static_cast<size_t>(size) - data.size()));
  }
  if (typeFlag == 'L') {
    tar.longName.clear();
    if (!holdData) return TarStep::kNext;  // a name of 512 bytes or more: the header's name stays
    // The block must end with a zero byte and hold no longer a name.
    if (header.dataBlocks != 1 || tar.block[kBlock - 1] != '\0' ||
        strnlen(tar.block, kBlock) > static_cast<size_t>(size)) {
      SetTarBroken(tar);
      return TarStep::kNext;
    }
    tar.longName = FieldText(tar.block, kBlock);
    if (tar.longName.size() > kMaxTarName) tar.longName.resize(kMaxTarName);
    tar.longNameChecked = true;
  } else if (typeFlag == 'x' && holdData) {
    if (data.find(" GNU.sparse.") != std::string::npos) tar.paxSparse = true;
    // A sparse member's header names a stand-in; its own name is here.
    std::string path = PaxRecord(data, "GNU.sparse.name");
    if (path.empty()) path = PaxRecord(data, "path");
    if (!path.empty()) {
      if (path.size() > kMaxTarName) path.resize(kMaxTarName);
      tar.longName = path;
      tar.longNameChecked = false;
    }
  }
  return TarStep::kNext;
}

// The member's name: a long name met before it, else the header's name
// (behind a ustar prefix); false when a GNU long name disagrees with it.
bool TakeMemberName(TarReader& tar, std::string& name) {
  name = FieldText(tar.block, 100);
  if (!tar.longName.empty()) {
    if (tar.longNameChecked && std::strncmp(name.c_str(), tar.longName.c_str(), 99) != 0) {
      std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error while extracting TGZ file %s (bad long name)",
                    tar.archiveName);
      return false;
    }
    name = tar.longName;
    tar.longName.clear();
  } else if (std::memcmp(tar.block + 257, "ustar\0", 6) == 0 && tar.block[345] != '\0') {
    name = FieldText(tar.block + 345, 155) + "/" + name;
  }
  return true;
}

// The sparse map's extension blocks, which come before the member's data.
bool PassOverSparseMap(TarReader& tar) {
  bool extended = tar.block[kSparseExtendedAt] != '\0';
  while (extended) {
    if (!ReadTarBlock(tar)) return false;
    extended = tar.block[kSparseBlockExtendedAt] != '\0';
  }
  return true;
}

// Opens the member file of a file entry the run takes; a refused member is
// logged and counted. kEnd when the page limit ends the archive.
TarStep OpenTarMember(const TarReader& tar, const std::string& name, bool sparse, FileDescriptor& out,
                      std::string& displayName) {
  if (PageLimitReached()) return TarStep::kEnd;
  displayName = std::string(tar.archiveName) + "#" + name;
  const std::string extension = GetFileExtension(name.c_str(), 0);
  if (sparse) {
    LogFormat(kLogSkipped, "Skipping %s (sparse file inside a TAR archive)", displayName.c_str());
    CountFileSkipped();
  } else if (!CheckFileAdmission(name.c_str(), nullptr, extension.c_str())) {
    SkipMember(displayName);
  } else if (DisplayNameTooLong(tar.archiveName, name)) {
    LogFormat(kLogSkipped, "Skipping %s#.../%s (expanded file path is too long for a valid URL)", tar.archiveName,
              name.c_str());
    CountFileSkipped();
  } else {
    out.Reset(CreateTempFile(tar.memberPath));
    if (!out.IsOpen()) LogFormat(kLogError, "Failed to write to temporary file %s", tar.memberFile);
  }
  return TarStep::kGoOn;
}

// Every entry's data is passed over, whatever its type; a file's is written
// while its member file is open. Read in large pieces: data passed over
// still has to be inflated. kEnd when the stop flag or the budget ends it.
TarStep CopyTarData(TarReader& tar, const TarHeader& header, FileDescriptor& out, const std::string& displayName) {
  int64_t remaining = header.size;
  int64_t dataLeft = header.dataBlocks * static_cast<int64_t>(kBlock);
  int64_t written = 0;
  bool stopped = false;
  while (dataLeft > 0) {
    if (StopFlag) {
      stopped = true;
      break;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(dataLeft, static_cast<int64_t>(tar.chunk.size())));
    const int n = ReadBytes(tar.gz, tar.chunk.data(), want);
    if (n < 0) return TarStep::kFail;
    if (static_cast<size_t>(n) < want) {
      SetTarBroken(tar);
      return TarStep::kFail;
    }
    dataLeft -= static_cast<int64_t>(want);
    const size_t take = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(want)));
    remaining -= static_cast<int64_t>(take);
    if (!ChargeBytes(static_cast<int64_t>(take))) {
      stopped = true;
      break;
    }
    if (!out.IsOpen()) continue;
    written += static_cast<int64_t>(take);
    if (MemberTooLarge(written)) {
      out.Close();
      SkipLargeMember(displayName, tar.memberPath);
    } else if (!WriteAll(out.Get(), tar.chunk.data(), take)) {
      std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error extracting file %s (skipping)", tar.archiveName);
      out.Close();
      unlink(tar.memberPath.c_str());
    }
  }
  if (stopped) {
    out.Close();
    unlink(tar.memberPath.c_str());
    return TarStep::kEnd;
  }
  return TarStep::kGoOn;
}

// One entry: its header, then an extension header's data or a member's.
TarStep ReadTarEntry(TarReader& tar) {
  if (StopFlag || g_unpack.exhausted) return TarStep::kEnd;
  if (!ReadTarBlock(tar)) return TarStep::kFail;
  if (tar.block[0] == '\0') return TarStep::kEnd;
  TarHeader header;
  const TarStep read = ReadTarHeader(tar, header);
  if (read != TarStep::kGoOn) return read;
  if (IsTarExtensionHeader(header.typeFlag)) return ReadExtensionHeader(tar, header);

  std::string name;
  if (!TakeMemberName(tar, name)) return TarStep::kFail;
  if (!ChargeMember()) return TarStep::kEnd;
  const char typeFlag = header.typeFlag;
  const bool sparse = typeFlag == 'S' || (tar.paxSparse && typeFlag != '5');
  tar.paxSparse = false;
  if (typeFlag == 'S' && !PassOverSparseMap(tar)) return TarStep::kFail;

  const bool isFile = typeFlag == '0' || typeFlag == '\0' || typeFlag == '7' || sparse;
  FileDescriptor out;
  std::string displayName;
  if (isFile && OpenTarMember(tar, name, sparse, out, displayName) == TarStep::kEnd) return TarStep::kEnd;
  const TarStep copied = CopyTarData(tar, header, out, displayName);
  if (copied != TarStep::kGoOn) return copied;
  if (out.IsOpen()) {
    out.Close();
    IndexMember(tar.archiveName, name, displayName, tar.memberFile, FileType::Unknown, FileType::Archive, nullptr,
                tar.containerType, true);
  }
  return TarStep::kNext;
}

}  // namespace

bool MakeZipTempName(char* destination, size_t capacity, const char* suffix, int* level) {
  if (destination == nullptr || capacity == 0) return false;
  for (int n = 0; n < kZipLevels; ++n) {
    snprintf(destination, capacity, "%s%cvesk_zip%d%s", g_config.OUTDIR, '/', n, suffix != nullptr ? suffix : "");
    if (!g_fileApi.Exists(destination)) {
      if (level != nullptr) *level = n;
      return true;
    }
  }
  return false;
}

bool ProcessZipFile(const char* archiveName, const char* zipPath, const char* memberFile, FileType containerType) {
  PluginErrorText[0] = '\0';
  TempFileRemover removeMember(memberFile);
  const BudgetScope budget(archiveName);
  ZipHandle zip = OpenZipFile(zipPath != nullptr ? SlashPath(zipPath).c_str() : nullptr, "");
  if (!zip) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText, "Unable to open ZIP file");
    return false;
  }
  ZipItemInfo info;
  const ZipResult counted = GetZipItem(zip.get(), -1, &info);
  if (counted != kZipOk) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error %d while getting information on zip file",
                  static_cast<int>(counted));
    return false;
  }
  const int32_t count = info.index;
  if (count == 0 || StopFlag) return true;
  bool passwordWarned = false;
  for (int32_t i = 0; i < count; ++i) {
    if (PageLimitReached()) return true;
    ProcessZipMember(zip.get(), i, archiveName, memberFile, containerType, &passwordWarned);
    if (StopFlag || g_unpack.exhausted) return true;
  }
  return true;
}

bool ProcessGzFile(const char* gzPath, const char* archiveName, const char* memberFile, FileType containerType,
                   const char* extensionName) {
  PluginErrorText[0] = '\0';
  TempFileRemover removeMember(memberFile);
  const BudgetScope budget(archiveName);
  const char* source = IsMemberContainer(containerType) && extensionName != nullptr ? extensionName
                                                                                    : FileNameOfPath(archiveName);
  std::string memberName = source;
  const std::string extension = GetFileExtension(source, 0);
  memberName.resize(extension.empty() ? 0 : memberName.size() - extension.size());
  if (memberName.size() > kMaxGzMemberName) memberName.resize(kMaxGzMemberName);
  const std::string displayName = std::string(archiveName) + "#" + memberName;

  if (!memberName.empty()) {
    const std::string memberExtension = GetFileExtension(memberName.c_str(), 0);
    if (!CheckFileAdmission(memberName.c_str(), nullptr, memberExtension.c_str())) {
      SkipMember(displayName);
      return false;
    }
  }
  if (DisplayNameTooLong(archiveName, memberName)) {
    LogFormat(kLogSkipped, "Skipping %s#.../%s (expanded file path is too long for a valid URL)", archiveName,
              memberName.c_str());
    CountFileSkipped();
    return false;
  }
  if (PageLimitReached() || !ChargeMember()) return true;

  GzCloser gz(gzopen(SlashPath(gzPath).c_str(), "rb"));
  if (gz.Get() == nullptr) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText, "Unable to open GZ file at %s", gzPath);
    return false;
  }
  const std::string memberPath = SlashPath(memberFile);
  FileDescriptor out(CreateTempFile(memberPath));
  if (!out.IsOpen()) {
    LogFormat(kLogError, "Failed to write to temporary file %s", memberFile);
    return false;
  }
  char block[kBlock];
  int64_t written = 0;
  while (!StopFlag) {
    const int got = gzread(gz.Get(), block, sizeof block);
    if (got < 0) {
      std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error while extracting GZ file %s (broken archive)",
                    archiveName);
      return false;
    }
    if (got == 0) break;
    if (!ChargeBytes(got)) {
      out.Close();
      unlink(memberPath.c_str());
      return gz.Close();
    }
    written += got;
    if (MemberTooLarge(written)) {
      out.Close();
      SkipLargeMember(displayName, memberPath);
      return gz.Close();
    }
    if (!WriteAll(out.Get(), block, static_cast<size_t>(got))) {
      std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error extracting file %s...%s (skipping)", archiveName,
                    "");
      // The reason is logged by the caller only for a failed handler.
      out.Close();
      gz.Close();
      return false;
    }
  }
  // The member is dated by the archive: its header's time, else the file's.
  const int64_t date = GzMemberTime(SlashPath(gzPath).c_str());
  if (date > 0) {
    const timespec times[2] = {{static_cast<time_t>(date), 0}, {static_cast<time_t>(date), 0}};
    futimens(out.Get(), times);
  }
  out.Close();
  IndexMember(archiveName, memberName, displayName, memberFile, FileType::Unknown, FileType::Gz, memberName.c_str(),
              containerType, true);
  return gz.Close();
}

bool ProcessTarGzFile(const char* archivePath, const char* archiveName, const char* memberFile,
                      FileType containerType) {
  PluginErrorText[0] = '\0';
  TempFileRemover removeMember(memberFile);
  const BudgetScope budget(archiveName);
  GzCloser gz(gzopen(SlashPath(archivePath).c_str(), "rb"));
  if (gz.Get() == nullptr) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText, "Unable to open TGZ file at %s", archiveName);
    return false;
  }
  TarReader tar(gz.Get(), archiveName, memberFile, containerType);
  for (;;) {
    const TarStep step = ReadTarEntry(tar);
    if (step == TarStep::kFail) return false;
    if (step == TarStep::kEnd) break;
  }
  return gz.Close();
}
