// Binary files and ".desc" side files: files that cannot be read as text
// are indexed by their file name, and by the title, description and META
// fields of a side file named like them with ".desc" appended.
#pragma once

#include <string>

#include "engine/core/file_types.h"

// Reads the side file at path as the head of a page and indexes its
// keywords, title and description. False when it cannot be read (the
// reason set); the page stays as it was.
bool IndexDescFile(const char* path);

// Indexes a binary file by its name (the member name after the last '#' for
// an archive member) and its side file when BINUSEDESC is on; takes the
// extension's image URL and the file's size. sideFileName is the work string
// for the side file's name. Throws the skip signal (reason 11) when the file
// cannot be opened; answers true otherwise.
bool IndexBinaryFile(const char* displayName, const char* path, std::string& sideFileName, const char* extension,
                     FileType type);
