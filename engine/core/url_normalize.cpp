// NormalizeURL, ResolveURL and PathFromFileURL.
#include <cstring>
#include <cwctype>
#include <new>
#include <string>

#include "engine/core/text_util.h"
#include "engine/core/url_parts.h"
#include "engine/core/url_util.h"
#include "engine/core/utf8.h"

namespace {

using Wide = std::u32string;

bool IsSlash(char32_t c) { return c == '/' || c == '\\'; }

bool ToWide(const std::string& text, Wide* out) {
  int n = MultiByteToWide(65001, 0, text.c_str(), -1, nullptr, 0);
  if (n < 0) return false;
  out->assign(static_cast<size_t>(n) + 1, 0);
  MultiByteToWide(65001, 0, text.c_str(), -1, out->data(), out->size());
  out->resize(static_cast<size_t>(n));
  return true;
}

bool ToBytes(const Wide& text, std::string* out) {
  int n = WideToMultiByte(65001, 0, text.c_str(), -1, nullptr, 0);
  if (n < 0) return false;
  out->assign(static_cast<size_t>(n) + 1, '\0');
  WideToMultiByte(65001, 0, text.c_str(), -1, out->data(), out->size());
  out->resize(static_cast<size_t>(n));
  return true;
}

// Removes the output's last path segment (the output ends with a
// separator), never going before pathStart.
void RemoveLastSegment(Wide& out, size_t pathStart) {
  if (out.size() <= pathStart) return;
  size_t j = out.size() - 1;
  while (j > pathStart && !IsSlash(out[j - 1])) --j;
  out.resize(j > pathStart ? j : pathStart);
}

// Copies a path, writing each separator as sep (or as written when sep is
// 0) and resolving "." and ".." segments after each separator it writes.
// The separators it starts with and the first segment are copied as they are.
void CopyPath(const Wide& w, size_t i, char32_t sep, Wide& out) {
  const size_t n = w.size();
  for (; i < n && IsSlash(w[i]); ++i) out += sep ? sep : w[i];
  const size_t pathStart = out.size();
  while (i < n && !IsSlash(w[i])) out += w[i++];
  while (i < n) {
    if (!IsSlash(w[i])) {
      out += w[i++];
      continue;
    }
    out += sep ? sep : w[i];
    ++i;
    for (;;) {
      if (i + 1 < n && w[i] == '.' && IsSlash(w[i + 1])) {
        i += 2;
        continue;
      }
      if (i + 1 < n && w[i] == '.' && w[i + 1] == '.' &&
          (i + 2 == n || IsSlash(w[i + 2]) || w[i + 2] == '?' || w[i + 2] == '#')) {
        RemoveLastSegment(out, pathStart);
        i += 2;
        if (i < n && IsSlash(w[i])) ++i;
        continue;
      }
      break;
    }
  }
}

// Steps that work on characters: tabs, separators, drive paths, scheme,
// host and dot segments, trailing blanks. Sets *escape for drive paths.
Wide CanonicalChars(Wide w, bool* escape) {
  std::erase(w, U'\t');
  const bool slashSchemes = w.starts_with(U"http:") || w.starts_with(U"file:");
  const char32_t sep = slashSchemes ? U'/' : 0;
  if (w.size() >= 2 && w[1] == ':') {
    w = U"file:///" + w;
    *escape = true;
  }
  Wide out;
  const size_t n = w.size();
  size_t i = 0;
  while (i < n && iswalnum(static_cast<wint_t>(w[i]))) ++i;
  if (i == 0 || i == n || w[i] != ':') {
    out = w;  // no scheme: copied as it is
  } else {
    out = w.substr(0, ++i);
    if (i < n) {
      out += w[i++];
      if (i < n && w[i] == '/') {
        out += w[i++];
        while (i < n && (iswalnum(static_cast<wint_t>(w[i])) || w[i] == '-' || w[i] == '.' ||
                         w[i] == ':'))
          out += w[i++];
        if (i == n) out += U'/';
      }
      CopyPath(w, i, sep, out);
    }
  }
  while (!out.empty() && out.back() <= 32) out.pop_back();
  return out;
}

void UnescapeBytes(std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char byte = 0;
    if (DecodeEscape(&s[i], &byte)) {
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += s[i];
    }
  }
  s.swap(out);
}

enum class SchemeKind { kHttp, kFile, kMailto, kOther };

// Escapes unsafe bytes; every byte of a non-ASCII character is escaped.
void EscapeUnsafe(std::string& s) {
  const size_t schemeLen = SchemeLength(s.c_str());
  const std::string scheme = s.substr(0, schemeLen);
  const SchemeKind kind = scheme == "http" || scheme == "https" ? SchemeKind::kHttp
                          : scheme == "file"                    ? SchemeKind::kFile
                          : scheme == "mailto"                  ? SchemeKind::kMailto
                                                                : SchemeKind::kOther;
  size_t i = schemeLen > 0 ? schemeLen + 1 : 0;
  std::string out = s.substr(0, i);
  if (kind == SchemeKind::kFile) {
    // Exactly three slashes after "file:", without a localhost host.
    size_t slashes = 0;
    while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i, ++slashes;
    if (slashes == 2 && CompareNoCaseN(s.c_str() + i, "localhost", 9) == 0 &&
        (i + 9 == s.size() || s[i + 9] == '/' || s[i + 9] == '\\')) {
      i += 9;
      while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
    }
    out += "///";
  }
  // '/' stays only where the part after the scheme begins with a slash.
  const bool slashFirst =
      kind == SchemeKind::kFile ||
      (i < s.size() && (s[i] == '/' || (s[i] == '\\' && kind == SchemeKind::kHttp)));
  bool stopped = false;
  for (; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (stopped) {
      out += s[i];
    } else if (c == '#' && kind != SchemeKind::kFile && kind != SchemeKind::kMailto) {
      stopped = true;
      out += s[i];
    } else if (c == '?' && kind != SchemeKind::kMailto) {
      stopped = true;
      out += s[i];
    } else if (c == '\\' && (kind == SchemeKind::kHttp || kind == SchemeKind::kFile)) {
      out += '/';
    } else if (c == '/' && (kind == SchemeKind::kMailto || !slashFirst)) {
      AppendEscape(c, &out);
    } else if (c < 32 || c > 126 || strchr(" \"&<>[]^`{|}#?\\", c) != nullptr) {
      AppendEscape(c, &out);
    } else {
      out += s[i];
    }
  }
  s.swap(out);
}

uint32_t Store(const std::string& result, char* out, uint32_t* capacity) {
  if (result.size() >= *capacity) {
    *capacity = static_cast<uint32_t>(result.size() + 1);
    return kUrlNoRoom;
  }
  memcpy(out, result.c_str(), result.size() + 1);
  *capacity = static_cast<uint32_t>(result.size());
  return kUrlOk;
}

uint32_t Canonicalize(const std::string& text, uint32_t flags, std::string* result) {
  Wide w;
  if (!ToWide(text, &w)) return kUrlBadArgument;
  bool escape = (flags & kUrlEscapeUnsafe) != 0;
  if (!ToBytes(CanonicalChars(std::move(w), &escape), result)) return kUrlBadArgument;
  if (flags & kUrlUnescape) UnescapeBytes(*result);
  if (escape) EscapeUnsafe(*result);
  return kUrlOk;
}

// The parts of a base URL that references are resolved against.
struct BaseParts {
  std::string scheme;    // without ':'
  std::string location;  // "//host", or empty
  bool pathIsRooted = false;
  std::string folder;  // up to and including the last '/' of the path
};

BaseParts SplitBase(const std::string& base, size_t schemeLen) {
  BaseParts b;
  b.scheme = base.substr(0, schemeLen);
  size_t pathAt = schemeLen + 1;
  if (base.compare(pathAt, 2, "//") == 0) {
    size_t hostEnd = base.find_first_of("/?#", pathAt + 2);
    if (hostEnd == std::string::npos) hostEnd = base.size();
    b.location = base.substr(pathAt, hostEnd - pathAt);
    pathAt = hostEnd;
  }
  if (b.scheme == "mk") {
    size_t parts = base.find("::");
    if (parts != std::string::npos) pathAt = parts + 2;
  }
  b.pathIsRooted = pathAt < base.size() && base[pathAt] == '/';
  // The path ends at the query or the fragment; outside http(s), a '#' right
  // after ".htm" or ".html" belongs to a file name.
  const bool web = b.scheme == "http" || b.scheme == "https";
  size_t end = base.size();
  for (size_t i = pathAt; i < base.size(); ++i) {
    if (base[i] == '?') {
      end = i;
      break;
    }
    if (base[i] == '#') {
      std::string before = base.substr(0, i);
      bool htmlName = before.ends_with(".htm") || before.ends_with(".html");
      if (web || !htmlName) {
        end = i;
        break;
      }
    }
  }
  size_t slash = end > pathAt ? base.rfind('/', end - 1) : std::string::npos;
  b.folder = slash != std::string::npos && slash >= pathAt ? base.substr(0, slash + 1)
                                                           : base.substr(0, pathAt);
  return b;
}

std::string InFolder(const std::string& folder, const std::string& rest) {
  return folder.ends_with('/') ? folder + rest : folder + "/" + rest;
}

std::string Join(const std::string& base, const std::string& ref) {
  const size_t baseScheme = SchemeLength(base.c_str());
  if (baseScheme == 0) return ref;
  const BaseParts b = SplitBase(base, baseScheme);
  const size_t refScheme = SchemeLength(ref.c_str());
  if (refScheme > 0) {
    if (ref.compare(0, refScheme, b.scheme) != 0 || refScheme != b.scheme.size()) return ref;
    std::string rest = ref.substr(refScheme + 1);
    if (rest.starts_with("//")) return ref;
    if (rest.starts_with("/")) return b.scheme + ":" + b.location + rest;
    if (b.pathIsRooted) return InFolder(b.folder, rest);
    return ref;
  }
  if (ref.size() >= 2 && IsAsciiLetter(static_cast<unsigned char>(ref[0])) && ref[1] == ':')
    return "file:///" + ref;
  if (ref.starts_with("//")) return b.scheme + ":" + ref;
  if (ref.starts_with("/")) return b.scheme + ":" + b.location + ref;
  if (ref.starts_with("#")) return base.substr(0, base.find('#')) + ref;
  if (ref.starts_with(":")) return ref;
  if (b.pathIsRooted) return InFolder(b.folder, ref);
  return b.scheme + ":" + ref;
}

}  // namespace

uint32_t NormalizeURL(const char* text, char* out, uint32_t* capacity, uint32_t flags) {
  if (text == nullptr || out == nullptr || capacity == nullptr || *capacity == 0)
    return kUrlBadArgument;
  try {
    std::string result;
    uint32_t code = Canonicalize(text, flags, &result);
    return code != kUrlOk ? code : Store(result, out, capacity);
  } catch (const std::bad_alloc&) {
    return kUrlOutOfMemory;
  }
}

uint32_t ResolveURL(const char* base, const char* reference, char* out, uint32_t* capacity,
                    uint32_t flags) {
  if (base == nullptr || reference == nullptr || out == nullptr || capacity == nullptr ||
      *capacity == 0)
    return kUrlBadArgument;
  try {
    std::string b;
    std::string r;
    uint32_t code = Canonicalize(base, 0, &b);
    if (code == kUrlOk) code = Canonicalize(reference, 0, &r);
    if (code != kUrlOk) return code;
    if (b.size() >= kUrlBufferSize || r.size() >= kUrlBufferSize) return kUrlNoRoom;
    std::string result;
    code = Canonicalize(Join(b, r), flags, &result);
    if (code != kUrlOk) return code;
    uint32_t room = *capacity + 1;
    code = Store(result, out, &room);
    *capacity = room;
    return code;
  } catch (const std::bad_alloc&) {
    return kUrlOutOfMemory;
  }
}

uint32_t PathFromFileURL(const char* url, char* out, uint32_t* capacity, uint32_t) {
  if (url == nullptr || out == nullptr || capacity == nullptr || *capacity == 0 ||
      strncmp(url, "file:", 5) != 0)
    return kUrlBadArgument;
  try {
    const char* p = url + 5;
    size_t slashes = 0;
    while (p[slashes] == '/' || p[slashes] == '\\') ++slashes;
    const char* rest = p + slashes;
    const bool drive = IsAsciiLetter(static_cast<unsigned char>(rest[0])) &&
                       (rest[1] == ':' || rest[1] == '|') && (rest[2] == '/' || rest[2] == '\\');
    const bool network = !drive && slashes == 2;
    std::string path = drive ? "" : network ? "//" : slashes > 0 ? "/" : "";
    path += rest;
    UnescapeBytes(path);
    for (char& c : path) c = c == '/' ? '\\' : c;
    size_t lead = path.find_first_not_of('\\');
    if (lead != std::string::npos && lead + 1 < path.size() &&
        IsAsciiLetter(static_cast<unsigned char>(path[lead])) && path[lead + 1] == '|')
      path[lead + 1] = ':';
    if (network && path.size() > 4 && path[2] == '\\' &&
        IsAsciiLetter(static_cast<unsigned char>(path[3])) && path[4] == ':')
      path.erase(2, 1);
    return Store(path, out, capacity);
  } catch (const std::bad_alloc&) {
    return kUrlOutOfMemory;
  }
}
