/*
 * Turns the headers of an accepted answer into a file type, a code page and a proposed file name.
 * ClassifyDownload reads the disposition name first, since that name can rescue a Content-Type
 * that would otherwise be refused, and then looks the Content-Type up in the tables below. A
 * definite type stands; a vague or missing one is settled by the extension of the disposition name
 * or, without one, of the URL. A failure returns early with ok still false and a text in failure.
 * The functions keep no state, but the extension and skip checks depend on the loaded
 * configuration.
 */
#include "engine/crawl/download_typing.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/charset_table.h"
#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/crawl/http_session.h"
#include "engine/extract/file_pipeline.h"

namespace {

// A marker in the tables, not a final type: ClassifyDownload fails the answer when no disposition
// name came with it, and otherwise replaces the marker with the type of that name's extension.
constexpr int32_t kDecideByName = 30;
constexpr size_t kMaxContentType = 99;
constexpr size_t kMaxNameLen = 255;

// One row of a lookup table. The last row of each table must have a null subtype: it ends the
// search in LookUp and its type is the table's default.
struct SubtypeRow {
  const char* subtype;  // null: any other (or none)
  int32_t type;
};

// Compared before kApplication, whose default row would otherwise give these subtypes the vague
// type 2. Each of them yields type 15.
constexpr const char* kOfficeOpenXml[] = {
    "vnd.openxmlformats-officedocument.wordprocessingml.document",
    "vnd.openxmlformats-officedocument.wordprocessingml.template",
    "vnd.openxmlformats-officedocument.presentationml.template",
    "vnd.openxmlformats-officedocument.presentationml.slideshow",
    "vnd.openxmlformats-officedocument.presentationml.presentation",
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "vnd.openxmlformats-officedocument.spreadsheetml.template",
    "vnd.openxmlformats-officedocument.presentationml.slide",
    "vnd.ms-word.document.macroEnabled.12",
    "vnd.ms-word.template.macroEnabled.12",
    "vnd.ms-powerpoint.template.macroEnabled.12",
    "vnd.ms-powerpoint.addin.macroEnabled.12",
    "vnd.ms-powerpoint.slideshow.macroEnabled.12",
    "vnd.ms-powerpoint.presentation.macroEnabled.12",
    "vnd.ms-excel.addin.macroEnabled.12",
    "vnd.ms-excel.sheet.binary.macroEnabled.12",
    "vnd.ms-excel.sheet.macroEnabled.12",
    "vnd.ms-excel.template.macroEnabled.12",
};

// The default 2 sends a subtype such as text/css on to the extension check, while text/html gives
// 0, which is definite whatever the URL ends in.
constexpr SubtypeRow kText[] = {{"html", 0},      {"xml", 40}, {"plain", 1}, {"rtf", 10},
                                {"richtext", 10}, {"mht", 17}, {nullptr, 2}};
// clang-format off
constexpr SubtypeRow kApplication[] = {
    {"xml", 40}, {"pdf", 5}, {"x-pdf", 5}, {"msword", 4}, {"mspowerpoint", 6}, {"vnd.ms-powerpoint", 6},
    {"ms-powerpoint", 6}, {"vnd.ms-excel", 7}, {"x-msexcel", 7}, {"ms-excel", 7}, {"vnd.wordperfect", 8},
    {"wordperfect5.1", 8}, {"x-director", 9}, {"x-shockwave-flash", 9}, {"rtf", 10}, {"x-bittorrent", 16},
    {"vnd.oasis.opendocument.text", 24}, {"zip", 18}, {"x-zip-compressed", 18}, {"gzip", 26},
    {"x-tar", 25}, {"x-msdownload", 3}, {"base64", kDecideByName}, {"macbinhex40", kDecideByName},
    {"x-compressed", kDecideByName}, {"x-gzip-compressed", kDecideByName}, {"java", kDecideByName},
    {nullptr, 2}};
constexpr SubtypeRow kImage[] = {{"jpeg", 12}, {"gif", 12}, {"png", 12}, {"x-png", 12},
                                 {"tiff", 12}, {"vnd.djvu", 11}, {nullptr, 2}};
// Unlike the other tables, the default is kDecideByName, so audio/ogg without a disposition name
// is refused rather than typed by its URL.
constexpr SubtypeRow kAudio[] = {{"mpeg", 13}, {"mpeg3", 13}, {"mp3", 13}, {nullptr, kDecideByName}};
// clang-format on

int32_t LookUp(const SubtypeRow* rows, const std::string& subtype) {
  // An empty subtype equals no row and so ends at the default row.
  for (; rows->subtype != nullptr; ++rows) {
    if (CompareNoCase(rows->subtype, subtype.c_str()) == 0) return rows->type;
  }
  return rows->type;
}

bool Is(const std::string& token, const char* word) { return CompareNoCase(token.c_str(), word) == 0; }

}  // namespace

bool SessionHeaders::ContentType(char* buffer, size_t* size) { return session_.GetContentType(buffer, size); }

bool SessionHeaders::ContentDisposition(char* buffer, size_t* size) {
  return session_.GetContentDisposition(buffer, size);
}

// The search is case-sensitive, and "filename=" does not match inside "filename*=", so the plain
// form wins wherever it stands in the value.
std::string DispositionFileName(const char* value) {
  if (value == nullptr) return {};
  std::string name;
  if (const char* at = std::strstr(value, "filename=")) {
    at += std::strlen("filename=");
    // Skips an opening quote, and the next line stops at the closing one: filename="a b.html"
    // gives a b.html, with its inner space kept.
    at += std::strspn(at, ";\"\n\r");
    name.assign(at, std::strcspn(at, ";\"\n\r"));
  } else if (const char* ext = std::strstr(value, "filename*=")) {
    ext += std::strlen("filename*=");
    // The name starts behind the last apostrophe, so UTF-8''notes.doc gives notes.doc. Without an
    // apostrophe there is no name.
    const char* quote = std::strrchr(ext, '\'');
    if (quote == nullptr) return {};
    name = quote + 1;
  } else {
    return {};
  }
  // Trailing white space and spaces go; the first character always stays.
  size_t end = name.size();
  while (end > 1 && std::isspace(static_cast<unsigned char>(name[end - 1]))) --end;
  name.resize(end);
  // The loop above stops at one character, so a name made only of white space is emptied here.
  if (name.size() == 1 && std::isspace(static_cast<unsigned char>(name[0]))) name.clear();
  // A name that is too long is dropped, not shortened: 256 characters give an empty result, and
  // typing goes on as if no name had been sent.
  if (name.empty() || name.size() > kMaxNameLen) return {};
  return name;
}

// Only the first two tokens count: "text/html; charset=utf-8" splits into text and html, and the
// charset is left to the caller. Case is ignored in every comparison.
int32_t ContentTypeToFileType(const char* contentType) {
  if (contentType == nullptr) return 2;
  std::vector<std::string> tokens;
  std::string_view rest(contentType);
  while (!rest.empty() && tokens.size() < 2) {
    const size_t start = rest.find_first_not_of(" /;\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = rest.find_first_of(" /;\n");
    tokens.emplace_back(rest.substr(0, end));
    // Without a further separator the token reached the end of the value, so the whole rest is
    // consumed and the loop ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (tokens.empty()) return 2;
  const std::string& main = tokens[0];
  const std::string subtype = tokens.size() > 1 ? tokens[1] : std::string();
  const bool none = subtype.empty();
  if (Is(main, "text")) return LookUp(kText, subtype);
  if (Is(main, "application")) {
    for (const char* office : kOfficeOpenXml) {
      if (CompareNoCase(office, subtype.c_str()) == 0) return 15;
    }
    return LookUp(kApplication, subtype);
  }
  // A bare "image" is taken as an image, but an unlisted subtype such as svg+xml gives 2 and
  // leaves the choice to the extension.
  if (Is(main, "image")) return none ? 12 : LookUp(kImage, subtype);
  if (Is(main, "audio")) return LookUp(kAudio, subtype);
  if (Is(main, "drawing") || Is(main, "model")) {
    if (none) return kDecideByName;
    if ((Is(main, "drawing") && Is(subtype, "x-dwf")) || (Is(main, "model") && Is(subtype, "vnd.dwf"))) return 14;
    return 2;
  }
  if (Is(main, "message")) {
    if (none) return kDecideByName;
    return Is(subtype, "rfc822") ? 21 : 2;
  }
  if (Is(main, "video")) return kDecideByName;
  return 2;
}

// The steps depend on their order: the type check needs to know whether a name exists, and the
// name must pass the configuration before its extension is used.
DownloadTyping ClassifyDownload(DownloadHeaders& headers, const char* url) {
  DownloadTyping out;
  out.url = url != nullptr ? url : "";
  const std::string u = out.url;

  // 1. The proposed file name.
  char disposition[HttpSession::kMaxDisposition + 1];
  // The size passed in counts the terminator. It is set again before the second getter because a
  // getter may change it.
  size_t size = sizeof disposition;
  if (headers.ContentDisposition(disposition, &size)) out.dispositionName = DispositionFileName(disposition);
  const bool named = !out.dispositionName.empty();

  // 2. The Content-Type.
  char contentType[kMaxContentType + 1];
  size = sizeof contentType;
  // Without a Content-Type header this 2 stays, so the extension decides and the code page remains
  // 0.
  int32_t type = 2;
  if (headers.ContentType(contentType, &size)) {
    type = ContentTypeToFileType(contentType);
    if (type == kDecideByName && !named) {
      out.failure = u + " (Unsupported Content-type)";
      return out;
    }
    out.codePage = CharsetToCodePage(contentType);
  }

  // 3. A file name the configuration refuses.
  if (named &&
      (FindConfiguredExtension(out.dispositionName.c_str()) == -1 || MatchSkipList(out.dispositionName.c_str()))) {
    // This refusal applies even when the Content-Type is definite: a text/html answer with a
    // blocked name fails too.
    LogSkippedFile(out.dispositionName.c_str());
    out.failure = u + " (Content-Disposition filename blocked by config)";
    return out;
  }

  // 4. Typing by the name's or the URL's extension, its tail cut at the first
  // ';', '=' or ',' (on a copy: the queue's node stays as it was).
  if (type == 2 || type == kDecideByName || type == ToInt(FileType::Undetermined)) {
    // A reference, so the cut below changes the result itself. With a disposition name present,
    // the URL is left uncut.
    std::string& name = named ? out.dispositionName : out.url;
    if (name.find('?') == std::string::npos) {
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos && name.find_first_of("/\\#", dot) == std::string::npos) {
        const size_t cut = name.find_first_of(";=,", dot);
        if (cut != std::string::npos) name.resize(cut);
      }
    }
    type = ToInt(GetConfiguredFileType(GetFileExtension(name.c_str(), 1).c_str()));
  }
  out.type = static_cast<FileType>(type);
  out.ok = true;
  return out;
}
