/*
 * Opens, renames, replaces, measures and copies files that other processes may be using. Helpers
 * that make a single attempt turn its outcome into an errno value, 0 for success, and the retry
 * loops above them decide on that value whether to pause and go on. The helpers ask g_hooks first,
 * so an injected failure takes the same path as a real one. Measuring and copying both start from
 * the retrying open and log their own failures.
 */
#include "engine/core/output_files.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/text_util.h"
#include "engine/core/logger.h"
#include "engine/core/skip_signal.h"
#include "engine/core/threads.h"

namespace {

constexpr int kMoreAttempts = 6;
constexpr uint32_t kRetryPauseMs = 83;
constexpr int kReplaceAttempts = 3;
constexpr uint32_t kReplacePauseMs = 500;
constexpr size_t kCopyBlock = 4096;

OutputFileHooks g_hooks;

void Pause(uint32_t ms) {
  if (g_hooks.sleep) {
    g_hooks.sleep(ms);
  } else {
    SleepMs(ms);
  }
}

FILE* OpenOnce(const char* path, uint32_t access, int* error) {
  if (g_hooks.openFailure) {
    int injected = g_hooks.openFailure(path);
    if (injected != 0) {
      *error = injected;
      return nullptr;
    }
  }
  // Cleared so that an older errno is not taken for this open's. If the open fails without setting
  // one, EIO is reported, so a null stream never comes with error 0.
  errno = 0;
  FILE* file = g_fileApi.Open(path, access);
  *error = file != nullptr ? 0 : (errno != 0 ? errno : EIO);
  return file;
}

int RenameOnce(const char* oldPath, const char* newPath) {
  if (g_hooks.rename) return g_hooks.rename(oldPath, newPath);
  return std::rename(oldPath, newPath) == 0 ? 0 : errno;
}

int ReleaseFinal(const char* finalPath) { return g_hooks.releaseFinal ? g_hooks.releaseFinal(finalPath) : 0; }

std::string OutputPath(const char* name) {
  return SlashPath(std::string(g_config.OUTDIR) + '/' + (name != nullptr ? name : ""));
}

}  // namespace

OutputFileHooks& TestOutputFileHooks() { return g_hooks; }

bool IsSharingViolation(int error) { return error == EBUSY || error == ETXTBSY || error == EAGAIN; }

bool IsMissingFileError(int error) { return error == ENOENT || error == ENOTDIR; }

bool IsAccessDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

FILE* OpenFileWithRetry(const char* path, uint32_t access, uint32_t /*sharing*/, void* /*security*/,
                        uint32_t /*creation*/, uint32_t /*attributes*/, void* /*templ*/, int* errorCode) {
  int error = 0;
  FILE* file = OpenOnce(path, access, &error);
  const int firstError = error;
  // Any other error ends the loop at once. A file that stays held is tried 7 times in all, with 6
  // pauses of 83 ms, about half a second.
  for (int attempt = 0; file == nullptr && IsSharingViolation(error) && attempt < kMoreAttempts; ++attempt) {
    Pause(kRetryPauseMs);
    file = OpenOnce(path, access, &error);
  }
  // This stays the first error even when a later attempt opened the file, so callers must judge by
  // the returned stream: EBUSY followed by success gives a valid stream and EBUSY.
  if (errorCode != nullptr) *errorCode = firstError;
  return file;
}

FILE* OpenFileWithRetry(const char* path, uint32_t access, int* errorCode) {
  // The arguments between access and errorCode have no effect, as the longer form leaves those
  // parameters unnamed.
  return OpenFileWithRetry(path, access, 0, nullptr, 3, 0x80, nullptr, errorCode);
}

void LogOpenFailure(const char* path, int error) {
  if (IsSharingViolation(error)) {
    LogFormat(kLogError, "Error: File has been locked by external application. Could not open file: %s", path);
  } else {
    LogFileError("Error: Could not open file: %s (Error: %s)", path, error, kLogError);
  }
}

bool RenameWithRetry(const char* oldPath, const char* newPath) {
  const std::string from = SlashPath(oldPath != nullptr ? oldPath : "");
  const std::string to = SlashPath(newPath != nullptr ? newPath : "");
  int error = RenameOnce(from.c_str(), to.c_str());
  for (int attempt = 0; error != 0 && IsSharingViolation(error) && attempt < kMoreAttempts; ++attempt) {
    Pause(kRetryPauseMs);
    error = RenameOnce(from.c_str(), to.c_str());
  }
  return error == 0;
}

bool ReplaceOutputFile(const char* temporaryName, const char* finalName) {
  const std::string temporaryPath = OutputPath(temporaryName);
  const std::string finalPath = OutputPath(finalName);

  int error = ReleaseFinal(finalPath.c_str());
  bool retried = false;
  // attempt numbers the waits. A file held for good is asked about 4 times, with 3 logged waits of
  // 500 ms between, and the fourth refusal gives up.
  for (int attempt = 1; IsSharingViolation(error); ++attempt) {
    if (attempt > kReplaceAttempts) {
      LogFormat(kLogError, "Failed to delete existing file %s (File is held open by another application)",
                finalPath.c_str());
      return false;
    }
    LogFormat(kLogError,
              "Failed to delete existing file %s (File may be held open by search engine - attempt %d of %d)",
              finalPath.c_str(), attempt, kReplaceAttempts);
    Pause(kReplacePauseMs);
    retried = true;
    error = ReleaseFinal(finalPath.c_str());
  }
  // A final file that does not exist is no obstacle: there is nothing to replace, and the rename
  // simply creates it.
  if (error != 0 && !IsMissingFileError(error)) {
    if (IsAccessDenied(error)) {
      LogFormat(kLogError, "Failed to delete existing file %s (File is read-only)", finalPath.c_str());
    } else {
      LogFileError("Failed to delete existing file %s (Error: %s)", finalPath.c_str(), error, kLogError);
    }
    return false;
  }

  if (!RenameWithRetry(temporaryPath.c_str(), finalPath.c_str())) {
    // The finished text goes out as it is: a '%' in a name is no format.
    char text[kMaxLogMessage];
    snprintf(text, sizeof text, "Failed to rename file from %s to %s", temporaryName != nullptr ? temporaryName : "",
             finalPath.c_str());
    LogMessage(text, kLogError);
    return false;
  }
  // Only waits for the final file count here; retries inside RenameWithRetry are not logged.
  if (retried) {
    LogFormat(kLogSummary, "Retry attempt was successful in overwriting existing file at %s", finalPath.c_str());
  }
  return true;
}

int64_t GetFileSizeChecked(const char* path) {
  int error = 0;
  FILE* file = OpenFileWithRetry(path, FileAccessRead, &error);
  if (file == nullptr) {
    LogOpenFailure(path, error);
    // SkipFile leaves by throwing, so the null stream does not reach GetSize.
    SkipFile(kSkipUnreadable);
  }
  const int64_t size = g_fileApi.GetSize(file);
  // Saved before Close, which may change errno.
  const int sizeError = errno;
  g_fileApi.Close(file);
  if (size < 0) {
    LogFileError("Error: Could not get file size: %s (Error: %s)", path, sizeError, kLogError);
    SkipFile(kSkipUnreadable);
  }
  return size;
}

bool CopyIntoDataFile(FILE* destination, const char* source) {
  int error = 0;
  FILE* in = OpenFileWithRetry(source, FileAccessRead, &error);
  if (in == nullptr) {
    LogFileError("Failed to create data file from %s (Error: %s)", source, error, kLogError);
    return false;
  }
  bool ok = destination != nullptr;
  char block[kCopyBlock];
  while (ok) {
    size_t count = 0;
    g_fileApi.Read(in, block, sizeof block, &count);
    // Checked before the count is used, so a block cut short by a read error is not appended.
    // Blocks appended earlier stay in the destination.
    if (std::ferror(in)) {
      ok = false;
      break;
    }
    if (count > 0) {
      if (std::fseek(destination, 0, SEEK_END) != 0 || !LockFile(destination)) {
        ok = false;
        break;
      }
      // Flushed before the lock goes, or the block could reach the file
      // after another writer's.
      const bool written = WriteBytes(destination, block, count) && std::fflush(destination) == 0;
      // Runs even when the write failed, so that the lock is not left behind.
      const bool unlocked = UnlockFile(destination);
      ok = written && unlocked;
    }
    // A short block means the end of the source: 10,000 bytes go out as 4,096, 4,096 and 1,808. A
    // source that is an exact multiple of the block size takes one more read, which returns 0
    // bytes.
    if (count < sizeof block) break;
  }
  // Closing the source may change errno, so the cause of a failed copy is kept first.
  const int copyError = errno;
  g_fileApi.Close(in);
  if (!ok) {
    LogFileError("Failed to create data file from %s (Error: %s)", source, copyError, kLogError);
    return false;
  }
  // Reached only after each block has been written and flushed. An empty source counts as copied
  // and is deleted too.
  RemoveFile(source);
  return true;
}
