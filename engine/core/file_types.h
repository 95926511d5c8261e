// File type codes, their per-type flags and the extension look-ups.
//
// A FileType is a signed 32-bit code 0..41; it is stored as such in the
// configuration (FILETYPE:n), in the page record and in the spider's
// Content-Type mapping, so the numeric values are fixed. Codes 28-30, 32-37
// and 41 have no name: they are reserved.
//
// Look-ups compare extensions (with their leading '.') without regard to
// ASCII case. The built-in table is searched in its fixed order, so a later
// duplicate of an extension never matches (".pl" is a page, ".chm" an
// archive). Configured extension records take precedence over it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FileType : int32_t {
  HTML = 0,
  Text = 1,
  Unknown = 2,
  Binary = 3,
  Doc = 4,
  Pdf = 5,
  Ppt = 6,
  Xls = 7,
  Wpd = 8,
  Swf = 9,
  Rtf = 10,
  Djvu = 11,
  Image = 12,
  Mp3 = 13,
  Dwf = 14,
  Office2007 = 15,
  Torrent = 16,
  Mht = 17,
  Zip = 18,
  Media = 19,
  Pst = 20,
  Mbox = 21,
  Dbx = 22,
  Msf = 23,
  OpenDocument = 24,
  Archive = 25,
  Gz = 26,
  Msg = 27,
  BinaryNameOnly = 31,
  Undetermined = 38,
  Plist = 39,
  Xml = 40,
};

// Number of codes, reserved ones included (0..41).
inline constexpr int kFileTypeCount = 42;

constexpr int32_t ToInt(FileType t) { return static_cast<int32_t>(t); }

// True when code names a slot of the type table (0..41).
constexpr bool IsFileTypeCode(int64_t code) { return code >= 0 && code < kFileTypeCount; }

// Bits of FileTypeFlags.
inline constexpr uint16_t kFileTypeConverted = 4;             // goes through the converters, never read as text
inline constexpr uint16_t kFileTypeArchive = 8;               // members are pages of their own
inline constexpr uint16_t kFileTypeEmailStore = 16;           // no page record for the store itself
inline constexpr uint16_t kFileTypeAttachmentContainer = 32;  // members are e-mail attachments

// One word of flags per code 0..41.
extern const uint16_t FileTypeFlags[kFileTypeCount];

// Flags of a code; 0 for a code outside 0..41.
uint16_t FileTypeFlagsOf(int32_t code);

// Type of an extension (".htm") by the built-in table; null, empty or
// unlisted gives FileType::Unknown.
FileType GetFileTypeFromExtension(const char* extension);

// Type of an extension by the configured extension records (g_config), else
// by the built-in table; null gives FileType::Unknown.
FileType GetConfiguredFileType(const char* extension);

// When a configured record has the extension, copies its image URL into
// field (cut to fieldSize - 1 bytes, zero-terminated); otherwise leaves field
// unchanged. REQUIRES: fieldSize > 0.
void GetExtensionImageURL(const char* extension, char* field, size_t fieldSize);
