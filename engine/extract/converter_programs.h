// Converter programs: which document types a built-in reader or an external
// converter can handle, their detection when the configuration loads, and
// one runner per converter.
//
// Converters live in the application folder's "plugins" folder (the program
// folder, or APPDATAPATH when that exists); the 64-bit engine looks for
// pdftotext_x64, odt2txt_x64, docxtract_x64, swf2html_x64 and exiftool. The
// WordPerfect converter wpd2text is taken from that folder, else from
// /usr/bin: the search path is never consulted. Each runner starts its
// program directly (converter_runner.h) with every path as one argument,
// waits for it (up to PLUGINTIMEOUTVALUE ms while PLUGINUSETIMEOUT is on)
// and turns its exit status into success or a reason in PluginErrorText.
// exiftool's and wpd2text's standard output becomes the output file. A
// runner writes PluginErrorText only when it fails and never empties it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/extension_settings.h"

// ConverterAvailable, one flag per FileType 0..40, lives with the extension
// settings (engine/core/extension_settings.h): DisableExtension clears it.

// The reason of the last converter or archive failure, empty when none. The
// dispatcher and the archive handlers empty it before each file; the callers
// quote it in their messages. Run thread only.
inline constexpr size_t kPluginErrorTextSize = 1024;
extern char PluginErrorText[kPluginErrorTextSize];

// The programs, filled by DetectPlugins. rtf is always empty.
struct ConverterPathSet {
  std::string pdf;
  std::string openDocument;
  std::string office;
  std::string exif;
  std::string swf;
  std::string wpd;
  std::string rtf;
  std::string djvu;
};
extern ConverterPathSet ConverterPaths;

// Looks for the converter programs, sets ConverterAvailable and disables the
// extensions of missing ones. Run once, right after the configuration file
// was read.
void DetectPlugins();

// True when an executable file of that name is in the plugins folder or in
// /usr/bin; false for a missing or empty name or one holding '/'.
bool IsCommandAvailable(const char* name);

// Each (input path, output path) -> true when the conversion succeeded.
bool RunPdfPlugin(const char* inputPath, const char* outputPath);
bool RunOpenDocumentPlugin(const char* inputPath, const char* outputPath);
bool RunOfficePlugin(const char* inputPath, const char* outputPath);
bool RunExifPlugin(const char* inputPath, const char* outputPath);
bool RunWpdPlugin(const char* inputPath, const char* outputPath);
bool RunSwfPlugin(const char* inputPath, const char* outputPath);
// unrtf --html, its page into the output file.
bool RunRtfPlugin(const char* inputPath, const char* outputPath);
// djvutxt, the text layer into the output file.
bool RunDjvuPlugin(const char* inputPath, const char* outputPath);
