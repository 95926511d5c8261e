// Creating and reading files in folders that others can write to (the
// output folder a web server serves, the temp folder): a file is created
// new with O_CREAT|O_EXCL|O_NOFOLLOW after a stale name is removed, so a
// planted symbolic link or a file of another user is never written through,
// and read with O_NOFOLLOW. Failures leave errno set.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// A new file at path (a stale file or link of that name is removed first);
// -1 on failure.
int CreateFileSafely(const std::string& path, mode_t mode = 0644, bool readToo = false);
// The same as a stream opened for writing ("w" modes; "w+" also reads);
// null on failure.
FILE* CreateStreamSafely(const std::string& path, const char* mode);
// The end of an output written to `temporary` (made by CreateStreamSafely
// beside target): flushes, syncs and closes the stream, then renames the
// file over target, so readers see the old file or the whole new one. False,
// with target unchanged and the temporary removed, on failure (errno kept).
// A set of files that belong together is installed by SwapIndexSet instead.
bool FinishFileSafely(FILE* stream, const std::string& temporary, const std::string& target);
// Writes text to a new file at path, synced to disk when `sync`; on failure
// nothing is left at path.
bool WriteFileSafely(const std::string& path, const std::string& text, bool sync);
// The whole file, not through a link; false when it cannot be read.
bool ReadFileSafely(const std::string& path, std::string* text);
// Copies source into a new temporary next to target, then renames it over
// target: readers and running programs see the old file or the whole new
// one, never a truncated one. `mode` is the new file's mode. False, with
// target unchanged and no temporary left, on failure (errno kept).
bool CopyFileReplacing(const std::string& source, const std::string& target, mode_t mode);
