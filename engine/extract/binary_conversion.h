// Binary document conversion: one document file into indexable text.
//
// Word, PowerPoint, Excel, MP3 and torrent files are read by built-in
// readers that leave UTF-8 text in the primary scan file buffer; the other
// converted types go through a converter program that writes the converter
// output file, which the pipeline then reads as a page.
#pragma once

#include "engine/extract/file_types.h"

// True when text is ready (in the primary buffer or the output file, by
// ConverterWritesFile) or the type is accepted without conversion; *type may
// change to the type that was converted. On false PluginErrorText holds the
// reason, or is empty.
bool ConvertBinaryFile(const char* path, const char* outputPath, const char* displayName, FileType* type);

// False for Word, PowerPoint, Excel, MP3 and torrent (text in the primary
// buffer), true for every other type.
bool ConverterWritesFile(FileType type);

// Whether a ".desc" side file is looked for: binary by BINUSEDESC, types 4
// to 18 by their PLUGIN_DESCFILES switch, no other type.
bool IsDescFileEnabled(FileType type);
