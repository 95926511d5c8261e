/*
 * Replaces a set of index files in the output folder as one step that survives a stop at any
 * point. SwapIndexSet syncs the new files, takes the lock, records the renames in a journal,
 * carries them out and then removes the journal. CompletePendingSwap runs the same renames again
 * from a journal that was left behind. The order of the steps carries the guarantee: contents
 * reach the disk before the journal names them, and the journal is on disk before the first
 * rename.
 */
#include "engine/core/index_swap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/safe_files.h"

namespace {

std::string InOutput(const std::string& name) { return std::string(g_config.OUTDIR) + "/" + name; }

// Reports a completed step to the test hook when one is set, so that a test can act between any
// two steps.
void AfterStep(const std::string& step) {
  if (TestOutputFileHooks().afterSwapStep) TestOutputFileHooks().afterSwapStep(step.c_str());
}

// A folder is synced to make renames and removals in it durable; syncing the files alone does not
// cover their names. For a file, a link in the last part of the path is refused.
bool SyncPath(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// The swap lock, held exclusive for the life of the object.
class SwapLock {
 public:
  SwapLock() {
    // Never removed and never replaced: searches lock this very file. A link
    // planted at its name is refused.
    fd_ = open(InOutput(vesk::kSwapLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // Waits until the other holders let go. A signal only interrupts the wait, so it is tried
    // again; any other error leaves the object without the lock, which Held reports.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~SwapLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes the text under a temporary name and renames it, so the journal's own name appears only
// once the whole text has been written.
bool WriteJournal(const vesk::SwapPairs& pairs) {
  const std::string journal = InOutput(vesk::kSwapJournalFileName);
  const std::string temporary = journal + ".tmp";
  const std::string text = vesk::SwapJournalText(pairs);
  if (!WriteFileSafely(temporary, text, true)) return false;
  if (std::rename(temporary.c_str(), journal.c_str()) != 0) {
    // The unlink may overwrite errno, which the caller puts into its message.
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
  }
  // Makes the journal's name durable before any index file is renamed.
  return SyncPath(g_config.OUTDIR, true);
}

// Renames what is still pending; answers whether every pair is done.
bool RenamePairs(const vesk::SwapPairs& pairs) {
  bool ok = true;
  for (const auto& [temporary, final_name] : pairs) {
    // A missing temporary counts as already renamed, which makes the function repeatable: if a run
    // stopped after 2 of 5 pairs, the next one skips those 2 and renames the other 3.
    if (access(InOutput(temporary).c_str(), F_OK) != 0) continue;  // done before a stop
    if (!ReplaceOutputFile(temporary.c_str(), final_name.c_str())) {
      // Goes on with the other pairs; the false result makes the caller keep the journal.
      ok = false;
      continue;
    }
    AfterStep("renamed " + final_name);
  }
  return ok;
}

void FinishJournal(const std::string& journal, const std::string& text);

}  // namespace

bool SwapIndexSet(const vesk::SwapPairs& pairs) {
  // Done before the lock is taken, so that searches are not held up while the data is written out.
  for (const auto& pair : pairs) {
    if (!SyncPath(InOutput(pair.first), false)) {
      LogFormat(kLogError, "Could not write %s to disk (%s). The previous search files are kept.",
                InOutput(pair.first).c_str(), std::strerror(errno));
      return false;
    }
    AfterStep("synced " + pair.first);
  }
  // Held until the function returns, so journal, renames and clean-up fall under one lock.
  SwapLock lock;
  if (!lock.Held()) {
    LogFormat(kLogError, "Could not lock %s (%s). The previous search files are kept.",
              InOutput(vesk::kSwapLockFileName).c_str(), std::strerror(errno));
    return false;
  }
  if (!WriteJournal(pairs)) {
    LogFormat(kLogError, "Could not write %s (%s). The previous search files are kept.",
              InOutput(vesk::kSwapJournalFileName).c_str(), std::strerror(errno));
    return false;
  }
  AfterStep("journal written");
  if (!RenamePairs(pairs)) {
    // The journal stays: searches read the new set, the next run finishes it.
    LogMessage("Not every index file could be replaced; the next run finishes the replacement.", kLogError);
    return false;
  }
  // The renames must be durable before the journal goes; otherwise a crash could lose a rename
  // together with the record needed to repeat it.
  SyncPath(g_config.OUTDIR, true);
  unlink(InOutput(vesk::kSwapJournalFileName).c_str());
  // Makes the removal itself durable.
  SyncPath(g_config.OUTDIR, true);
  AfterStep("journal removed");
  return true;
}

// The journal is handled first, because the temporaries it names are the only copies of files not
// yet renamed.
void CompletePendingSwap(const std::vector<std::string>& staleTemporaries) {
  const std::string journal = InOutput(vesk::kSwapJournalFileName);
  std::string text;
  if (ReadFileSafely(journal, &text)) FinishJournal(journal, text);
  // A journal that could not be finished still needs its temporaries.
  if (access(journal.c_str(), F_OK) == 0) return;
  for (const std::string& name : staleTemporaries) unlink(InOutput(name).c_str());
}

namespace {

void FinishJournal(const std::string& journal, const std::string& text) {
  SwapLock lock;
  vesk::SwapPairs pairs;
  if (!vesk::ParseSwapJournal(text, &pairs)) {
    // Cut short while it was written: no rename had been made.
    unlink(journal.c_str());
    return;
  }
  LogFormat(kLogInfo, "Finishing the replacement of the index files an earlier run began in %s", g_config.OUTDIR);
  // The journal is removed only after every pair is done and the folder is synced; otherwise it
  // stays for another attempt.
  if (RenamePairs(pairs)) {
    SyncPath(g_config.OUTDIR, true);
    unlink(journal.c_str());
  }
}

}  // namespace
