// The offline run: indexes folder trees on the run thread.
//
// The run walks STARTDIR, then each folder of ADDSTARTDIRS in list order
// (an entry naming a file is indexed as that one file). IndexFolder lists a
// folder in ascending byte order of its names, skips names beginning with
// '.', and walks every sub-folder completely before the next entry; symbolic
// links to folders are not entered, so a link loop cannot recurse. Every
// file goes through the per-file pipeline and, when indexed, gets the URL of
// the current base URL and its path below STARTDIR, a page-data line and a
// page record. STARTDIR is overwritten with the folder being walked.
//
// Failures: the skip signal from the pipeline refuses one file (logged as
// skipped, never ends the run); a RunFailure (or another std::exception)
// ends the run as "Indexing failed" with nothing written.
// The walk ends on the stop flag, the page limit (g_maxFilesReached) or the
// word limit (g_stopAddingWords); the start point's own page limit ends only
// that start point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/file_types.h"

// Longest folder or entry path the walk takes (the file layer's bound);
// longer ones are logged as "path name too long" and skipped.
size_t MaxWalkPathLength();

// Control thread, start command in offline mode: trims one trailing '/' of
// STARTDIR and OUTDIR and starts OfflineIndexThread.
void StartOfflineThread();
void* OfflineIndexThread(void* unused);

// Walks one folder and, depth first, every folder below it. Logs its own
// problems; the skip signal never leaves it, run failures pass through.
void IndexFolder(const char* folder);

// Indexes one file and writes its page. type is FileType::Unknown (the
// pipeline decides) or a type already known. Throws the skip signal when the
// pipeline refuses the file or gives it up; run failures of the pipeline
// pass through.
void IndexLocalFile(const char* path, FileType type);

// Every '\' becomes '/' in the page skip list (up to its first empty entry)
// and, with USECATS, in each category's patterns. Both runs call it once
// before InitIndexDataTable.
void NormalizeFilterPaths();

// The pipeline step IndexLocalFile calls: ProcessFile for a file on its own.
// Tests put their own in its place; answers the one it replaced.
using LocalFileProcessor = bool (*)(const char* path, int64_t* fileTime, FileType* type);
LocalFileProcessor SetLocalFileProcessor(LocalFileProcessor processor);
