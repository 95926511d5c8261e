/*
 * Turns file name extensions into type codes and type codes into flag words. Two sources answer
 * for an extension: the records in g_config, which the engine can change at run time, and the
 * constant table here. GetConfiguredFileType asks the records first and falls back to the table,
 * while GetExtensionImageURL knows the records only. Both sources are scanned from front to back
 * with the same case-blind comparison, so the position of an entry decides when an extension is
 * listed twice.
 */
#include "engine/core/file_types.h"

#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/core/text_util.h"

namespace {

// A short alias that keeps the table below readable. That table is positional: an entry added or
// dropped in the middle shifts the flags of every later code, so the row comments and the total of
// kFileTypeCount must stay in step.
constexpr uint16_t F = kFileTypeConverted;

}  // namespace

// clang-format off
const uint16_t FileTypeFlags[kFileTypeCount] = {
    0, 0, 0, 0,                                      // 0-3
    F, F, F, F, F, F, F, F, F, F, F, F, F, F,        // 4-17
    F | kFileTypeArchive,                            // 18 ZIP
    F,                                               // 19 media
    F | kFileTypeEmailStore,                         // 20 PST
    F | kFileTypeEmailStore,                         // 21 mbox
    F | kFileTypeEmailStore,                         // 22 DBX
    F | kFileTypeEmailStore,                         // 23 MSF
    F,                                               // 24 OpenDocument
    F | kFileTypeArchive,                            // 25 archive
    F | kFileTypeArchive,                            // 26 GZ
    F | kFileTypeEmailStore,                         // 27 MSG
    0, 0, 0, 0, 0,                                   // 28-32
    kFileTypeAttachmentContainer, kFileTypeAttachmentContainer,
    kFileTypeAttachmentContainer, kFileTypeAttachmentContainer,  // 33-36
    0, 0, 0, 0, 0,                                   // 37-41
};
// clang-format on

uint16_t FileTypeFlagsOf(int32_t code) { return IsFileTypeCode(code) ? FileTypeFlags[code] : 0; }

namespace {

// One row pairs a type with one extension list. A type may own several rows: HTML has kPages and
// kScripts, Text has kText and kSource, which lets the two lists take different places in the
// search order.
struct BuiltinExtensions {
  // The answer for any extension in the list.
  FileType type;
  // The scan has no length to go by and stops only at the null entry.
  const char* const* extensions;  // null-terminated
};

// Appends the null entry that ends the scan, so a list cannot be declared without it:
// VESK_EXTS(kXml, ".xml") becomes {".xml", nullptr}.
#define VESK_EXTS(name, ...) const char* const name[] = {__VA_ARGS__, nullptr};
// Entries carry their leading dot, and their case does not matter, so ".GID" in kBinary also
// matches ".gid". A repeat within one list, such as ".fla" in kMedia, changes nothing.
VESK_EXTS(kPages, ".html", ".htm", ".shtml", ".shtm", ".xhtml")
VESK_EXTS(kXml, ".xml")
VESK_EXTS(kScripts, ".php", ".php3", ".asp", ".aspx", ".cfm", ".pl", ".cgi")
VESK_EXTS(kText, ".txt", ".text", ".nfo", ".js", ".ini", ".dat")
VESK_EXTS(kOffice2007, ".docx", ".pptx", ".pptm", ".potx", ".ppsx", ".dotx", ".xlsx", ".xltx", ".xlsm", ".xltm")
VESK_EXTS(kDoc, ".doc", ".dot")
VESK_EXTS(kPdf, ".pdf")
VESK_EXTS(kPpt, ".ppt", ".pps", ".pot")
VESK_EXTS(kXls, ".xls", ".xlt")
VESK_EXTS(kWpd, ".wpd")
VESK_EXTS(kSwf, ".swf")
VESK_EXTS(kRtf, ".rtf")
VESK_EXTS(kDjvu, ".djvu")
VESK_EXTS(kImage, ".jpg", ".jpeg", ".jpe", ".gif", ".tiff", ".tif", ".png")
VESK_EXTS(kMp3, ".mp3")
VESK_EXTS(kDwf, ".dwf")
VESK_EXTS(kOpenDocument, ".odt", ".sxw", ".ods", ".odp")
VESK_EXTS(kTorrent, ".torrent")
VESK_EXTS(kMht, ".mht")
VESK_EXTS(kZip, ".zip")
VESK_EXTS(kArchive, ".zipx", ".tar", ".tar.gz", ".taz", ".tgz", ".rar", ".arj", ".dmg", ".iso", ".chm", ".bz2", ".lzo",
          ".7z")
VESK_EXTS(kGz, ".gz")
VESK_EXTS(kPst, ".pst", ".ost")
VESK_EXTS(kMsg, ".msg")
VESK_EXTS(kMbox, ".mbox", ".mbx", ".eml")
VESK_EXTS(kMsf, ".msf")
VESK_EXTS(kDbx, ".dbx")
VESK_EXTS(kPlist, ".plist")
VESK_EXTS(kMedia, ".avi", ".wmv", ".mpg", ".mpeg", ".rmv", ".rmvb", ".flv", ".mov", ".qt", ".wav", ".3fr", ".acr",
          ".afm", ".acfm", ".amfm", ".ai", ".ait", ".aiff", ".aif", ".aifc", ".ape", ".arw", ".asf", ".dib", ".btf",
          ".cos", ".dcp", ".dcr", ".divx", ".dng", ".fla", ".f4a", ".f4b", ".f4p", ".f4v", ".fla", ".flac", ".fpx",
          ".hdp", ".wdp", ".itc", ".m4ts", ".mts", ".m2t", ".m4a", ".m4b", ".m4p", ".m4v", ".mp4", ".mef", ".mie",
          ".miff", ".mif", ".mka", ".mkv", ".mks", ".mpc", ".ogg", ".psd", ".psb", ".psp", ".pspimage", ".ra", ".vob",
          ".xcf", ".bmp", ".3gp")
VESK_EXTS(kSource, ".cpp", ".c", ".h", ".pas", ".ddp", ".pl", ".manifest", ".w3c", ".java")
VESK_EXTS(kBinary, ".exe", ".dgn", ".bin", ".xlsb", ".sqlite", ".sqlite2", ".sqlite3", ".wma", ".jar", ".p7s", ".p7c",
          ".p7m", ".cat", ".chm", ".msi", ".pcx", ".dmp", ".mdmp", ".obj", ".vdat", ".cod", ".pdb", ".GID", ".pfx",
          ".pvk", ".sbr", ".vc9", ".db", ".pub", ".wmf", ".cab", ".plt", ".dxf", ".hlp")
#undef VESK_EXTS

// Searched in this order; the first match wins.
// clang-format off
const BuiltinExtensions kBuiltinTable[] = {
    {FileType::HTML, kPages},       {FileType::Xml, kXml},
    {FileType::HTML, kScripts},     {FileType::Text, kText},
    {FileType::Office2007, kOffice2007}, {FileType::Doc, kDoc},
    {FileType::Pdf, kPdf},          {FileType::Ppt, kPpt},
    {FileType::Xls, kXls},          {FileType::Wpd, kWpd},
    {FileType::Swf, kSwf},          {FileType::Rtf, kRtf},
    {FileType::Djvu, kDjvu},        {FileType::Image, kImage},
    {FileType::Mp3, kMp3},          {FileType::Dwf, kDwf},
    {FileType::OpenDocument, kOpenDocument}, {FileType::Torrent, kTorrent},
    {FileType::Mht, kMht},          {FileType::Zip, kZip},
    {FileType::Archive, kArchive},  {FileType::Gz, kGz},
    {FileType::Pst, kPst},          {FileType::Msg, kMsg},
    {FileType::Mbox, kMbox},        {FileType::Msf, kMsf},
    {FileType::Dbx, kDbx},          {FileType::Plist, kPlist},
    {FileType::Media, kMedia},      {FileType::Text, kSource},
    {FileType::Binary, kBinary},
};
// clang-format on

// Extensions compare ignoring ASCII case, independent of the locale.
bool EqualNoCaseAscii(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

// Returns a pointer into g_config itself, not a copy, so it must not be kept across a change of
// the extension table. Null means that no record has the extension.
const ExtensionRecord* FindExtensionRecord(const char* extension) {
  // The second bound keeps the scan within kMaxExtensions entries even when the count is larger.
  for (int i = 0; i < g_config.EXTENSIONS_COUNT && i < kMaxExtensions; ++i)
    if (EqualNoCaseAscii(g_config.EXTENSIONS[i].extension, extension)) return &g_config.EXTENSIONS[i];
  return nullptr;
}

}  // namespace

// Compares the whole string, with no prefix or suffix match: ".htmlx" is not ".html". A compound
// extension must be passed whole, because ".tar.gz" gives Archive but ".gz" alone gives Gz.
FileType GetFileTypeFromExtension(const char* extension) {
  if (!extension || !*extension) return FileType::Unknown;
  for (const auto& row : kBuiltinTable)
    for (const char* const* e = row.extensions; *e; ++e)
      if (EqualNoCaseAscii(*e, extension)) return row.type;
  return FileType::Unknown;
}

// A record that is found decides alone, even when its type is Unknown; the built-in table is asked
// only when there is no record.
FileType GetConfiguredFileType(const char* extension) {
  if (!extension) return FileType::Unknown;
  if (const ExtensionRecord* rec = FindExtensionRecord(extension)) return rec->fileType;
  return GetFileTypeFromExtension(extension);
}

void GetExtensionImageURL(const char* extension, char* field, size_t fieldSize) {
  // The size test must come before the arithmetic below, where fieldSize - 1 would wrap around for
  // 0.
  if (!extension || !field || fieldSize == 0) return;
  const ExtensionRecord* rec = FindExtensionRecord(extension);
  // Leaving field as it was lets a caller fill in a default before the call.
  if (!rec) return;
  size_t n = std::strlen(rec->imageUrl);
  // Keeps one byte for the terminator: "pdf.gif" in a field of 4 gives n = 3 and the text "pdf".
  if (n > fieldSize - 1) n = fieldSize - 1;
  std::memcpy(field, rec->imageUrl, n);
  field[n] = '\0';
}
