// Binary document conversion: one document file into indexable text.
//
// Word, PowerPoint, Excel, MP3 and torrent files are read by built-in
// readers that leave UTF-8 text in the primary scan file buffer; the other
// converted types go through a converter program that writes the converter
// output file, which the pipeline then reads as a page.
#pragma once

#include "engine/core/file_types.h"

// True when text is ready (in the primary buffer or the output file, by
// ConverterWritesFile) or the type is accepted without conversion; *type may
// change to the type that was converted. On false PluginErrorText holds the
// reason, or is empty. The output file is removed before the conversion, so
// a file never yields text an earlier one left. HTML and text (0, 1) are
// indexed inside the call; when they cannot be read the skip signal is
// thrown.
bool ConvertBinaryFile(const char* path, const char* outputPath, const char* displayName, FileType* type);

// False for Word, PowerPoint, Excel, MP3 and torrent (text in the primary
// buffer), true for every other type.
bool ConverterWritesFile(FileType type);

// RTF, DjVu, DWF and MHT are accepted without any conversion: nothing writes
// text for them, so the pipeline indexes them by name.
bool ConversionLeavesNoText(FileType type);

// Whether a ".desc" side file is looked for: binary by BINUSEDESC, types 4
// to 18 by their PLUGIN_DESCFILES switch, no other type.
bool IsDescFileEnabled(FileType type);
