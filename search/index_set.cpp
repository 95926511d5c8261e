/*
 * Opens a group of files under one shared lock and keeps their descriptors until Close() or the
 * next Open(). Open() reads the journal first, because its pairs decide which name each file is
 * opened by, and stores every success in files_ under the final name. Path() only looks in files_,
 * so its answers hold as long as those descriptors stay open.
 */
#include "search/index_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "layout/index_swap.h"

namespace {

// A file that cannot be opened reads as empty text. The size is tested before each append, so the
// text ends at no more than 65536 + 4096 = 69632 bytes.
std::string ReadSmallFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > 65536) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

void IndexSetFiles::Open(const std::string& folder, const std::vector<std::string>& names) {
  Close();
  const std::string base = folder + "/";
  // Folders of other platforms, or written before the lock existed, have no
  // lock file: their files are read as they are.
  const int lock = open((base + vesk::kSwapLockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lock >= 0) {
    while (flock(lock, LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  vesk::SwapPairs pending;
  // A journal that does not parse counts as none.
  if (!vesk::ParseSwapJournal(ReadSmallFile(base + vesk::kSwapJournalFileName), &pending)) pending.clear();
  for (const std::string& name : names) {
    int fd = -1;
    for (const auto& [temporary, final_name] : pending) {
      if (final_name != name) continue;
      fd = open((base + temporary).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      break;
    }
    // Also reached when the temporary file is already renamed: its open fails and the final name
    // is used.
    if (fd < 0) fd = open((base + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) files_.emplace_back(name, fd);
  }
  if (lock >= 0) close(lock);  // releases the shared lock
}

std::string IndexSetFiles::Path(const std::string& folder, const std::string& name) const {
  // Without /proc (a confined server) the files are read by name.
  static const bool have_proc = access("/proc/self/fd", X_OK) == 0;
  for (const auto& [final_name, fd] : files_) {
    if (!have_proc) break;
    if (final_name == name) return "/proc/self/fd/" + std::to_string(fd);
  }
  return folder + "/" + name;
}

void IndexSetFiles::Close() {
  for (const auto& file : files_) close(file.second);
  files_.clear();
}
