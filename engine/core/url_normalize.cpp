// NormalizeURL, ResolveURL and PathFromFileURL.
#include <langinfo.h>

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

// The character steps below read a text either as code points (Wide) or as
// UTF-8 bytes. The byte form is only given text that the locale decodes to
// the same code points and encodes back to the same bytes (see
// DecodesAsItself), so both forms give the same result.

// The length in units of the character at i, and its code point.
size_t CharAt(const Wide& w, size_t i, char32_t* c) {
  *c = w[i];
  return 1;
}

size_t CharAt(const std::string& s, size_t i, char32_t* c) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t v = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *c = v;
  return n;
}

char32_t Unit(char32_t c) { return c; }
char32_t Unit(char c) { return static_cast<unsigned char>(c); }

// Well-formed UTF-8 of 2 to 4 bytes: shortest form, no surrogate, at most
// U+10FFFF. Anything else is left to the locale's own decoder.
bool IsPlainUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead < 0xC2 || lead > 0xF4) return false;
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90)) {
      return false;
    }
    i += n;
  }
  return true;
}

bool IsAscii(const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  }
  return true;
}

// True when the byte form may stand for the code points: ASCII in any
// locale, other well-formed UTF-8 under a UTF-8 locale.
bool DecodesAsItself(const std::string& s) {
  bool ascii = true;
  for (const char c : s) {
    // A zero ends the text for the decoder.
    if (c == '\0') return false;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii) return true;
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 && IsPlainUtf8(s);
}

template <class Text>
bool StartsWithAscii(const Text& w, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= w.size() || Unit(w[i]) != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

template <class Text>
bool IsAlnumAt(const Text& w, size_t i, size_t* length) {
  char32_t c = 0;
  *length = CharAt(w, i, &c);
  return iswalnum(static_cast<wint_t>(c)) != 0;
}

// Removes the output's last path segment (the output ends with a
// separator), never going before pathStart.
template <class Text>
void RemoveLastSegment(Text& out, size_t pathStart) {
  if (out.size() <= pathStart) return;
  size_t j = out.size() - 1;
  while (j > pathStart && !IsSlash(Unit(out[j - 1]))) --j;
  out.resize(j > pathStart ? j : pathStart);
}

// Copies a path, writing each separator as sep (or as written when sep is
// 0) and resolving "." and ".." segments after each separator it writes.
// The separators it starts with and the first segment are copied as they are.
template <class Text>
void CopyPath(const Text& w, size_t i, char32_t sep, Text& out) {
  using Char = typename Text::value_type;
  const size_t n = w.size();
  for (; i < n && IsSlash(Unit(w[i])); ++i) out += sep ? static_cast<Char>(sep) : w[i];
  const size_t pathStart = out.size();
  while (i < n && !IsSlash(Unit(w[i]))) out += w[i++];
  while (i < n) {
    if (!IsSlash(Unit(w[i]))) {
      out += w[i++];
      continue;
    }
    out += sep ? static_cast<Char>(sep) : w[i];
    ++i;
    for (;;) {
      if (i + 1 < n && w[i] == '.' && IsSlash(Unit(w[i + 1]))) {
        i += 2;
        continue;
      }
      if (i + 1 < n && w[i] == '.' && w[i + 1] == '.' &&
          (i + 2 == n || IsSlash(Unit(w[i + 2])) || w[i + 2] == '?' || w[i + 2] == '#')) {
        RemoveLastSegment(out, pathStart);
        i += 2;
        if (i < n && IsSlash(Unit(w[i]))) ++i;
        continue;
      }
      break;
    }
  }
}

// Steps that work on characters: tabs, separators, drive paths, scheme,
// host and dot segments, trailing blanks. Sets *escape for drive paths.
template <class Text>
Text CanonicalChars(Text w, bool* escape) {
  using Char = typename Text::value_type;
  std::erase(w, static_cast<Char>('\t'));
  const bool slashSchemes = StartsWithAscii(w, "http:") || StartsWithAscii(w, "file:");
  const char32_t sep = slashSchemes ? U'/' : 0;
  char32_t first = 0;
  const size_t second = w.empty() ? 0 : CharAt(w, 0, &first);
  if (w.size() > second && second > 0 && w[second] == ':') {
    static constexpr char kDrive[] = "file:///";
    w.insert(w.begin(), kDrive, kDrive + sizeof kDrive - 1);
    *escape = true;
  }
  Text out;
  const size_t n = w.size();
  size_t i = 0;
  size_t length = 0;
  while (i < n && IsAlnumAt(w, i, &length)) i += length;
  if (i == 0 || i == n || w[i] != ':') {
    out = w;  // no scheme: copied as it is
  } else {
    out = w.substr(0, ++i);
    if (i < n) {
      char32_t c = 0;
      length = CharAt(w, i, &c);
      out.append(w, i, length);
      i += length;
      if (i < n && w[i] == '/') {
        out += w[i++];
        for (;;) {
          if (i < n && IsAlnumAt(w, i, &length)) {
            out.append(w, i, length);
            i += length;
          } else if (i < n && (w[i] == '-' || w[i] == '.' || w[i] == ':')) {
            out += w[i++];
          } else {
            break;
          }
        }
        if (i == n) out += static_cast<Char>('/');
      }
      CopyPath(w, i, sep, out);
    }
  }
  while (!out.empty() && Unit(out.back()) <= 32) out.pop_back();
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
  const bool slashFirst = kind == SchemeKind::kFile ||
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
  bool escape = (flags & kUrlEscapeUnsafe) != 0;
  if (DecodesAsItself(text)) {
    // Links are mostly ASCII: no round trip through code points for them.
    *result = CanonicalChars(text, &escape);
  } else {
    Wide w;
    if (!ToWide(text, &w)) return kUrlBadArgument;
    if (!ToBytes(CanonicalChars(std::move(w), &escape), result)) return kUrlBadArgument;
  }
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
  b.folder = slash != std::string::npos && slash >= pathAt ? base.substr(0, slash + 1) : base.substr(0, pathAt);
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
  if (ref.size() >= 2 && IsAsciiLetter(static_cast<unsigned char>(ref[0])) && ref[1] == ':') return "file:///" + ref;
  if (ref.starts_with("//")) return b.scheme + ":" + ref;
  if (ref.starts_with("/")) return b.scheme + ":" + b.location + ref;
  if (ref.starts_with("#")) return base.substr(0, base.find('#')) + ref;
  if (ref.starts_with(":")) return ref;
  if (b.pathIsRooted) return InFolder(b.folder, ref);
  return b.scheme + ":" + ref;
}

}  // namespace

uint32_t NormalizeURL(const char* text, char* out, uint32_t* capacity, uint32_t flags) {
  if (text == nullptr || out == nullptr || capacity == nullptr || *capacity == 0) return kUrlBadArgument;
  try {
    std::string result;
    uint32_t code = Canonicalize(text, flags, &result);
    return code != kUrlOk ? code : Store(result, out, capacity);
  } catch (const std::bad_alloc&) {
    return kUrlOutOfMemory;
  }
}

uint32_t ResolveURL(const char* base, const char* reference, char* out, uint32_t* capacity, uint32_t flags) {
  if (base == nullptr || reference == nullptr || out == nullptr || capacity == nullptr || *capacity == 0)
    return kUrlBadArgument;
  try {
    // A page's links all resolve against one base: keep its canonical form
    // (an ASCII one only, whose form does not depend on the locale).
    thread_local std::string lastBase;
    thread_local std::string lastCanonical;
    thread_local bool lastValid = false;
    uint32_t code = kUrlOk;
    if (!lastValid || lastBase != base) {
      lastValid = false;
      lastCanonical.clear();
      code = Canonicalize(base, 0, &lastCanonical);
      if (code == kUrlOk && IsAscii(base)) {
        lastBase = base;
        lastValid = true;
      }
    }
    const std::string& b = lastCanonical;
    std::string r;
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
  if (url == nullptr || out == nullptr || capacity == nullptr || *capacity == 0 || strncmp(url, "file:", 5) != 0)
    return kUrlBadArgument;
  try {
    const char* p = url + 5;
    size_t slashes = 0;
    while (p[slashes] == '/' || p[slashes] == '\\') ++slashes;
    const char* rest = p + slashes;
    const bool drive = IsAsciiLetter(static_cast<unsigned char>(rest[0])) && (rest[1] == ':' || rest[1] == '|') &&
                       (rest[2] == '/' || rest[2] == '\\');
    const bool network = !drive && slashes == 2;
    std::string path = drive ? "" : network ? "//" : slashes > 0 ? "/" : "";
    path += rest;
    UnescapeBytes(path);
    for (char& c : path) c = c == '/' ? '\\' : c;
    size_t lead = path.find_first_not_of('\\');
    if (lead != std::string::npos && lead + 1 < path.size() && IsAsciiLetter(static_cast<unsigned char>(path[lead])) &&
        path[lead + 1] == '|')
      path[lead + 1] = ':';
    if (network && path.size() > 4 && path[2] == '\\' && IsAsciiLetter(static_cast<unsigned char>(path[3])) &&
        path[4] == ':')
      path.erase(2, 1);
    return Store(path, out, capacity);
  } catch (const std::bad_alloc&) {
    return kUrlOutOfMemory;
  }
}
