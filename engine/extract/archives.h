// Archives: every member of a ZIP, GZ or TAR archive becomes a page of its
// own, named by the archive's name, '#' and the member's path. Members are
// unpacked one at a time into temporary files of the output folder
// ("vesk_zip" N suffix, N = 0..15 per nesting level) and handed to
// ProcessFile; the handlers write the members' page records themselves.
#pragma once

#include <cstddef>

#include "engine/core/file_types.h"

// The first of OUTDIR "/vesk_zip" N suffix (N = 0..15, cut to capacity) that
// does not exist, into destination; *level (when given) receives N. False
// when all sixteen exist.
bool MakeZipTempName(char* destination, size_t capacity, const char* suffix, int* level);

// Each false only for a failure of the archive itself (reason in
// PluginErrorText); skipped members do not fail the archive. The temporary
// member file is removed before returning.
bool ProcessZipFile(const char* archiveName, const char* zipPath, const char* memberFile, FileType containerType);
bool ProcessGzFile(const char* gzPath, const char* archiveName, const char* memberFile, FileType containerType,
                   const char* extensionName);
bool ProcessTarGzFile(const char* archivePath, const char* archiveName, const char* memberFile, FileType containerType);
