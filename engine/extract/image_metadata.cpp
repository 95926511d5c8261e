/*
 * Turns a metadata listing, one key and value to a line, into a short HTML page written over the
 * same text. ParseExifOutput hands the listing to the reader for media files or the one for
 * images, which pick values through GetExifValue, often trying several keys in order of
 * preference, and gather them in an ExifValues. Title, description and keywords then go unescaped
 * to g_currentPage and, escaped, with author and body into the page. The page is held to
 * MAXFILESIZE_LIMIT by leaving out whole elements.
 */
#include "engine/extract/image_metadata.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/logger.h"

namespace {

constexpr size_t kTitleMax = 511;
constexpr size_t kAuthorCut = 511;
constexpr size_t kKeywordsMax = 19999;
// One less than kKeywordsMax, for the space between the two parts: 19,998 + 1 = 19,999.
constexpr size_t kKeywordsJoinedMax = 19998;
constexpr int kBodySizeMax = 99999;

// The working values, copied out of the text before the page replaces it.
struct ExifValues {
  std::string title;
  std::string author;
  std::string description;
  std::string keywords;
  // Already HTML: its text values are escaped as they are added, so it must not be escaped again.
  // The other fields hold raw text.
  std::string body;
};

// The first of the keys that has a value (and, with maxLength, one of at
// most that many bytes).
bool FirstValue(const char* text, std::initializer_list<const char*> keys, std::string* out,
                size_t maxLength = kExifValueMax) {
  for (const char* key : keys) {
    std::string value;
    const size_t n = GetExifValue(text, key, &value);
    // A value that is too long does not end the search; the next key gets its turn. On failure out
    // keeps what it had.
    if (n > 0 && n <= maxLength) {
      *out = std::move(value);
      return true;
    }
  }
  return false;
}

// A value of 1 to 19,999 bytes.
bool ShortValue(const char* text, const char* key, std::string* out) {
  std::string value;
  const size_t n = GetExifValue(text, key, &value);
  if (n == 0 || n > kKeywordsMax) return false;
  *out = std::move(value);
  return true;
}

// A decimal number; found but unusable (no int) counts as missing.
bool NumberValue(const char* text, const char* key, int* out) {
  std::string value;
  if (GetExifValue(text, key, &value) == 0) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an earlier error would be
  // taken for one here.
  errno = 0;
  const long long n = std::strtoll(value.c_str(), nullptr, 10);
  // Checked before the cast: 3000000000 fits a long long but not an int.
  if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  *out = static_cast<int>(n);
  return true;
}

size_t DescriptionLimit() { return static_cast<size_t>(std::max(g_config.DESCLENGTH_LIMIT, 0)); }

// A description of DESCLENGTH_LIMIT bytes or more keeps DESCLENGTH_LIMIT - 1.
void CutDescription(std::string* description) {
  // With a limit of 150, a text of 150 bytes is cut to 149 and one of 149 stays. A limit of 0
  // empties it.
  const size_t limit = DescriptionLimit();
  if (description->size() >= limit) description->resize(limit > 0 ? limit - 1 : 0);
}

void CutAuthor(std::string* author) {
  // GetExifValue gives at most kExifValueMax bytes, so only a value that filled this cap is cut to
  // 511.
  if (author->size() >= kExifValueMax) author->resize(kAuthorCut);
}

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  char line[kExifValueMax + 64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf answers the length the whole text would have had, so the count is held to what line
  // really contains.
  if (n > 0) out->append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

void ReadImageValues(const char* text, ExifValues* v) {
  if (FirstValue(text, {"XPTitle: ", "Title: ", "Headline: "}, &v->title) && v->title.size() > kTitleMax) {
    v->title.resize(kTitleMax);
  }
  // Caption-Abstract is taken at any length and cut below, while the next three keys count only if
  // they fit the limit. With a limit of 150, a caption of 200 bytes becomes 149, but a Subject of
  // 200 is passed over for UserComment.
  if (GetExifValue(text, "Caption-Abstract: ", &v->description) == 0 &&
      !FirstValue(text, {"Subject: ", "UserComment: ", "XPComment: "}, &v->description, DescriptionLimit())) {
    if (!FirstValue(text, {"CopyrightNotice: ", "Credit: ", "Source: "}, &v->description)) {
      GetExifValue(text, "ImageDescription: ", &v->description);
    }
  }
  CutDescription(&v->description);
  if (FirstValue(text, {"Author: ", "Byline: ", "By-line: "}, &v->author)) CutAuthor(&v->author);

  ShortValue(text, "Keywords: ", &v->keywords);
  std::string last;
  if (GetExifValue(text, "LastKeywordXMP: ", &last) > 0 && v->keywords.size() + last.size() <= kKeywordsJoinedMax) {
    v->keywords += ' ';
    v->keywords += last;
  }

  static const char* const kSizePairs[][2] = {{"ImageWidth: ", "ImageHeight: "},
                                              {"ExifImageWidth: ", "ExifImageHeight: "},
                                              {"RelatedImageWidth: ", "RelatedImageHeight: "},
                                              {"CanonImageWidth: ", "CanonImageHeight: "}};
  int width = -1;
  int height = -1;
  bool sizeKnown = false;
  for (const auto& pair : kSizePairs) {
    width = -1;
    height = -1;
    const bool haveWidth = NumberValue(text, pair[0], &width);
    const bool haveHeight = NumberValue(text, pair[1], &height);
    // The first pair with either number settles it, so width and height never come from different
    // pairs. An ImageWidth without ImageHeight means no size, even when a later pair is complete.
    if (haveWidth || haveHeight) {
      sizeKnown = haveWidth && haveHeight;
      break;
    }
  }

  std::string make, model, gpsDate, latitude, longitude;
  ShortValue(text, "Make: ", &make);
  if (!ShortValue(text, "Model: ", &model)) ShortValue(text, "Camera Model Name: ", &model);
  ShortValue(text, "GPS Date/Time: ", &gpsDate);
  ShortValue(text, "GPS Latitude: ", &latitude);
  ShortValue(text, "GPS Longitude: ", &longitude);

  // A larger image loses only these lines; a description made from the file type below still gives
  // its size.
  if (sizeKnown && width <= kBodySizeMax && height <= kBodySizeMax) {
    AppendFormat(&v->body, "width:%d<br>height:%d<br>", width, height);
  }
  const std::pair<const char*, const std::string*> lines[] = {{"make:%s<br>", &make},
                                                              {"model:%s<br>", &model},
                                                              {"gpsdate:%s<br>", &gpsDate},
                                                              {"gpslatitude:%s<br>", &latitude},
                                                              {"gpslongitude:%s<br>", &longitude}};
  for (const auto& [format, value] : lines) {
    // Each format in the table must hold exactly one %s to match the single argument.
    if (!value->empty()) AppendFormat(&v->body, format, EscapeHtmlText(*value).c_str());
  }

  std::string fileType;
  // A stand-by text such as "JPEG file, size 640x480". It is made after CutDescription, so the
  // page element holds it in full and only CopyField shortens it for the page field.
  if (v->description.empty() && GetExifValue(text, "FileType: ", &fileType) > 0) {
    if (sizeKnown) {
      AppendFormat(&v->description, "%s file, size %dx%d", fileType.c_str(), width, height);
    } else {
      AppendFormat(&v->description, "%s file", fileType.c_str());
    }
  }
}

void ReadMediaValues(const char* text, ExifValues* v) {
  if (GetExifValue(text, "Title: ", &v->title) > kTitleMax) v->title.resize(kTitleMax);
  if (GetExifValue(text, "Author: ", &v->author) > 0) CutAuthor(&v->author);
  FirstValue(text, {"Description: ", "Comment: ", "ContentDescription: ", "PreviewDescription: "}, &v->description);
  CutDescription(&v->description);
  int width = -1;
  int height = -1;
  const bool widthKnown = NumberValue(text, "ImageWidth: ", &width);
  const bool heightKnown = NumberValue(text, "ImageHeight: ", &height);
  const bool sizeKnown = widthKnown && heightKnown;
  std::string duration;
  GetExifValue(text, "Duration: ", &duration);
  if (sizeKnown) AppendFormat(&v->body, "width:%d<br>height:%d<br>", width, height);
  if (!duration.empty()) AppendFormat(&v->body, "duration:%s<br>", EscapeHtmlText(duration).c_str());

  std::string fileType;
  if (v->description.empty() && GetExifValue(text, "FileType: ", &fileType) > 0) {
    // Grows by the parts that are known, for example "MP4 file, duration 0:01:30, resolution
    // 640x480". ParseExifOutput escapes it later, so the duration goes in raw here.
    AppendFormat(&v->description, "%s file", fileType.c_str());
    if (!duration.empty()) AppendFormat(&v->description, ", duration %s", duration.c_str());
    if (sizeKnown) AppendFormat(&v->description, ", resolution %dx%d", width, height);
  }
}

void CopyField(char* field, size_t capacity, const std::string& value) {
  if (field == nullptr || capacity == 0) return;
  const size_t n = std::min(value.size(), capacity - 1);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

}  // namespace

size_t GetExifValue(const char* text, const char* key, std::string* destination) {
  if (text == nullptr || key == nullptr || key[0] == '\0') return 0;
  // Only a whole tag name counts: "Source: " is not the end of "FileSource: ".
  const char* at = std::strstr(text, key);
  while (at != nullptr && at != text && at[-1] != '\n' && at[-1] != '\r') at = std::strstr(at + 1, key);
  if (at == nullptr) return 0;
  const char* value = at + std::strlen(key);
  const size_t n = std::min(std::strcspn(value, "\r\n"), kExifValueMax);
  // An empty value counts as missing and leaves destination untouched, so callers can try several
  // keys on the same string.
  if (n == 0) return 0;
  destination->assign(value, n);
  return n;
}

bool ParseExifOutput(char* text, int64_t* length, const char* displayName, FileType type) {
  if (displayName == nullptr) displayName = "";
  char* title = g_currentPage.title.get();
  char* description = g_currentPage.description.get();
  if (title != nullptr) title[0] = '\0';
  // Needed although CopyField fills the field below: with a DESCLENGTH_LIMIT of 0 the capacity is
  // 0, and CopyField returns without writing, which would leave the former text in place.
  if (description != nullptr) description[0] = '\0';
  g_currentPage.keywords[0] = '\0';

  ExifValues v;
  if (text != nullptr) {
    if (type == FileType::Media) {
      ReadMediaValues(text, &v);
    } else {
      ReadImageValues(text, &v);
    }
  }
  CopyField(title, kPageTitleSize - 1, v.title);  // 511 bytes here
  CopyField(description, std::min(g_currentPage.descriptionSize, DescriptionLimit()), v.description);
  CopyField(g_currentPage.keywords, kPageKeywordsSize, v.keywords);

  const std::string parts[] = {
      v.title.empty() ? "" : "<title>" + EscapeHtmlText(v.title) + "</title>\n",
      v.author.empty() ? "" : "<meta name=\"AUTHOR\" content=\"" + EscapeHtmlText(v.author) + "\">\n",
      v.description.empty() ? "" : "<meta name=\"DESCRIPTION\" content=\"" + EscapeHtmlText(v.description) + "\">\n",
      v.keywords.empty() ? "" : "<meta name=\"KEYWORDS\" content=\"" + EscapeHtmlText(v.keywords) + "\">\n",
      v.body.empty() ? "" : "<body>" + v.body + "</body>\n",
  };
  const size_t limit = static_cast<size_t>(std::max<int64_t>(g_config.MAXFILESIZE_LIMIT, 0));
  std::string page = "<html><head>\n";
  // The opening takes 13 bytes; under a smaller limit the page starts out empty.
  if (page.size() > limit) page.clear();
  bool leftOut = false;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // A part that does not fit is skipped whole, but the later ones are still tried: a long
    // description can drop out while shorter keywords go in.
    if (page.size() + part.size() <= limit) {
      page += part;
    } else {
      leftOut = true;
    }
  }
  // 7 is the length of the closing tag, which is left out without a warning when it would pass the
  // limit.
  if (page.size() + 7 <= limit) page += "</html>";
  if (leftOut) {
    LogFormat(kLogWarning, "Unable to index all EXIF properties available: %s (max. file size limit exceeded)",
              displayName);
  }
  if (text != nullptr) {
    // The page may be longer than the tag lines it replaces.
    if (text == g_primaryScanBuffer.data.get()) FitScanBuffer(g_primaryScanBuffer, page.size() + 1);
    std::memcpy(text, page.data(), page.size());
    text[page.size()] = '\0';
  }
  if (length != nullptr) *length = static_cast<int64_t>(page.size());
  return true;
}
