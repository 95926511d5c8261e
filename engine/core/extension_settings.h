// Configured extensions and the converter section of the configuration file.
//
// The extension table (g_config.EXTENSIONS, at most kMaxExtensions records in
// file order) decides which files are indexed and which type they get; the
// disabled-extension list records what converter detection switched off.
//
// Converter section lines, one key each, LF-terminated when written:
//   #PLUGIN_DESCFILES:PDF|DOC|...   side files per type (15 words)
//   #PLUGIN_USEMETA:...             metadata per type (12 words)
//   #PLUGIN_USETECHNICAL:...        MP3, IMAGE, DWF
//   #PLUGIN_TEXTONLY:...            OFFICE
//   #PLUGIN_PDF_USEPASSWORD:1       followed by a line of the scrambled password
//   #PLUGIN_PDF_METHOD:n  #PLUGIN_PDF_HIGHLIGHT:n  #PLUGIN_IMG_MINFILESIZE:n
//   #PLUGIN_ZIP_EXTRACT:n
// Reading matches the words ignoring case, as substrings ("DOCX" sets DOC).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/core/file_types.h"
#include "engine/core/url_util.h"

inline constexpr int kMaxExtensions = 100;
inline constexpr int kMaxDisabledExtensions = 100;
inline constexpr int kExtensionLen = 256;
inline constexpr int kExtensionUrlLen = static_cast<int>(kMaxUrlLength);

// One configured extension.
struct ExtensionRecord {
  FileType fileType;                      // type files with this extension get
  char extension[kExtensionLen + 1];      // with its leading '.', as ".htm"
  char imageUrl[kExtensionUrlLen + 1];    // image given to pages of this extension
  uint8_t useThumbs;                      // look for a thumbnail of each file
  char thumbsPath[kExtensionUrlLen + 1];  // thumbnail folder, '/' separated
  char thumbsPrefix[kExtensionLen + 1];
  char thumbsPostfix[kExtensionLen + 1];
  char thumbsExt[kExtensionLen + 1];
};

// Per-type converter switches; a key uses the leading words of this order
// (PLUGIN_USEMETA the first 12, PLUGIN_USETECHNICAL only MP3/IMAGE/DWF, ...).
struct PluginTypeSwitches {
  uint8_t PDF, DOC, PPT, RTF, SWF, WPD, XLS, DJVU, IMAGE, MP3, DWF, OFFICE, BT, MHT, ZIP;
};

class ConfigLineSource;
class ConfigWriter;

// Empties every record (type Unknown, empty texts) and sets the count to 0.
void ClearExtensionTable();

// Appends a record with the extension and image URL (null: empty); answers
// its index, or -1 when the table already holds kMaxExtensions.
int AddExtension(const char* extension, const char* imageUrl);

// One flag per FileType 0..40: the type can be converted to text.
inline constexpr int kConverterTypeCount = 41;
extern uint8_t ConverterAvailable[kConverterTypeCount];

// Appends the extension to the disabled list and, for types 0..40, clears
// the type's converter-available flag.
void DisableExtension(const char* extension, FileType type);

// Parses one extension block line into a new record; a line that does not
// begin with a valid extension is ignored. Answers false only when the
// table is full (the line is then not added).
bool ParseExtensionLine(std::string_view line);

// Reads the lines after "#EXTENSIONS_START" up to "#EXTENSIONS_END"; stops
// without reading further once the table is full. Throws ConfigError
// "Invalid settings for file extensions" when the file ends inside.
void ReadExtensionBlock(ConfigLineSource& in);

// Writes the whole extension block, start and end lines included.
void SaveExtensionBlock(ConfigWriter& out);

// Handles one configuration line no other key took: the converter keys and
// their older names; anything else is ignored. Reads the password line that
// follows #PLUGIN_PDF_USEPASSWORD from in.
void LoadPluginSettings(ConfigLineSource& in, std::string_view line);

// Writes the converter section.
void SavePluginSettings(ConfigWriter& out);

// Reads one raw line of at most size - 1 bytes, its LF included, into
// buffer; null at the end of the file. For the reader of older files, whose
// value lines keep their line end. REQUIRES: size > 1.
char* ReadConfigLine(char* buffer, size_t size, FILE* file);
