/*
 * Turns the state of a finished search into one line of text and appends it to a file.
 * WriteSearchLog takes the local time, has BuildSearchLogLine format the line, and opens the file
 * only when the line is not empty. An empty line means that the query was too long to log, and
 * that counts as success. When the file cannot be opened, the reason is printed into the result
 * page and 0 is returned.
 */
#include "search/search_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "search/vesk_search.h"

namespace {

// One search is one line: no byte of a logged text may end it.
void BlankControlBytes(std::string& text) {
  for (char& c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, pass the test
    // below 0x20 and be blanked, which would ruin UTF-8 text.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
}

// The default case returns scratch itself, so the caller's buffer must outlive the use of the
// result.
const char* OpenErrorText(int error, char* scratch, size_t size) {
  switch (error) {
    case ENOENT: return "No such file or directory. ";
    case EBADF: return "Bad file number. ";
    case EDEADLK: return "Resource deadlock. ";
    case ENOMEM: return "Not enough memory for operation. ";
    case EACCES: return "Permission denied. ";
    case EEXIST: return "File exists. ";
    case EXDEV: return "Cross device link. ";
    case EINVAL: return "Invalid argument. ";
    case EMFILE: return "Too many open files. ";
    case ENOSPC: return "No space left on device. ";
    case ELOOP: return "The path holds a symbolic link. ";
    default: std::snprintf(scratch, size, "Unknown file error: %d. ", error); return scratch;
  }
}

// Whether a folder on the way from the data folder to the log is a
// symbolic link (the log would be written wherever it points).
bool LinkInLogPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  size_t at = 0;
  // Only parts that end in a slash are tested: for "logs/a/x.log" these are logs and logs/a. The
  // last name is left to O_NOFOLLOW at the open. A part that lstat cannot read counts as no link,
  // and the open then reports the error.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', at)) {
    const std::string part = name.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    path += "/" + part;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

}  // namespace

std::string veskSearch::BuildSearchLogLine(const std::tm& when, long long matches, double seconds) {
  std::string query = Query;
  BlankControlBytes(query);
  if (strReplace("\"", "\"\"", query, false, kSearchLogQueryLimit) == 0) return std::string();

  // This changes the member itself, so Page stays 0 after the call.
  if (PageAbsent) Page = 0;
  char head[160];
  std::snprintf(head, sizeof head, "%d-%02d-%02d, %02d:%02d:%02d, ", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  std::string line = head;
  std::string client = ClientAddress;
  BlankControlBytes(client);
  line += client;
  line += ", \"";
  line += query;
  char part[200];
  std::snprintf(part, sizeof part, "\", Matches = %lld%s, PerPage = %lld, PageNum = %lld", matches,
                AllAny == 1 ? ", AND" : ", OR", static_cast<long long>(ResultsPerPage), static_cast<long long>(Page));
  line += part;

  // The tail is formatted ahead of the categories because its length decides how many names still
  // fit.
  char tail[120];
  std::snprintf(tail, sizeof tail, ", Time = %.3f, Rec = %d\r\n", seconds, RecommendedShown);

  if (UseCats == 0) {
    line += ", No cats";
  } else if (Categories.empty() || Categories.front() == -1) {
    line += ", \"Cat = All\"";
  } else {
    line += ", \"Cat = ";
    bool first = true;
    for (int c : Categories) {
      if (c < 0 || static_cast<size_t>(c) >= CatNames.size()) continue;
      std::string name = CatNames[c];
      BlankControlBytes(name);
      // A name that cannot be doubled within the line could not be read back.
      if (strReplace("\"", "\"\"", name, false, kSearchLogLineMax + 1) == 0) continue;
      // The piece counts the "; " before each name but the first; the 1 added below is the closing
      // quote. With 2200 bytes so far, a 25-byte tail and a 100-byte name, 2200 + 102 + 1 + 25 =
      // 2328 fits within 2340. The next such name does not, and the list ends there even if a
      // later name is shorter.
      const size_t piece = (first ? 0 : 2) + name.size();
      if (line.size() + piece + 1 + std::string_view(tail).size() > kSearchLogLineMax) break;
      if (!first) line += "; ";
      line += name;
      first = false;
    }
    line += '"';
  }
  line += tail;
  return line;
}

int veskSearch::WriteSearchLog(long long matches, double seconds) {
  if (Logging != 1) return 1;
  std::time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  const std::string line = BuildSearchLogLine(when, matches, seconds);
  if (line.empty()) return 1;

  const std::string path = DataFolder + "/" + LogFileName;
  FILE* f = nullptr;
  // Preset for the case where a linked folder skips the open, so the message still names the
  // symbolic link.
  int error = ELOOP;
  if (!LinkInLogPath(DataFolder, LogFileName)) {
    // Appended to, never through a link planted at the log's name.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // errno is saved after each step because later calls, such as close, may overwrite it.
    error = errno;
    if (fd >= 0) {
      f = fdopen(fd, "ab");
      error = errno;
      // The stream takes over the descriptor only when fdopen succeeds, so a failure has to close
      // it here.
      if (f == nullptr) close(fd);
    }
  }
  if (f == nullptr) {
    char scratch[64];
    if (OutputMode == 1) PrintStr("<vesk:error>");
    PrintStr(OpenErrorText(error, scratch, sizeof scratch));
    PrintStr("Log filename and path not found (");
    PrintStr(LogFileName.c_str());
    PrintStr("). Check that you specified the correct log filename in your Indexer settings.<br />");
    if (OutputMode == 1) PrintStr("</vesk:error>\n");
    return 0;
  }
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
  return 1;
}
