/*
 * Finds the picture shown for a document. FindThumbnail picks the configured extension record,
 * copies its fixed image or builds a thumbnail URL, and with checking on clears the field again
 * when the thumbnail is missing. The URL and path builders share ThumbnailFileName and FolderText,
 * so the file looked up on disk has the same name and folder rule as the URL shown. Both read
 * shared settings: g_currentBaseURL for local documents' URLs and STARTDIR for folders from the
 * site root.
 */
#include "engine/extract/thumbnails.h"

#include <cstdio>
#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/core/current_page.h"
#include "engine/index/index_data.h"

bool (*g_thumbnailUrlExists)(const char* url) = nullptr;

namespace {

// displayName must not be null; both builders test it first. In Report.PDF.pdf the last extension
// .pdf is first found at 6, ignoring case, so the base is Report. The search always finds
// something, as dot itself lies in base.
std::string ThumbnailFileName(const char* displayName, const char* prefix, const char* suffix,
                              const char* thumbExtension) {
  std::string base = FileNameOfPath(displayName);
  const char* dot = std::strrchr(base.c_str(), '.');
  if (dot != nullptr) {
    const char* first = FindNoCase(base.c_str(), dot);
    base.resize(static_cast<size_t>(first - base.c_str()));
  }
  const bool haveExtension = thumbExtension != nullptr && thumbExtension[0] != '\0';
  return std::string(prefix != nullptr ? prefix : "") + base + (suffix != nullptr ? suffix : "") +
         (haveExtension ? thumbExtension : ".jpg");
}

// The result is never empty and ends in '/', so callers may look at where[0]: null gives "./",
// "small" gives "small/".
std::string FolderText(const char* folder) {
  std::string text = folder != nullptr && folder[0] != '\0' ? folder : "./";
  if (text.back() != '/') text += '/';
  return text;
}

// A reference that cannot be resolved is joined on as it stands, so the caller still gets a URL.
std::string Resolve(const char* base, const std::string& reference) {
  char out[kUrlBufferSize];
  uint32_t capacity = kMaxUrlLength;
  if (ResolveURL(base, reference.c_str(), out, &capacity, 0) != kUrlOk) return std::string(base) + reference;
  return out;
}

// The usual extension of the types whose pictures are kept under it.
const char* UsualExtension(FileType type) {
  switch (type) {
    case FileType::Doc: return ".doc";
    case FileType::Pdf: return ".pdf";
    case FileType::Ppt: return ".ppt";
    case FileType::Xls: return ".xls";
    case FileType::Wpd: return ".wpd";
    case FileType::Swf: return ".swf";
    case FileType::Rtf: return ".rtf";
    case FileType::Djvu: return ".djvu";
    case FileType::Mp3: return ".mp3";
    case FileType::Dwf: return ".dwf";
    default: return nullptr;
  }
}

// field must hold kPageImageUrlSize bytes; longer text is cut. The "%s" format matters because
// URLs may carry percent signs of their own.
void CopyField(char* field, const char* text) { std::snprintf(field, kPageImageUrlSize, "%s", text); }

}  // namespace

std::string BuildThumbnailURL(const char* displayName, const char* folder, const char* prefix, const char* suffix,
                              const char* thumbExtension) {
  if (displayName == nullptr) return {};
  char base[kUrlBufferSize];
  if (HasKnownScheme(displayName)) {
    if (!BaseFolderOf(displayName, base, sizeof base, false)) base[0] = '\0';
  } else {
    std::snprintf(base, sizeof base, "%s", g_currentBaseURL.c_str());
    BuildFileURL(base, displayName, g_currentBaseURL.c_str(), kEscapeUrl);
    // Cut after its last slash, the document's URL becomes its folder: /site/docs/report.pdf
    // leaves /site/docs/.
    char* slash = std::strrchr(base, '/');
    if (slash != nullptr) slash[1] = '\0';
  }
  const std::string name = ThumbnailFileName(displayName, prefix, suffix, thumbExtension);
  const std::string where = FolderText(folder);
  std::string url;
  if (HasKnownScheme(where.c_str())) {
    url = Resolve(where.c_str(), name);
  } else if (where[0] == '/') {
    // A folder from the site root gives a URL without scheme or host, such as
    // /thumbs/tn_report.png.
    url = where + name;
  } else if (HasKnownScheme(base)) {
    url = Resolve(base, where + name);
  } else {
    url = base;
    if (url.empty() || url.back() != '/') url += '/';
    url += where + name;
  }
  char normal[kUrlBufferSize];
  uint32_t capacity = kUrlBufferSize;
  // A URL that cannot be normalised is kept as built; the length limit below applies either way.
  if (NormalizeURL(url.c_str(), normal, &capacity, 0) == kUrlOk) url = normal;
  if (url.size() > kMaxUrlLength) url.resize(kMaxUrlLength);
  return url;
}

bool BuildThumbnailPath(const char* displayName, std::string* path, const char* folder, const char* prefix,
                        const char* suffix, const char* thumbExtension) {
  const std::string where = FolderText(folder);
  if (displayName == nullptr || path == nullptr || HasKnownScheme(where.c_str())) return false;
  const std::string name = ThumbnailFileName(displayName, prefix, suffix, thumbExtension);
  std::string start;
  std::string rest;
  // The added dot makes /thumbs/ relative to STARTDIR, as ./thumbs/tn_report.png. Other folders
  // start from the document's own, which is displayName without its last name.
  if (where[0] == '/') {
    start = g_config.STARTDIR;
    rest = "." + where + name;
  } else {
    start.assign(displayName, static_cast<size_t>(FileNameOfPath(displayName) - displayName));
    rest = where + name;
  }
  ToBackslashes(start.data());
  ToBackslashes(rest.data());
  char joined[kJoinPathSize];
  if (JoinPathParts(joined, start.c_str(), rest.c_str()) == nullptr) return false;
  ToForwardSlashes(joined);
  *path = joined;
  return true;
}

void FindThumbnail(char* imageUrl, FileType type, const char* displayName, const char* extension) {
  if (imageUrl == nullptr || extension == nullptr || extension[0] == '\0') return;
  const char* lookup = extension;
  const int32_t code = ToInt(type);
  // A file handled as another type than its extension stands for takes the usual record: .rtfd
  // handled as Doc looks up .doc. Without a usual extension the file's own is kept.
  if (GetFileTypeFromExtension(extension) != type && code >= 4 && code <= 14 && UsualExtension(type) != nullptr) {
    lookup = UsualExtension(type);
  }
  const ExtensionRecord* record = nullptr;
  for (int32_t i = 0; i < g_config.EXTENSIONS_COUNT && i < kMaxExtensions; ++i) {
    if (CompareNoCase(g_config.EXTENSIONS[i].extension, lookup) == 0) {
      record = &g_config.EXTENSIONS[i];
      break;
    }
  }
  // Without a record imageUrl keeps what it held; it is not cleared.
  if (record == nullptr) return;
  if (!record->useThumbs) {
    CopyField(imageUrl, record->imageUrl);
    return;
  }
  const std::string url = BuildThumbnailURL(displayName, record->thumbsPath, record->thumbsPrefix,
                                            record->thumbsPostfix, record->thumbsExt);
  // Written before the checks, so the early returns below keep the URL and only a check that finds
  // nothing clears it.
  CopyField(imageUrl, url.c_str());
  if (!g_config.SCAN_CHECKTHUMBS) return;
  if (g_config.CURRENTMODE == 0) {
    std::string path;
    // A URL folder has no local path: the thumbnail is kept unchecked.
    if (!BuildThumbnailPath(displayName, &path, record->thumbsPath, record->thumbsPrefix, record->thumbsPostfix,
                            record->thumbsExt)) {
      return;
    }
    if (!g_fileApi.Exists(path.c_str())) {
      LogFormat(kLogSkipped, "Thumbnail not found: %s", path.c_str());
      imageUrl[0] = '\0';
    }
  } else if (g_thumbnailUrlExists != nullptr && !g_thumbnailUrlExists(url.c_str())) {
    LogFormat(kLogSkipped, "Thumbnail not found: %s", url.c_str());
    imageUrl[0] = '\0';
  }
}
