#include "engine/crawl/link_extraction.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/url_list.h"
#include "engine/core/url_util.h"
#include "engine/crawl/url_admission.h"
#include "engine/extract/html_reader.h"
#include "engine/extract/meta_reader.h"
#include "engine/extract/text_cut.h"

namespace {

// Longest link value, text token or base URL that is read at all.
constexpr size_t kMaxLinkValue = kMaxUrlLength - 1;

constexpr char kStopFollow[] = "<!--VESKSTOPFOLLOW-->";
constexpr char kRestartFollow[] = "<!--VESKRESTARTFOLLOW-->";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Where a bare (unquoted) link value ends.
bool IsValueEnd(char c) {
  return c == ' ' || c == '\0' || c == '<' || c == '>' || c == '"' || c == kFillBlank || c == kFillJoined;
}

// Where a token around an extension ends.
bool IsTokenDelimiter(char c) {
  return c == '\'' || c == ' ' || c == '"' || c == '(' || c == ')' || c == '<' || c == '>';
}

void Blank(char* at, size_t count) {
  std::memset(at, kFillBlank, count);
  g_currentPage.blankedBytes += static_cast<int32_t>(count);
}

// First occurrence of pattern, ignoring case, that lies wholly in [from, end).
char* FindNoCaseIn(char* from, const char* end, const char* pattern, size_t length) {
  if (length == 0) return from;
  const int first = std::tolower(static_cast<unsigned char>(pattern[0]));
  for (char* p = from; p + length <= end; ++p) {
    if (std::tolower(static_cast<unsigned char>(*p)) == first && CompareNoCaseN(p, pattern, length) == 0) {
      return p;
    }
  }
  return nullptr;
}

// The value of attribute inside one tag: from nameEnd up to its '>' at gt.
char* AttributeValueIn(char* nameEnd, char* gt, const char* attribute) {
  const size_t length = std::strlen(attribute);
  char* p = SkipSpaces(nameEnd);
  while (p != nullptr && p < gt) {
    char* found = FindNoCaseIn(p, gt, attribute, length);
    if (found == nullptr) return nullptr;
    char* after = SkipSpaces(found + length);
    if (*after == '=') return SkipSpaces(after + 1);
    p = found + 1;
  }
  return nullptr;
}

// The next place at or after a position where a pattern (or a byte class)
// occurs. Positions asked for never go back and the text before them does
// not change under a cached answer, so a whole page costs one scan per
// pattern however many links it has.
class NextMatch {
 public:
  explicit NextMatch(const char* pattern) : pattern_(pattern) {}
  explicit NextMatch(bool (*byteTest)(char)) : byteTest_(byteTest) {}

  char* At(char* from) {
    if (exhausted_) return nullptr;
    if (found_ == nullptr || found_ < from) {
      found_ = Scan(from);
      if (found_ == nullptr) exhausted_ = true;
    }
    return found_;
  }

 private:
  char* Scan(char* from) const {
    if (pattern_ != nullptr) return FindNoCase(from, pattern_);
    for (char* p = from;; ++p) {
      if (byteTest_(*p)) return p;
      if (*p == '\0') return nullptr;
    }
  }

  const char* pattern_ = nullptr;
  bool (*byteTest_)(char) = nullptr;
  char* found_ = nullptr;
  bool exhausted_ = false;
};

// AttributeValueIn for one attribute over many tags that may share their
// '>' (an unclosed "<a <a <a ... >"): the first valid occurrence at or after
// a start stays the answer for any later start before it, so the tag's text
// is scanned once.
class AttributeFinder {
 public:
  explicit AttributeFinder(const char* attribute) : attribute_(attribute), length_(std::strlen(attribute)) {}

  char* ValueIn(char* nameEnd, char* gt) {
    char* start = SkipSpaces(nameEnd);
    if (gt != gt_ || start < start_ || (found_ != nullptr && found_ < start)) {
      gt_ = gt;
      start_ = start;
      found_ = nullptr;
      value_ = nullptr;
      for (char* p = start; p < gt;) {
        char* f = FindNoCaseIn(p, gt, attribute_, length_);
        if (f == nullptr) break;
        char* after = SkipSpaces(f + length_);
        if (*after == '=') {
          found_ = f;
          value_ = SkipSpaces(after + 1);
          break;
        }
        p = f + 1;
      }
    }
    return value_;
  }

 private:
  const char* attribute_;
  size_t length_;
  char* gt_ = nullptr;
  char* start_ = nullptr;
  char* found_ = nullptr;
  char* value_ = nullptr;
};

// Completes a protocol-relative base ("//host/...") with the page's scheme.
// False, base unchanged, when the page has no scheme or the result would not
// fit the base buffer.
bool CompleteBase(char* base, const char* pageUrl) {
  if (pageUrl == nullptr || std::strlen(pageUrl) <= 7) return false;
  const char* separator = std::strstr(pageUrl, "://");
  if (separator == nullptr) return false;
  std::string completed(pageUrl, static_cast<size_t>(separator - pageUrl));
  completed += "://";
  completed += base + 2;
  if (completed.size() > kMaxUrlLength) return false;
  std::memcpy(base, completed.c_str(), completed.size() + 1);
  return true;
}

// Drops the "." and ".." segments of a path (each ".." with the segment
// before it, none above the root); a dot inside a name stays.
std::string RemoveDotSegments(const std::string& path) {
  std::vector<std::string> kept;
  const bool rooted = !path.empty() && path[0] == '/';
  size_t at = rooted ? 1 : 0;
  bool folder = false;  // the path ends in a '/' (or a dot segment)
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string segment = path.substr(at, slash - at);
    const bool last = slash == path.size();
    if (segment == ".") {
      folder = true;
    } else if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      folder = true;
    } else {
      kept.push_back(segment);
      folder = false;
    }
    if (last) break;
    at = slash + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (folder && !kept.empty() && !kept.back().empty()) out += '/';
  return out;
}

// Collapses repeated slashes after the scheme and resolves the "./" and
// "../" segments in the part before the query.
void CleanPath(char* url) {
  char* query = std::strchr(url, '?');
  std::string path(url, query != nullptr ? static_cast<size_t>(query - url) : std::strlen(url));
  const std::string rest = query != nullptr ? query : "";
  const size_t scheme = path.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  if (path.find("//", from) != std::string::npos) {
    std::string collapsed = path.substr(0, from);
    for (size_t i = from; i < path.size(); ++i) {
      if (path[i] == '/' && !collapsed.empty() && collapsed.back() == '/' && collapsed.size() > from) {
        continue;
      }
      collapsed += path[i];
    }
    path = collapsed;
  }
  if (path.find("./", from) != std::string::npos || path.ends_with("/.") || path.ends_with("/..")) {
    // The host stays as it is; only the path after it is cleaned.
    const size_t hostEnd = scheme == std::string::npos ? 0 : std::min(path.find('/', from), path.size());
    path = path.substr(0, hostEnd) + RemoveDotSegments(path.substr(hostEnd));
  }
  const std::string result = path + rest;
  std::memcpy(url, result.c_str(), result.size() + 1);
}

// ResolveLinkURL from the value's first character and length on.
bool ResolveValue(const char* value, size_t length, char* base, char* out, const char* pageUrl) {
  out[0] = '\0';
  if (length == 0) return true;
  if (length > kMaxLinkValue) {
    if (CompareNoCaseN(value, "data:", 5) == 0) std::strcpy(out, "data:");
    return false;
  }
  char work[kUrlBufferSize];
  std::memcpy(work, value, length);
  work[length] = '\0';
  if (std::memchr(work, '&', length) != nullptr) DecodeEntitiesShrink(work);

  uint32_t code = kUrlOk;
  if (CompareNoCaseN(work, "http://", 7) == 0 || CompareNoCaseN(work, "https://", 8) == 0 ||
      (g_config.SCAN_FILELINKS && CompareNoCaseN(work, "file://", 7) == 0)) {
    uint32_t capacity = kUrlBufferSize;
    code = NormalizeURL(work, out, &capacity, 0);
  } else {
    if (pageUrl != nullptr && base[0] == '/' && base[1] == '/') CompleteBase(base, pageUrl);
    uint32_t capacity = kMaxUrlLength;
    code = ResolveURL(base, work, out, &capacity, 0);
  }
  if (code != kUrlOk) {
    out[0] = '\0';
    return false;
  }
  EscapeURL(out, kMaxUrlLength, kEscapeUrl);
  if (char* fragment = std::strchr(out, '#')) *fragment = '\0';
  CleanPath(out);
  return true;
}

bool IsNoLinkText(const char* text) {
  return CompareNoCase(text, "click here") == 0 || CompareNoCase(text, "download") == 0;
}

// The anchor text of the first "<a " at or after the tag: the text between
// its '>' and the first "</a>", tags removed, read from a copy so that the
// page's own tags (an img inside the anchor) stay for the scan.
void AnchorText(char* start, char* end, char* out, size_t outSize) {
  out[0] = '\0';
  if (start == nullptr || end == nullptr || end - start < 8) return;
  const char* open = static_cast<const char*>(std::memchr(start, '>', static_cast<size_t>(end - start)));
  if (open == nullptr) return;
  if (static_cast<size_t>(end - (open + 1)) > outSize) return;
  std::string copy(start, static_cast<size_t>(end - start) + 4);
  const int32_t blanked = g_currentPage.blankedBytes;
  if (!GetTextBetweenTags(copy.data(), "<a ", "</a>", out, outSize)) out[0] = '\0';
  g_currentPage.blankedBytes = blanked;
  if (IsNoLinkText(out)) out[0] = '\0';
}

struct LinkTag {
  const char* tag;
  const char* attribute;
  uint32_t kind;
  const char* elementEnd;  // bounds the image alt text; null for none
};

constexpr LinkTag kLinkTags[] = {
    {"<a", "href", kLinkPage, "</a"},
    {"<frame", "src", kLinkEmbedded, "</frame"},
    {"<embed", "src", kLinkEmbedded, "</embed"},
    {"<iframe", "src", kLinkEmbedded, "</iframe"},
    {"<img", "src", kLinkEmbedded, nullptr},
    {"<area", "href", kLinkPage, nullptr},
};
constexpr size_t kLinkTagCount = sizeof kLinkTags / sizeof kLinkTags[0];

// The page's base href: the first "<base" with an href, when quoted, not
// empty and short enough, completed now when protocol-relative (a base that
// would then be too long leaves the page without one).
bool ReadBase(char* text, const char* pageUrl, char* base) {
  const char* value = FindTagAttribute(text, "<base", "href", true);
  if (value == nullptr || (*value != '"' && *value != '\'')) return false;
  const char* close = std::strchr(value + 1, *value);
  if (close == nullptr) return false;
  const size_t length = static_cast<size_t>(close - value - 1);
  if (length == 0 || length > kMaxLinkValue) return false;
  std::memcpy(base, value + 1, length);
  base[length] = '\0';
  if (base[0] == '/' && base[1] == '/' && pageUrl != nullptr && std::strlen(pageUrl) > 7 &&
      std::strstr(pageUrl, "://") != nullptr) {
    return CompleteBase(base, pageUrl);
  }
  return true;
}

// Blanks the tags of every VESKSTOPFOLLOW .. VESKRESTARTFOLLOW block and the
// restart marker; the text between the tags stays.
void BlankFollowBlocks(char* text) {
  char* from = text;
  while (char* stop = FindNoCase(from, kStopFollow)) {
    char* restart = FindNoCase(stop + sizeof kStopFollow - 1, kRestartFollow);
    if (restart == nullptr) return;
    {
      TextCut cut(restart);
      BlankHTMLTags(stop, kFillBlank, nullptr);
    }
    Blank(restart, sizeof kRestartFollow - 1);
    from = restart + sizeof kRestartFollow - 1;
  }
}

void ComposeLinkText(const char* alt, const char* anchor, std::string* linkText) {
  const size_t altLength = std::strlen(alt);
  if (altLength == 0) {
    *linkText = anchor;
    return;
  }
  *linkText = alt;
  if (altLength <= kLinkTextLen - 4 && anchor[0] != '\0') {
    *linkText += ". ";
    linkText->append(anchor, std::min(std::strlen(anchor), kLinkTextLen - 2 - altLength));
  }
}

}  // namespace

char* SkipSpaces(char* p) {
  while (p != nullptr && IsSpace(*p)) ++p;
  return p;
}

const char* SkipSpaces(const char* p) {
  while (p != nullptr && IsSpace(*p)) ++p;
  return p;
}

char* FindTagAttribute(char* text, const char* tagName, const char* attribute, bool searchFurther) {
  if (text == nullptr || tagName == nullptr || attribute == nullptr) return nullptr;
  const size_t tagLength = std::strlen(tagName);
  char* from = text;
  for (;;) {
    char* name = FindNoCase(from, tagName);
    if (name == nullptr) return nullptr;
    char* gt = std::strchr(name + tagLength, '>');
    if (gt == nullptr) return nullptr;
    if (char* value = AttributeValueIn(name + tagLength, gt, attribute)) return value;
    if (!searchFurther) return nullptr;
    from = gt;
  }
}

namespace {

// Copies an attribute value (see GetTagAttribute) into out.
void CopyAttributeValue(const char* value, char* out, size_t size) {
  const char* begin = value;
  const char* end = nullptr;
  if (*value == '"' || *value == '\'') {
    begin = value + 1;
    end = std::strchr(begin, *value);
  } else {
    end = value;
    while (*end != '\0' && *end != ' ' && *end != '>') ++end;
  }
  if (end != nullptr) {
    const size_t length = std::min(static_cast<size_t>(end - begin), size);
    std::memcpy(out, begin, length);
    out[length] = '\0';
  }
}

}  // namespace

char* GetTagAttribute(char* text, const char* tagName, const char* attribute, const char* limit, char* out, size_t size,
                      bool searchFurther) {
  char* value = FindTagAttribute(text, tagName, attribute, searchFurther);
  if (value == nullptr || (limit != nullptr && value >= limit)) return nullptr;
  CopyAttributeValue(value, out, size);
  return std::strchr(value, '>');
}

namespace {

enum class ValueRead { kUnclosed, kEmpty, kValue };

// Where an attribute value's text lies: inside its quotes, or up to the
// first byte that ends a bare value.
ValueRead ReadValue(const char* value, const char** start, size_t* length) {
  *start = value;
  *length = 0;
  if (*value == '"' || *value == '\'') {
    const char* close = std::strchr(value + 1, *value);
    if (close == nullptr) return ValueRead::kUnclosed;
    *start = value + 1;
    *length = static_cast<size_t>(close - *start);
  } else {
    while (!IsValueEnd(value[*length])) ++*length;
  }
  const char first = **start;
  if (*length == 0 || first == ' ' || first == '<' || first == '>' || first == kFillBlank || first == kFillJoined) {
    return ValueRead::kEmpty;
  }
  return ValueRead::kValue;
}

}  // namespace

bool ResolveLinkURL(const char* value, char* base, char* out, const char* pageUrl) {
  if (out == nullptr) return false;
  out[0] = '\0';
  if (value == nullptr || base == nullptr) return false;
  const char* start = nullptr;
  size_t length = 0;
  switch (ReadValue(value, &start, &length)) {
    case ValueRead::kUnclosed: return false;
    case ValueRead::kEmpty: return true;
    case ValueRead::kValue: break;
  }
  return ResolveValue(start, length, base, out, pageUrl);
}

void LinkPreview::Clear() {
  ready_ = false;
  pageUrl_.clear();
  links_.clear();
}

void LinkPreview::Prepare(const char* text, const char* pageUrl) {
  Clear();
  if (text == nullptr || pageUrl == nullptr || std::strlen(pageUrl) > kMaxUrlLength) return;
  if (FindNoCase(text, "<base") != nullptr) return;
  char base[kUrlBufferSize];
  char url[kUrlBufferSize];
  for (const char* attribute : {"href", "src"}) {
    const size_t attributeLength = std::strlen(attribute);
    for (const char* at = FindNoCase(text, attribute); at != nullptr && links_.size() < kMaxLinks;
         at = FindNoCase(at + attributeLength, attribute)) {
      const char* value = SkipSpaces(at + attributeLength);
      if (*value != '=') continue;
      value = SkipSpaces(value + 1);
      const char* start = nullptr;
      size_t length = 0;
      if (ReadValue(value, &start, &length) != ValueRead::kValue || length > kMaxLinkValue) continue;
      const std::string_view key(start, length);
      if (links_.find(key) != links_.end()) continue;
      std::snprintf(base, sizeof base, "%s", pageUrl);
      Link link;
      link.resolved = ResolveValue(start, length, base, url, nullptr);
      link.url = url;
      if (link.resolved && url[0] != '\0') link.admission = AdmissionForm(url);
      links_.emplace(std::string(key), std::move(link));
    }
  }
  pageUrl_ = pageUrl;
  ready_ = true;
}

const LinkPreview::Link* LinkPreview::Find(const char* value) const {
  if (!ready_ || value == nullptr) return nullptr;
  const char* start = nullptr;
  size_t length = 0;
  if (ReadValue(value, &start, &length) != ValueRead::kValue) return nullptr;
  const auto found = links_.find(std::string_view(start, length));
  return found != links_.end() ? &found->second : nullptr;
}

void ExtractLinks(char* text, const char* pageUrl) { ExtractLinks(text, pageUrl, nullptr); }

void ExtractLinks(char* text, const char* pageUrl, const LinkPreview* preview) {
  if (text == nullptr || pageUrl == nullptr) return;
  static const char* const kStarts[] = {"<!--", "<?", "<%", "<script", "<style"};
  static const char* const kEnds[] = {"-->", "?>", "%>", "/script>", "/style>"};
  BlankTagBlocks(text, static_cast<int64_t>(std::strlen(text)), kStarts, kEnds, 5, kFillBlank, false);

  char base[kUrlBufferSize];
  const bool haveBase = ReadBase(text, pageUrl, base);
  char pageBase[kUrlBufferSize];
  std::snprintf(pageBase, sizeof pageBase, "%s", pageUrl);
  // The preview resolved against the page URL: no use under a base.
  if (haveBase || (preview != nullptr && !preview->IsFor(pageUrl))) preview = nullptr;

  BlankFollowBlocks(text);

  NextMatch tagEnd(">");
  NextMatch anchorStart("<a ");
  NextMatch anchorEnd("</a>");
  NextMatch image("<img");
  NextMatch elementEnds[kLinkTagCount] = {
      NextMatch("</a"), NextMatch("</frame"), NextMatch("</embed"), NextMatch("</iframe"), NextMatch(""), NextMatch(""),
  };
  NextMatch imageEnd(">");
  AttributeFinder altAttribute("alt");
  const char* lastAlt = nullptr;  // the alt value copied into altCopy
  char altCopy[kLinkTextLen + 1] = "";
  const char* lastValue = nullptr;
  AttributeFinder attributes[kLinkTagCount] = {
      AttributeFinder("href"), AttributeFinder("src"), AttributeFinder("src"),
      AttributeFinder("src"),  AttributeFinder("src"), AttributeFinder("href"),
  };
  char url[kUrlBufferSize];
  char anchor[kLinkTextLen + 1];
  char alt[kLinkTextLen + 1];
  std::string linkText;

  for (char* p = std::strchr(text, '<'); p != nullptr; p = std::strchr(p + 1, '<')) {
    for (size_t row = 0; row < kLinkTagCount; ++row) {
      const LinkTag& tag = kLinkTags[row];
      const size_t tagLength = std::strlen(tag.tag);
      if (CompareNoCaseN(p, tag.tag, tagLength) != 0) continue;
      char* gt = tagEnd.At(p + tagLength);
      if (gt == nullptr) return;  // no tag after this point can hold a link
      char* value = attributes[row].ValueIn(p + tagLength, gt);
      if (value == nullptr) continue;
      // A '<' inside a tag that is still open reaches the value already
      // handled from the tag's own '<'.
      if (value == lastValue) break;
      lastValue = value;

      const LinkPreview::Link* known = preview != nullptr ? preview->Find(value) : nullptr;
      bool resolved = false;
      if (known != nullptr) {
        std::memcpy(url, known->url.c_str(), known->url.size() + 1);
        resolved = known->resolved;
      } else {
        resolved = ResolveLinkURL(value, haveBase ? base : pageBase, url, haveBase ? pageUrl : nullptr);
      }
      if (!resolved) {
        if (std::strcmp(url, "data:") == 0) {
          LogFormat(kLogDebug, "Data URI skipped on page: %s", pageUrl);
          continue;
        }
        LogFormat(kLogWarning, "Invalid HTML found while spidering %s", pageUrl);
        break;
      }

      anchor[0] = '\0';
      alt[0] = '\0';
      if (tag.kind != kLinkEmbedded && g_config.INDEXOPTIONS.LINKTEXT) {
        AnchorText(anchorStart.At(p), anchorEnd.At(p), anchor, sizeof anchor);
      }
      if (g_config.INDEXOPTIONS.ALTTEXT) {
        char* img = image.At(p);
        char* imgEnd = img != nullptr ? imageEnd.At(img + 4) : nullptr;
        const char* value = imgEnd != nullptr ? altAttribute.ValueIn(img + 4, imgEnd) : nullptr;
        const char* limit = tag.elementEnd != nullptr ? elementEnds[row].At(p + 1) : nullptr;
        if (value != nullptr && (limit == nullptr || value < limit)) {
          if (value != lastAlt) {
            altCopy[0] = '\0';
            CopyAttributeValue(value, altCopy, kLinkTextLen);
            lastAlt = value;
          }
          std::memcpy(alt, altCopy, sizeof alt);
        }
      }
      if (url[0] != '\0' && !CheckURLKind(url, 1)) {
        ComposeLinkText(alt, anchor, &linkText);
        const char* given = linkText.empty() ? nullptr : linkText.c_str();
        if (known != nullptr && !known->admission.empty()) {
          QueueAdmissionForm(known->admission.c_str(), kUrlIndexAndFollow, given, tag.kind, pageUrl);
        } else {
          QueueURL(url, kUrlIndexAndFollow, given, tag.kind, pageUrl);
        }
      }
      break;
    }
  }
}

namespace {

// The tags of a text, as [first, last] byte ranges in text order: a '<'
// before a letter, '/', '!' or '?' up to its '>'.
class TagRanges {
 public:
  explicit TagRanges(char* text) {
    for (char* p = std::strchr(text, '<'); p != nullptr; p = std::strchr(p + 1, '<')) {
      const unsigned char next = static_cast<unsigned char>(p[1]);
      if (!std::isalpha(next) && next != '/' && next != '!' && next != '?') continue;
      char* gt = std::strchr(p + 1, '>');
      if (gt == nullptr) gt = p + std::strlen(p);
      ranges_.emplace_back(p, gt);
      p = gt;
      if (*p == '\0') break;
    }
  }
  bool Holds(const char* at) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                  [](const char* a, const std::pair<char*, char*>& r) { return a < r.first; });
    return after != ranges_.begin() && at <= std::prev(after)->second;
  }

 private:
  std::vector<std::pair<char*, char*>> ranges_;
};

// The text passes; with tags given, what lies inside a tag is left to the
// tag pass.
void TextLinks(char* text, const char* pageUrl, const TagRanges* tags) {
  if (text == nullptr || pageUrl == nullptr) return;
  char base[kUrlBufferSize];
  char url[kUrlBufferSize];

  for (const char* prefix : {"http://", "https://", "www."}) {
    if (StopFlag) break;
    const size_t prefixLength = std::strlen(prefix);
    const bool noScheme = prefix[0] == 'w';
    NextMatch valueEnd(IsValueEnd);
    char* p = text;
    while (!StopFlag && (p = FindNoCase(p, prefix)) != nullptr) {
      if (tags != nullptr && tags->Holds(p)) {
        p += prefixLength;
        continue;
      }
      const size_t length = static_cast<size_t>(valueEnd.At(p) - p);
      std::snprintf(base, sizeof base, "%s", pageUrl);
      bool resolved = false;
      if (noScheme) {
        // A bare host name stands for an http address, not a path below the page.
        if (length + 7 <= kMaxLinkValue) {
          const std::string value = "http://" + std::string(p, length);
          resolved = ResolveValue(value.c_str(), value.size(), base, url, nullptr);
        }
      } else {
        resolved = ResolveValue(p, length, base, url, nullptr);
      }
      const size_t taken = resolved ? length : prefixLength;
      if (resolved && url[0] != '\0') QueueURL(url, kUrlIndexAndFollow, nullptr, kLinkScript, pageUrl);
      Blank(p, taken);
      p += taken;
    }
  }

  const int count = std::clamp(g_config.EXTENSIONS_COUNT, 0, kMaxExtensions);
  NextMatch after(IsTokenDelimiter);
  for (int i = 0; i < count; ++i) {
    const char* extension = g_config.EXTENSIONS[i].extension;
    const size_t extensionLength = std::strlen(extension);
    if (extensionLength == 0) continue;
    after = NextMatch(IsTokenDelimiter);
    char* from = text;
    while (char* found = FindNoCase(from, extension)) {
      if (tags != nullptr && tags->Holds(found)) {
        from = found + extensionLength;
        continue;
      }
      char* end = after.At(found + extensionLength);
      if (end == nullptr || *end == '\0') return;
      char* start = found;
      while (start > text && !IsTokenDelimiter(start[-1])) --start;
      const size_t length = static_cast<size_t>(end - start);
      if (length == 0) {
        Blank(found, extensionLength);
        from = found + extensionLength;
        continue;
      }
      if (length <= kMaxLinkValue) {
        std::string token(start, length);
        std::snprintf(base, sizeof base, "%s", pageUrl);
        if (ResolveLinkURL(token.c_str(), base, url, nullptr) && url[0] != '\0') {
          QueueURL(url, kUrlIndexAndFollow, nullptr, kLinkScript, pageUrl);
        }
      }
      // A token too long to be a URL is blanked alone, keeping the text before it.
      Blank(start, length);
      from = end;
    }
  }
}

}  // namespace

void ExtractTextLinks(char* text, const char* pageUrl) { TextLinks(text, pageUrl, nullptr); }

void ExtractScriptLinks(char* text, const char* pageUrl) {
  if (text == nullptr) return;
  char* script = FindNoCase(text, "<script");
  if (script == nullptr) {
    // The page's tags were read by the tag pass: only the text between them.
    const TagRanges tags(text);
    TextLinks(text, pageUrl, &tags);
    return;
  }
  TextCut cut(FindNoCase(text, "</script>"));
  ExtractTextLinks(script, pageUrl);
}
