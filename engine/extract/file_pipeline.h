// The per-file pipeline: one file, given by path, is admitted or refused,
// typed, read and indexed into g_currentPage and the run's index.
//
// ProcessFile answers true when the file was indexed (fully or by name) and
// false when the admission test refused it (SkipReason says why); every
// later failure sets SkipReason and throws the skip signal (skip_signal.h).
// The caller has reset g_currentPage and set its location, and writes the
// page's records afterwards; archive members are written by the archive
// handlers, which call ProcessFile recursively on the run thread.
//
// Display name: the name under which the file is logged and indexed (the
// path, the URL, or an archive's name, '#' and the member's path). Container
// type: the type of the archive the file came out of, Unknown (2) for none.
//
// Text files are read whole into the secondary scan buffer and copied into
// the primary one after their byte-order mark (UTF-16LE text is converted to
// UTF-8); a file must be smaller than MAXFILESIZE_LIMIT bytes. Run thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/file_types.h"
#include "engine/core/path_util.h"  // GetFileExtension

// date receives the file's modification time; type (in-out) a given type
// other than Unknown and Undetermined is used, otherwise the type found is
// stored. displayName and extensionName may be null (the path, and the
// display name, are used instead).
bool ProcessFile(const char* path, int64_t* date, FileType* type, const char* displayName, FileType containerType,
                 const char* extensionName);

// UTF-16LE text (inBytes bytes) into UTF-8 in out, within capacity bytes
// with the terminator; answers the length written. An invalid unit is
// dropped; the output ends early when it is full.
size_t Utf16ToUtf8(const char* in, size_t inBytes, char* out, size_t capacity);

// The index of the name's extension (or of an extension given as it is) in
// the configured extension table, ignoring case; 0 for a missing or unlisted
// extension allowed by SCAN_NOEXTENSION / SCAN_UNKNOWNEXTENSIONS; -1 when
// the file is not allowed (SkipReason 2; none for an empty name).
int FindConfiguredExtension(const char* name);

// True when the name matches the page skip list (SkipReason 1) or the
// robots exclusion table (SkipReason 13); the first match decides.
bool MatchSkipList(const char* name);

// True when the file may be indexed: no leading '_' (SKIPUNDERSCORE, reason
// 8; tested only for names with a folder), an allowed extension, no skip-list
// match. extensionName may be null; extension is GetFileExtension's result.
bool CheckFileAdmission(const char* displayName, const char* extensionName, const char* extension);

// The member part of an archive member's display name: the text after the
// last '#' (the whole name when none or nothing follows), and of that the
// text after its first ':'. Points into displayName.
const char* ArchiveMemberName(const char* displayName);

// Reads a text or HTML file (converterOutput: the converter's output file,
// which neither sets the file size nor is checked for duplicates) and
// indexes it as type. False with SkipReason set when it cannot be read, is
// too large, holds no text (17), is a duplicate or is filtered out.
bool ReadAndIndexFile(const char* path, const char* displayName, bool converterOutput, FileType type);

// The type a built-in converter's text is read as: MP3 and torrent pages as
// HTML, Word, PowerPoint and Excel text as their own type (plain text with
// the reader's metadata block after it).
FileType ConvertedTextReadAs(FileType converted);

// Indexes the text a built-in converter left in the primary scan buffer, read
// as readAs; fileType is the file's real type. False when the run reached
// MAXPAGES_LIMIT (the run is then stopped) or the page reader refused it.
bool IndexConvertedText(char* text, int64_t length, const char* displayName, FileType fileType, FileType readAs);
