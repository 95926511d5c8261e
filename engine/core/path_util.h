// Path-string operations; none touches the file system.
//
// FileNameOfPath and SplitPath accept '/' (FileNameOfPath also '\' and ':')
// as separators. JoinPathParts works in the backslash form: its separator is
// '\', a drive is a letter and ':', a network root is "\\" and a server.
// Callers holding '/' paths turn them into '\' first (ToBackslashes); the
// file layer turns them back when a path is opened.
#pragma once

#include <cstddef>
#include <string>

// Size of the JoinPathParts result buffer, terminator included.
constexpr size_t kJoinPathSize = 1024;

// The last name of the path: just after the last separator ('/', '\', ':')
// that is followed by something other than the end or another slash; the
// start when there is none. A trailing slash stays with the name ("a/sub/"
// gives "sub/"); a path of separators only is returned whole.
const char* FileNameOfPath(const char* path);
char* FileNameOfPath(char* path);
// The last '.' after the last blank and the last '\'; the end of the path when
// there is none, the path itself when it is missing or empty.
const char* ExtensionOfPath(const char* path);
char* ExtensionOfPath(char* path);
// Joins folder and name into their canonical backslash form in out
// (kJoinPathSize bytes). Answers out, or null (out emptied) on failure.
char* JoinPathParts(char* out, const char* folder, const char* name);
// Writes "folder/name.extension" into out (capacity bytes, cut to fit). The
// drive is ignored.
void MakePath(char* out, size_t capacity, const char* drive, const char* folder, const char* name,
              const char* extension);
// Splits the path into its folder (dirname: "." when there is none), its base
// name (extension included) and the base name's extension from its last '.'
// (empty when none). Each output may be null; the drive is never filled.
void SplitPath(const char* path, std::string* drive, std::string* folder, std::string* name, std::string* extension);

// The extension of a path or URL from its last '.' ('.' included), looking
// only before the first '?'; empty when there is none or a '/', '\' or '#'
// follows the last '.'. Mode 1 also cuts it at its first ';', '=' or ','.
// Mode 2 reads a file name, not a URL: a '?' in it is an ordinary character.
// ".gz" after "tar" gives ".tar.gz" when five characters precede its '.'.
std::string GetFileExtension(const char* name, int mode);
