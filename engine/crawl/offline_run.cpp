/*
 * Indexes a site from its files on disk instead of over HTTP. StartOfflineThread tidies the folder
 * settings and starts OfflineIndexThread, which checks them, prepares the output, walks the start
 * points and writes the index. IndexFolder goes through a folder tree and hands each file to
 * IndexLocalFile, which has the pipeline read it and then writes its page record. A refused file
 * comes back as a SkipSignal, which the walk logs before going on, while other exceptions end the
 * run. STARTDIR and g_currentBaseURL describe the start point in work, and the stop flags and page
 * counts are looked at before each entry.
 */
#include "engine/crawl/offline_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/core/shared_memory.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/url_list.h"
#include "engine/core/url_util.h"
#include "engine/crawl/finalize.h"
#include "engine/crawl/run_state.h"
#include "engine/extract/categories.h"
#include "engine/extract/file_pipeline.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_data.h"
#include "engine/index/index_writer.h"
#include "engine/index/page_records.h"
#include "engine/index/settings_writer.h"
#include "engine/index/word_adder.h"
#include "engine/index/word_indexer.h"
#include "engine/index/wordmap.h"

namespace {

// The walk's own bound on a path (its per-level buffer holds 33,001 bytes).
constexpr size_t kWalkPathBuffer = 33001;
// Recycle-bin information files ("$I..." in a "$Recycle.Bin" folder).
constexpr FileType kRecycleBinInfo = static_cast<FileType>(32);

// A file on its own, not inside an archive.
bool ProcessLocalFile(const char* path, int64_t* fileTime, FileType* type) {
  // The three arguments after the type are passed as null or Unknown because there is no enclosing
  // archive to describe.
  return ProcessFile(path, fileTime, type, nullptr, FileType::Unknown, nullptr);
}

// IndexLocalFile reads files through this pointer, so SetLocalFileProcessor can put another reader
// in its place without touching the walk.
LocalFileProcessor g_processor = ProcessLocalFile;

struct ListingCloser {
  // Closes through the same function table that opened the listing, so a replaced file API gets
  // its own handle back.
  void operator()(FindListing* listing) const { g_fileApi.FindClose(listing); }
};

// True once the whole run must stop taking files.
bool RunHalted() { return g_maxFilesReached || g_stopAddingWords || StopFlag; }

// The comparison is "at least": with a limit of 100 the walk stops before file 101 is opened.
bool PageLimitReached() { return g_runStats.pagesProcessed >= g_config.MAXPAGES_LIMIT; }

// Called between entries, so a pause takes effect once the current file is finished. The wait has
// no time limit and ends when the event is signalled.
void WaitWhilePaused() {
  if (IsPaused() && PauseEvent != nullptr) WaitEventObject(PauseEvent, kWaitForever);
}

// Takes off a single slash: "/srv/site/" becomes "/srv/site". IndexFolder puts its own '/' between
// folder and entry name, so a slash left here would be doubled in the paths below.
void RemoveTrailingSlash(char* text) {
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '/') text[n - 1] = '\0';
}

bool IsRecycleBinFolder(const char* folder) {
  // Skips three characters for a drive prefix such as "C:/". The length check, 3 + 12 = 15, keeps
  // the comparison within the string. As only the beginning is compared, folders below the bin
  // match too.
  return std::strlen(folder) >= 15 && std::strncmp(folder + 3, "$Recycle.Bin", 12) == 0;
}

// A folder entry that is a symbolic link: not entered, so a link back into
// the tree cannot recurse the walk.
bool IsSymbolicLink(const char* path) {
  struct stat st;
  // lstat looks at the link itself where stat would follow it. An entry that cannot be examined
  // counts as no link and is left to the later steps.
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// The real paths of the run's start folders, taken as the run starts.
std::vector<std::string> g_startRoots;

void AddStartRoot(const std::string& folder) {
  char real[PATH_MAX];
  // A folder that cannot be resolved adds no root, so it does not widen the set of places that
  // links may lead to.
  if (realpath(folder.c_str(), real) != nullptr) g_startRoots.emplace_back(real);
}

// A linked file is read only where its target lies under a start folder:
// a link must not publish a file the site does not hold.
bool LinkTargetInsideStartFolders(const char* path) {
  char real[PATH_MAX];
  // A link whose target is gone has no real path and is refused.
  if (realpath(path, real) == nullptr) return false;
  const std::string target = real;
  for (const std::string& root : g_startRoots) {
    // The slash is part of the comparison: root "/srv/site" covers "/srv/site/a.html" but not
    // "/srv/site2/a.html". The root "/" needs its own test, because with a slash added it would be
    // "//", which no real path begins with.
    if (root == "/" || target.compare(0, root.size() + 1, root + "/") == 0) return true;
  }
  return false;
}

// The error is an errno value. The usual causes get a sentence of their own, the others are logged
// by number.
void LogListingFailure(const std::string& pattern, int error) {
  const char* why = nullptr;
  switch (error) {
    case ENOENT:
    case ENOTDIR: why = "Directory does not exist"; break;
    case EACCES:
    case EPERM: why = "Access is denied"; break;
    case EBUSY:
    case ETXTBSY: why = "The file is being used by another process"; break;
    default: break;
  }
  char text[kMaxLogMessage];
  if (why != nullptr)
    std::snprintf(text, sizeof text, "%s is not accessible. %s", pattern.c_str(), why);
  else
    std::snprintf(text, sizeof text, "%s is not accessible (Err=%u)", pattern.c_str(), static_cast<unsigned>(error));
  LogFormat(kLogError, "Error: %s", text);
}

// A file of the walk that the pipeline refused.
void LogRefusedFile(const char* path, const char* name) {
  // A ".desc" file turned away by the extension list is expected and so neither logged nor
  // counted. Its reason is cleared here, so that it is not taken for the reason of a later file.
  if (SkipReason() == kSkipExtensionList && CompareNoCaseN(ExtensionOfPath(name), ".desc", 5) == 0) {
    // Side files of binary documents are read with their document.
    SetSkipReason(kSkipNone);
    return;
  }
  LogSkippedFile(path);
  CountFileSkipped();
}

// The image URL of the current page in canonical form, relative ones
// resolved against the file's own URL. Left as found when it cannot be done.
void ResolveImageURL(const char* path) {
  char* image = g_currentPage.imageUrl;
  char result[kUrlBufferSize];
  // The capacity goes in by address and is set again before each further call, since a call may
  // have changed it.
  uint32_t capacity = kMaxUrlLength;
  if (CompareNoCaseN(image, "http://", 7) == 0 || CompareNoCaseN(image, "https://", 8) == 0) {
    capacity = kUrlBufferSize;
    if (NormalizeURL(image, result, &capacity, 0) == kUrlOk) SetConfigText(g_currentPage.imageUrl, result);
    return;
  }
  const size_t startLen = std::strlen(g_config.STARTDIR);
  const char* below = path;
  if (std::strncmp(path, g_config.STARTDIR, startLen) == 0 && path[startLen] != '\0') below = path + startLen + 1;
  char fileUrl[kUrlBufferSize];
  if (ResolveURL(g_currentBaseURL.c_str(), below, fileUrl, &capacity, 0) != kUrlOk) return;
  capacity = kMaxUrlLength;
  if (ResolveURL(fileUrl, image, result, &capacity, 0) != kUrlOk) return;
  SetConfigText(g_currentPage.imageUrl, result);
}

// One additional start point (a node of ADDSTARTDIRS).
void IndexStartPoint(const URLNode& node) {
  // The limit on pages per start point counts from here, and the done flag left by the last start
  // point must be cleared, or the walk would end at its first entry.
  ResetStartPointCounters();
  g_startPoint.done = false;
  LogFormat(kLogQueue, "Moving on to next start point: %s", node.url);
  if (node.baseUrl == nullptr || node.baseUrl[0] == '\0' || node.url[0] == '\0') return;

  const char* path = node.url;
  // Such a start point is no path on disk, so it is not looked up here and is treated as a folder.
  const bool unallocated = std::strncmp(path, "unallocatedclusters://", 22) == 0;
  if (!unallocated && !g_fileApi.Exists(path)) {
    LogFormat(kLogError, "Unable to find start point: %s", path);
    return;
  }
  const bool folder = unallocated || g_fileApi.IsFolder(path);
  std::string startDir = path;
  if (!folder) startDir.resize(static_cast<size_t>(FileNameOfPath(path) - path));
  if (startDir.size() >= sizeof g_config.STARTDIR) {
    // STARTDIR could not hold it, and URLs would come out wrong.
    LogFormat(kLogError, "Invalid folder found, path name too long: %s", path);
    return;
  }
  g_currentBaseURL = node.baseUrl;
  // Base URL and STARTDIR are changed as a pair, because page URLs are formed from the path below
  // the one and the address in the other. IndexStartPoint does not put the earlier values back.
  SetConfigText(g_config.STARTDIR, startDir);
  if (folder) {
    ++g_runStats.startPointsIndexed;
    IndexFolder(path);
    return;
  }
  try {
    IndexLocalFile(path, FileType::Unknown);
  } catch (SkipSignal) {
    LogSkippedFile(path);
    CountFileSkipped();
    // A file that is a start point by itself has no walk to go on with. Its refusal is therefore
    // logged and counted like any other, and then ends the whole run.
    throw RunFailure("Failed to complete indexing");
  }
}

void IndexStartPoints() {
  // The roots are gathered before any file is read: a link met in the first folder may point into
  // a later start point. Clearing them first keeps folders of an earlier run from counting.
  g_startRoots.clear();
  AddStartRoot(g_config.STARTDIR);
  for (const URLNode* node = g_config.ADDSTARTDIRS ? g_config.ADDSTARTDIRS->head : nullptr; node != nullptr;
       node = node->next) {
    const char* path = node->url;
    if (path == nullptr || path[0] == '\0') continue;
    // For a start point that is a file, the folder that holds it becomes the root.
    AddStartRoot(g_fileApi.IsFolder(path) ? std::string(path)
                                          : std::string(path, static_cast<size_t>(FileNameOfPath(path) - path)));
  }
  // The main folder goes first, while STARTDIR still names it; the start points after it overwrite
  // that setting.
  IndexFolder(g_config.STARTDIR);
  const StartURLList* extra = g_config.ADDSTARTDIRS.get();
  if (extra == nullptr || extra->head == nullptr || RunHalted()) return;
  for (const URLNode* node = extra->head; node != nullptr; node = node->next) {
    // The page limit is checked again between start points, as the last one may have used up the
    // pages without setting a stop flag.
    if (PageLimitReached()) {
      MaxFilesReached();
      return;
    }
    IndexStartPoint(*node);
    if (RunHalted()) return;
  }
}

// Refuses a run that has nowhere to read from or write to.
void CheckRunSettings() {
  struct Check {
    bool failed;
    const char* caption;
    const char* text;
    const char* failure;
  };
  // Checked in this order, and the first setting that is missing ends the run. The user sees the
  // longer text in a message box, while the short one travels with the exception to FailIndexRun.
  const Check checks[] = {
      {g_config.STARTDIR[0] == '\0', "No start directory", "No start directory specified for indexing.\n",
       "No start directory specified for offline mode indexing"},
      {g_config.BASEURL[0] == '\0', "No base URL specified",
       "No base URL specified. Please enter the base URL of your website\nor refer to the Help "
       "file for more information.",
       "No base URL specified for indexing"},
      {g_config.OUTDIR[0] == '\0', "No output directory",
       "No output directory specified.\nPlease select a directory for indexer output.",
       "No output directory specified for generating data files"},
  };
  for (const Check& c : checks) {
    if (c.failed) {
      ShowMessageBox(0, c.text, c.caption, 0);
      throw RunFailure(c.failure);
    }
  }
  // The output folder has to exist beforehand; at this point it is not created for the user.
  if (!g_fileApi.Exists(g_config.OUTDIR)) {
    ShowMessageBox(0,
                   "Output directory specified can not be found.\nPlease specify a directory that "
                   "already exists.",
                   "Output directory does not exist", 0);
    throw RunFailure("Output directory does not exist");
  }
}

void LogRunSettings() {
  if (g_config.USE_MAXWORDS_LIMIT) LogFormat(kLogInfo, "Maximum number of words: %d", g_config.MAXWORDS_LIMIT);
  LogFormat(kLogInfo, "Maximum number of files: %d", g_config.MAXPAGES_LIMIT);
  LogFormat(kLogInfo, "Maximum file size: %lld", static_cast<long long>(g_config.MAXFILESIZE_LIMIT));
  LogMessage("Will scan files with extensions", kLogInfo);
  // Bounded by the table size as well as by the count, so a count larger than the table cannot
  // lead past its end.
  for (int32_t i = 0; i < g_config.EXTENSIONS_COUNT && i < kMaxExtensions; ++i)
    LogFormat(kLogInfo, "     %s", g_config.EXTENSIONS[i].extension);
  LogFormat(kLogInfo, "Search root directory: %s", g_config.STARTDIR);
  LogFormat(kLogInfo, "Web site URL: %s", g_config.BASEURL);
}

}  // namespace

// A path has to fit both the walk's bound and the file API's buffer, so the smaller size counts,
// less one for the terminator: at most 33,000 characters.
size_t MaxWalkPathLength() { return std::min(kWalkPathBuffer - 1, kFileApiPathSize - 1); }

// Null puts the normal reader back. The previous one is returned so that a caller can restore it
// afterwards.
LocalFileProcessor SetLocalFileProcessor(LocalFileProcessor processor) {
  LocalFileProcessor previous = g_processor;
  g_processor = processor != nullptr ? processor : ProcessLocalFile;
  return previous;
}

void StartOfflineThread() {
  // The folders are trimmed before the thread starts, so the run thread finds them in their final
  // form.
  RemoveTrailingSlash(g_config.STARTDIR);
  RemoveTrailingSlash(g_config.OUTDIR);
  StartRunThread(OfflineIndexThread);
}

void NormalizeFilterPaths() {
  // The walk forms its paths with '/', so patterns must use it too in order to match. The list
  // ends at its first empty entry.
  for (int i = 0; i < kMaxSkipPages && g_config.SKIPPAGES[i][0] != '\0'; ++i) ToForwardSlashes(g_config.SKIPPAGES[i]);
  if (g_config.USECATS) {
    for (CategoryEntry& category : g_config.CATEGORIES) ToForwardSlashes(category.patterns.data());
  }
}

void IndexFolder(const char* folder) {
  const size_t maxPath = MaxWalkPathLength();
  // Checked before the folder is opened, and again for each entry after its name is added. The
  // folder is left out but the run goes on.
  if (std::strlen(folder) > maxPath) {
    LogFormat(kLogError, "Invalid folder found, path name too long: %s", folder);
    return;
  }
  if (!g_fileApi.Exists(folder)) {
    LogFormat(kLogError, "Invalid folder (does not exist): %s", folder);
    return;
  }
  const bool recycleBin = IsRecycleBinFolder(folder);
  std::string path = std::string(folder) + "/*";
  g_startPoint.done = false;

  FindEntry entry;
  // A folder that yields nothing is told from one that cannot be read by errno alone, so a value
  // left by an earlier call has to be cleared first.
  errno = 0;
  FindHandle handle = g_fileApi.FindFirst(path.c_str(), &entry);
  if (handle == InvalidFindHandle()) {
    // No error number: the folder simply has nothing to list.
    if (errno != 0) LogListingFailure(path, errno);
    return;
  }
  // Closed however the walk leaves: a failure of the pipeline passes through.
  const std::unique_ptr<FindListing, ListingCloser> listing(handle);
  const size_t folderLen = std::strlen(folder);
  do {
    // Looked at again after each entry, which includes a whole subfolder. A stop raised deep in
    // the tree thus ends the loop on each level as the recursion returns.
    if (RunHalted() || g_startPoint.done) break;
    WaitWhilePaused();
    if (PageLimitReached()) {
      MaxFilesReached();
      break;
    }
    if (g_config.USE_MAXPAGES_PER_STARTPT_LIMIT && g_runStats.startPointPages >= g_config.MAXPAGES_PER_STARTPT_LIMIT) {
      LogFormat(kLogWarning, "Max. number of files to be indexed for this start point (%d) has been reached",
                g_config.MAXPAGES_PER_STARTPT_LIMIT);
      // Ends the walk of this start point only. The next one clears the flag and is indexed as
      // usual.
      g_startPoint.done = true;
      break;
    }

    const bool isFolder = (entry.attributes & FileAttributeFolder) != 0;
    path.resize(folderLen);
    path += '/';
    path += entry.name;
    if (path.size() > maxPath) {
      LogFormat(kLogError,
                isFolder ? "Invalid folder found, path name too long: %s"
                         : "Invalid file found, path name too long: %s",
                path.c_str());
      // In a do loop this goes to the condition, so FindNext still moves on to the next entry.
      continue;
    }

    if (!isFolder) {
      // A link to a file inside the start folders is read like a plain file. Links to folders are
      // treated more strictly further down and not entered at all.
      if (IsSymbolicLink(path.c_str()) && !LinkTargetInsideStartFolders(path.c_str())) {
        LogFormat(kLogSkipped, "Skipping %s (Symbolic link to a file outside the start folders)", path.c_str());
        CountFileSkipped();
        continue;
      }
      // The type is given only for "$I" files in a recycle bin. All other files go in as Unknown,
      // which leaves the type to the pipeline.
      const FileType type = recycleBin && std::strncmp(entry.name, "$I", 2) == 0 ? kRecycleBinInfo : FileType::Unknown;
      try {
        IndexLocalFile(path.c_str(), type);
      } catch (SkipSignal) {
        LogRefusedFile(path.c_str(), entry.name);
      }
      continue;
    }

    // These two name the folder itself and its parent; entering them would send the recursion
    // round in circles.
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
    if (IsSymbolicLink(path.c_str())) {
      LogFormat(kLogSkipped, "Skipping directory %s (Symbolic link)", path.c_str());
      CountFileSkipped();
    } else if (g_config.SKIPUNDERSCORE && entry.name[0] == '_') {
      LogFormat(kLogSkipped, "Skipping directory %s (Blocked by beginning underscore)", path.c_str());
      CountFileSkipped();
    } else if (MatchSkipList(path.c_str())) {
      // The line below already gives the reason in words. Left set, it could be taken for that of
      // the next refused file.
      SetSkipReason(kSkipNone);
      LogFormat(kLogSkipped, "Skipping directory %s (Blocked by page skip list)", path.c_str());
      CountFileSkipped();
    } else {
      // Each level keeps its listing open while its subfolders are walked, so a deep tree holds as
      // many open listings as it has levels.
      IndexFolder(path.c_str());
    }
  } while (g_fileApi.FindNext(listing.get(), &entry));
}

void IndexLocalFile(const char* path, FileType type) {
  // The page record is shared by all files, so it must be emptied before the pipeline fills it, or
  // text of the previous page would remain.
  ResetPageRecord();
  std::snprintf(g_currentPage.location.get(), kPageLocationSize, "%s", path);
  // Only tried: if another thread holds the status block, the display misses one path and indexing
  // does not wait.
  if (TryLockStatusBlock()) {
    SetStatusText(path);
    UnlockStatusBlock();
  }

  int64_t fileTime = 0;
  FileType fileType = type;
  // Leaves before anything of the page record is written. Under IndexFolder the signal is caught
  // for this one file.
  if (!g_processor(path, &fileTime, &fileType)) ThrowSkipSignal();

  const uint16_t flags = FileTypeFlagsOf(ToInt(fileType));
  // An e-mail store's messages were written as pages of their own.
  if (flags & kFileTypeEmailStore) return;
  // Categories from the path.
  if (g_config.USECATS && PageCategoriesInUse()) AssignCategories(path, g_currentPage.categoryFlags.get());
  // A container's page is shown under its file name, so "/srv/site/docs.zip" gets the title
  // "docs.zip", with no description.
  if (flags & (kFileTypeArchive | kFileTypeAttachmentContainer)) {
    std::snprintf(g_currentPage.title.get(), kPageTitleSize, "%s", FileNameOfPath(path));
    if (g_currentPage.description) g_currentPage.description[0] = '\0';
  }
  if (g_currentPage.title[0] == '\0') std::snprintf(g_currentPage.title.get(), kPageTitleSize, "No title");

  char url[kUrlBufferSize];
  // BuildFileURL leaves the buffer alone when the path cannot become a URL.
  std::snprintf(url, sizeof url, "%s", g_currentBaseURL.c_str());
  BuildFileURL(url, path, g_currentBaseURL.c_str(), kEscapeUrl);

  if (g_config.VESKIMAGE && g_currentPage.imageUrl[0] != '\0') ResolveImageURL(path);
  // URL words come from the path as written, not from its escapes.
  char plainUrl[kUrlBufferSize];
  // Decoding works in place, so it is done on a copy. The page record below still needs the
  // escaped URL.
  std::snprintf(plainUrl, sizeof plainUrl, "%s", url);
  DecodeURLInPlace(plainUrl, std::strlen(plainUrl));
  IndexUrlWords(plainUrl);
  // Has to come before WritePageInfo, which stores the offset returned here as the link from the
  // fixed record to the page's texts.
  const int64_t offset = WritePageData(url, g_currentPage.title.get(), kPageTitleSize,
                                       g_currentPage.description ? g_currentPage.description.get() : "",
                                       g_currentPage.imageUrl, nullptr);
  // A date found in the document wins; the file's time is used only when there is none. It must be
  // settled before the record below is written.
  if (g_currentPage.date == 0) g_currentPage.date = fileTime;
  WritePageInfo(static_cast<uint64_t>(offset), g_currentPage.fileSize, &g_currentPage.date, g_currentPage.pageBoost,
                g_currentPage.categoryFlags.get(), ToInt(fileType));
  CountFileExtension(path);
  CountPage(false);

  FlushCgiWordmapAfterPage();
}

void* OfflineIndexThread(void*) {
  try {
    // Comes before the output folder is prepared, so a run with missing settings fails without
    // having touched earlier output.
    CheckRunSettings();
    LogMessage("Start indexing (offline mode)", kLogRunStartEnd);
    LogRunSettings();
    // Must precede the walk, which compares its paths with these patterns.
    NormalizeFilterPaths();
    PrepareOutputFolder();
    InitIndexDataTable();
    g_startPoint.done = false;
    g_startPoint.urlsVisited = 0;

    IndexStartPoints();

    // A walk that was stopped or reached a limit returns normally and also gets here; a failure
    // jumps past this to the handler below.
    WriteRunOutput();
    if (g_runStats.filesIndexed == 0) {
      // An empty result is a warning and not a failure: the run is still completed.
      LogFormat(kLogWarning, "No files found to index in %s", g_config.STARTDIR);
      LogMessage("Check that the path exists and that files satisfies configuration settings", kLogWarning);
    }
    CompleteIndexRun();
  } catch (const std::exception& e) {
    // The exception is turned into a failed run here, since nothing above this function on the
    // thread would catch it.
    FailIndexRun(e.what());
  }
  // Only now may a start command begin another run.
  EndRunThread();
  return nullptr;
}
