/*
 * Rewrites URL text, classifies it by its scheme and turns local file paths into URLs below a
 * base. DecodeURLInPlace and EscapeURL share RewriteInPlace, which runs the loop and holds the
 * query flag and the output while their lambdas handle the bytes. BuildFileURL derives a relative
 * part from the path and g_config.STARTDIR, escapes it by segment, canonicalises the base through
 * NormalizeURL and EscapeURL, and joins the two.
 */
#include "engine/core/url_util.h"

#include <cctype>
#include <cstring>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/text_util.h"
#include "engine/core/url_parts.h"

namespace {

bool InEscapeSet(unsigned char c, int set) {
  static constexpr char kSet0[] = "`[]<>\"{}|^ ";
  static constexpr char kSet1[] = ":@&=/?#%+";
  static constexpr char kSet2[] = "@=?#;";
  // strchr would find the terminator for a zero byte and report a match, so zero is turned away
  // first.
  if (set < 0 || set > 2 || c == 0) return false;
  if (strchr(kSet0, c) != nullptr) return true;
  if (set == 1) return strchr(kSet1, c) != nullptr;
  if (set == 2) return strchr(kSet2, c) != nullptr;
  return false;
}

// Scheme identifiers; names match exactly.
struct SchemeRow {
  const char* name;
  int id;
  bool opaque;  // no host part
};
constexpr SchemeRow kSchemes[] = {
    {"ftp", 1, false},      {"http", 2, false},   {"gopher", 3, false}, {"mailto", 4, true},  {"news", 5, false},
    {"nntp", 6, false},     {"telnet", 7, false}, {"wais", 8, false},   {"file", 9, false},   {"mk", 10, false},
    {"https", 11, false},   {"shell", 12, true},  {"snews", 13, false}, {"local", 14, false}, {"javascript", 15, true},
    {"vbscript", 16, true}, {"about", 17, true},  {"res", 18, false},
};

const SchemeRow* FindScheme(const char* text, size_t len) {
  // text runs on after len, so the length is compared as well: the 5 of "https" keeps it from
  // matching the "http" row.
  for (const SchemeRow& row : kSchemes) {
    if (strlen(row.name) == len && strncmp(row.name, text, len) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

namespace {

// Rewrites text byte by byte into a buffer of at most capacity bytes and
// copies the result back. step handles the byte at p (and may consume the
// bytes after it), tracking whether the query has begun; it answers the
// last byte it consumed.
template <typename Step>
size_t RewriteInPlace(char* text, size_t capacity, Step step) {
  if (text == nullptr) return 0;
  std::string out;
  bool inQuery = false;
  if (capacity >= 1) {
    for (const char* p = text; *p && out.size() < capacity; ++p) p = step(p, inQuery, out);
  }
  // The result may fill all of capacity and the terminator comes on top, so the buffer needs
  // capacity + 1 bytes.
  memcpy(text, out.c_str(), out.size() + 1);
  return out.size();
}

}  // namespace

size_t DecodeURLInPlace(char* text, size_t capacity, int) {
  return RewriteInPlace(text, capacity, [](const char* p, bool& inQuery, std::string& out) {
    unsigned char byte = 0;
    // The flag follows the source bytes, so a decoded "%3F" does not begin the query. "a+b?c+d"
    // becomes "a+b?c d".
    if (*p == '?') inQuery = true;
    if (*p == '+' && inQuery) {
      out += ' ';
    } else if (DecodeEscape(p, &byte)) {
      out += static_cast<char>(byte);
      // Answers the last digit of the escape; the loop's own ++p then steps past it.
      return p + 2;
    } else {
      out += *p;
    }
    return p;
  });
}

size_t EscapeURL(char* text, size_t capacity, int set) {
  return RewriteInPlace(text, capacity, [capacity, set](const char* p, bool& inQuery, std::string& out) {
    auto c = static_cast<unsigned char>(*p);
    // A blank in the query takes the one-byte form: with set 0, "a b?c d" becomes "a%20b?c+d".
    // Other escapes need three free bytes; with less room the byte is copied as it is, so an
    // escape is never cut.
    if (c == ' ' && inQuery) {
      out += '+';
    } else if ((c >= 128 || InEscapeSet(c, set)) && capacity - out.size() >= 3) {
      AppendEscape(c, &out);
    } else {
      out += *p;
    }
    if (c == '?') inQuery = true;
    return p;
  });
}

namespace {

// Bytes a path segment keeps as they are: the unreserved characters, the
// sub-delimiters, ':' and '@'. Everything else, and the caller's set, is
// escaped, so a name holding '#', '%', '?' or a space still names its file.
bool SafeInPathSegment(unsigned char c, int set) {
  // Tested first, so the caller's set overrides the kept characters: '&' is escaped under set 1.
  if (c >= 128 || InEscapeSet(c, set)) return false;
  if (std::isalnum(c)) return true;
  return std::strchr("-._~!$&'()*+,;=:@", c) != nullptr;
}

std::string EscapePathSegments(const std::string& relative, int set) {
  std::string out;
  for (unsigned char c : relative) {
    // '/' stays even under set 1, which lists it, because it separates the segments here. With set
    // 0, "a b/c#1" becomes "a%20b/c%231".
    if (c == '/' || SafeInPathSegment(c, set))
      out += static_cast<char>(c);
    else
      AppendEscape(c, &out);
  }
  return out;
}

}  // namespace

void BuildFileURL(char* out, const char* path, const char* baseURL, int set) {
  if (out == nullptr || path == nullptr || baseURL == nullptr) return;
  const size_t baseLen = strlen(baseURL);
  if (strlen(path) + baseLen > kMaxUrlLength) {
    LogFormat(kLogError, "Error: URL too long (%s)", path);
    return;
  }
  // From here on a failure leaves the plain base URL in out; the returns above leave out
  // untouched.
  memcpy(out, baseURL, baseLen + 1);

  const std::string work = path;
  std::string relative;
  const size_t startLen = strlen(g_config.STARTDIR);
  // ".." must be tested before ".", which it also begins with. The start positions are capped at
  // the text's size because substr throws beyond it.
  if (work.compare(0, 2, "..") == 0) {
    relative = work.substr(3 <= work.size() ? 3 : work.size());
  } else if (work.compare(0, 1, ".") == 0) {
    relative = work.substr(2 <= work.size() ? 2 : work.size());
  } else if (strncmp(path, g_config.STARTDIR, startLen) == 0) {
    relative = work.substr(startLen <= work.size() ? startLen : work.size());
  } else {
    // A path outside STARTDIR keeps only its file name.
    relative = FileNameOfPath(work.c_str());
  }
  for (char& c : relative) c = c == '\\' ? '/' : c;
  // The base brings its own slash: with STARTDIR "/srv", "/srv/a.htm" leaves "/a.htm" and then
  // "a.htm".
  if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
  relative = EscapePathSegments(relative, set);
  if (relative.empty() || baseLen + relative.size() > kMaxUrlLength) {
    LogFormat(kLogError, "Error: Escaped URL is invalid or too long to be valid (%s)", path);
    return;
  }

  std::string url = baseURL;
  if (!url.empty() && url.back() != '/' && url.back() != '\\' && url.find('?') == std::string::npos) url += '/';

  if (url.size() + relative.size() > kMaxUrlLength) {
    LogFormat(kLogError, "Error: Escaped URL is too long to be valid (%s)", relative.c_str());
    return;
  }

  char buf[kUrlBufferSize];
  memcpy(buf, url.c_str(), url.size() + 1);
  ToForwardSlashes(buf);
  // "." has become "./" by now and is still short enough to skip normalizing.
  if (!(strlen(buf) <= 2 && (buf[0] == '.' || buf[0] == '/'))) {
    uint32_t cap = kMaxUrlLength;
    // NormalizeURL copies its input before it writes, so buf can be both source and target. If it
    // fails, buf keeps the text it had.
    NormalizeURL(buf, buf, &cap, HasKnownScheme(buf) ? 0 : kUrlUnescape);
    EscapeURL(buf, kMaxUrlLength, kEscapeUrl);
  }
  if (strlen(buf) + relative.size() > kMaxUrlLength) {
    LogFormat(kLogError, "Error: Escaped URL is too long to be valid (%s)", relative.c_str());
    return;
  }
  std::string result = std::string(buf) + relative;
  memcpy(out, result.c_str(), result.size() + 1);
}

// Only the shape counts, not the kSchemes table: "foo:" answers true as well.
bool HasKnownScheme(const char* text) { return text != nullptr && SchemeLength(text) > 0; }

bool CheckURLKind(const char* text, int kind) {
  if (text == nullptr) return false;
  switch (kind) {
    case 0: return HasKnownScheme(text);
    case 1: {
      size_t len = SchemeLength(text);
      const SchemeRow* row = len > 0 ? FindScheme(text, len) : nullptr;
      return row != nullptr && row->opaque;
    }
    case 3: return strncmp(text, "file:", 5) == 0;
    case 5: {
      size_t n = strlen(text);
      return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
    }
    default: return false;
  }
}

bool BaseFolderOf(const char* text, char* out, size_t capacity, bool backslash) {
  if (text == nullptr || out == nullptr) return false;
  const char sep = backslash ? '\\' : '/';
  std::string folder = text;
  size_t last = folder.rfind(sep);
  if (last != std::string::npos && last >= 7) folder.resize(last + 1);
  if (folder.empty() || folder.back() != sep) folder += sep;
  if (folder.size() + 1 > capacity) {
    // No room for the separator: the text alone, when it fits.
    folder.pop_back();
    if (folder.size() + 1 > capacity) return false;
  }
  memcpy(out, folder.c_str(), folder.size() + 1);
  // A canonical form longer than folder does not fit this limit, and out then keeps the folder as
  // copied above.
  uint32_t own = static_cast<uint32_t>(folder.size() + 1);
  NormalizeURL(out, out, &own, 0);
  return true;
}

void CollapseDoubleSlashes(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* p = text; *p; ++p) {
    // Compares with the last byte written, so a run of any length shrinks to one: "a///b" becomes
    // "a/b".
    if (*p == '/' && out > text && out[-1] == '/') continue;
    *out++ = *p;
  }
  *out = '\0';
}

std::string WithoutUserInfo(std::string_view text) {
  const auto schemeChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  };
  std::string out;
  size_t copied = 0;
  for (size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", mark + 3)) {
    if (mark == 0 || !schemeChar(text[mark - 1])) continue;
    const size_t start = mark + 3;
    size_t end = start;
    while (end < text.size() && std::strchr("/?#\\ \t\r\n", text[end]) == nullptr) ++end;
    const size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) continue;
    out.append(text.substr(copied, start - copied));
    copied = start + at + 1;
    // The loop searches from mark + 3, which is exactly copied.
    mark = copied - 3;  // go on after the removed part
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}
