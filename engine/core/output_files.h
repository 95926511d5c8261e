// File operations that retry while another process holds a file.
//
// The search program may hold an index file open while the engine replaces
// it, and another program may hold a file the engine wants to read. The
// failures are judged by meaning (errno on Linux):
//   sharing or lock violation  EBUSY, ETXTBSY, EAGAIN
//   missing file               ENOENT, ENOTDIR
//   denied access              EACCES, EPERM, EROFS
// OpenFileWithRetry and RenameWithRetry try up to 6 more times, 83 ms apart,
// after a sharing violation. ReplaceOutputFile replaces a final file of the
// output folder by its temporary twin with one rename(), so readers see the
// old file or the new one and a missing temporary file keeps the old one;
// before that it asks whether the final file may be replaced and, while it is
// held, waits and logs as a deletion on a locking system would. Linux never
// holds a file against replacement, so those paths are reached only through
// OutputFileHooks. Nothing here ends a run: failures are logged and answered
// as false (GetFileSizeChecked throws the skip signal).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// Test seam for the failures Linux does not produce. An empty member means
// the real operation. Set by tests only, never while a run is active.
struct OutputFileHooks {
  // Consulted before each open: an errno value fails the open with it, 0 opens.
  std::function<int(const char* path)> openFailure;
  // Whether the final file may be replaced: 0, or an errno value.
  std::function<int(const char* finalPath)> releaseFinal;
  // rename(): 0, or an errno value.
  std::function<int(const char* oldPath, const char* newPath)> rename;
  std::function<void(uint32_t milliseconds)> sleep;
  // Called after each step of an index-set swap ("synced <name>", "journal
  // written", "renamed <name>", "journal removed"); a test may end the
  // process there.
  std::function<void(const char* step)> afterSwapStep;
};
OutputFileHooks& TestOutputFileHooks();

bool IsSharingViolation(int error);
bool IsMissingFileError(int error);
bool IsAccessDenied(int error);

// Opens through FileApi::Open (only path and access count). errorCode, when
// given, receives the errno of the first failure, 0 when the first attempt
// opened the file.
FILE* OpenFileWithRetry(const char* path, uint32_t access, uint32_t sharing, void* security, uint32_t creation,
                        uint32_t attributes, void* templ, int* errorCode);
// The same with the arguments FileApi ignores left out.
FILE* OpenFileWithRetry(const char* path, uint32_t access, int* errorCode);

// Logs why path could not be opened (type 8): the locked-file message for a
// sharing violation, else "Error: Could not open file: %s (Error: %s)".
void LogOpenFailure(const char* path, int error);

bool RenameWithRetry(const char* oldPath, const char* newPath);

// Both names relative to OUTDIR. A failed replacement leaves the temporary
// file under its name and the final file as it was.
bool ReplaceOutputFile(const char* temporaryName, const char* finalName);

// Size of a file that is to be indexed; logs and throws the skip signal with
// SkipReason 11 when it cannot be opened or measured.
int64_t GetFileSizeChecked(const char* path);

// Appends the whole source file to destination, 4,096 bytes at a time, each
// block under an exclusive lock, then deletes the source. False, with the
// source kept, when it cannot be opened or a read, lock or write fails.
bool CopyIntoDataFile(FILE* destination, const char* source);
