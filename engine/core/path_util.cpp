/*
 * Picks names and extensions out of paths and joins two paths into one normal form. FileNameOfPath
 * and ExtensionOfPath answer pointers into the caller's string, so the result lives only as long
 * as that string. JoinPathParts decodes both parts to 32-bit characters, lets JoinWide decide how
 * much of the folder counts, has Canonical resolve the dots, and encodes the result again.
 * MakePath, SplitPath and GetFileExtension work directly on bytes.
 */
#include "engine/core/path_util.h"

#include <libgen.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/text_util.h"
#include "engine/core/utf8.h"

namespace {

using Wide = std::u32string;

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
bool StartsWithDrive(const Wide& s) { return s.size() >= 2 && IsAsciiLetter(static_cast<int>(s[0])) && s[1] == ':'; }
bool StartsWithTwoBackslashes(const Wide& s) { return s.size() >= 2 && s[0] == '\\' && s[1] == '\\'; }

// "\", "X:\", or "\\server" with at most one more '\' (server and share).
bool IsRoot(const Wide& p) {
  if (p == U"\\") return true;
  if (p.size() == 3 && StartsWithDrive(p) && p[2] == '\\') return true;
  if (StartsWithTwoBackslashes(p)) {
    // Counts the separators after the leading two: "\\srv\share" has one and is a root,
    // "\\srv\share\dir" has two and is not.
    size_t more = 0;
    for (size_t i = 2; i < p.size(); ++i) more += p[i] == '\\';
    return more <= 1;
  }
  return false;
}

// Cuts the last component; false when nothing was removed (a drive root).
bool RemoveLastComponent(Wide& p) {
  const size_t n = p.size();
  size_t i = 0;
  // Ends up as the length to keep. For "c:\site\docs" it is 7, leaving "c:\site"; for "c:\site" it
  // is 3, so the root keeps its separator.
  size_t cut = 0;
  if (i < n && p[i] == '\\') cut = ++i;
  if (i < n && p[i] == '\\') cut = ++i;
  for (; i < n; ++i) {
    if (p[i] == '\\') {
      cut = i;
    } else if (p[i] == ':') {
      cut = i + 1;
      if (i + 1 < n && p[i + 1] == '\\') cut = ++i + 1;
    }
  }
  if (cut >= n) return false;
  p.resize(cut);
  return true;
}

// Each successful cut shortens p, so the loop ends. A relative path is cut down to nothing and
// then fails, which leaves p changed.
bool CutToRoot(Wide& p) {
  while (!IsRoot(p)) {
    if (!RemoveLastComponent(p)) return false;
  }
  return true;
}

// Where the output's root ends: "\\server\share\" for a network path (the
// whole output while it is shorter), else the drive or '\' copied first.
size_t RootEnd(const Wide& out, size_t copiedRoot) {
  if (!StartsWithTwoBackslashes(out)) return copiedRoot;
  // Finds the separator after the server, then the one after the share: "\\srv\share\x" gives 5,
  // then 11, so the root ends at 12.
  size_t p = out.find(U'\\', 2);
  if (p != Wide::npos) p = out.find(U'\\', p + 1);
  return p == Wide::npos ? out.size() : p + 1;
}

// Copies src from left to right and lets ".." take back what out already holds, so earlier dots
// are resolved by the time a later ".." is met.
Wide Canonical(const Wide& src) {
  if (src.empty()) return U"\\";
  const size_t n = src.size();
  Wide out;
  size_t i = 0;
  if (StartsWithDrive(src)) {
    out = src.substr(0, 2);
    i = 2;
    if (i < n && src[i] == '\\') {
      out += U'\\';
      ++i;
    }
  } else if (src[0] == '\\') {
    out = U"\\";
    i = 1;
  }
  // 3 for "c:\", 2 for "c:", 1 for a leading '\' and 0 for a relative path. A ".." never cuts
  // below it.
  const size_t copiedRoot = out.size();
  while (i < n) {
    char32_t c = src[i];
    if (c == '.') {
      bool afterSeparator = i == 0 || src[i - 1] == '\\' || src[i - 1] == ':';
      if (afterSeparator && i + 1 < n && src[i + 1] == '\\') {
        i += 2;  // ".\"
        continue;
      }
      bool dotDot = i + 1 < n && src[i + 1] == '.' && (i + 2 == n || src[i + 2] == '\\');
      // Requiring a separator before the dots keeps names that merely end in two dots, such as
      // "a..\x".
      if (dotDot && !out.empty() && out.back() == '\\') {
        size_t root = RootEnd(out, copiedRoot);
        // At the root there is nothing to take back, and the ".." is simply dropped:
        // "c:\a\..\..\b" becomes "c:\b".
        if (out.size() > root) {
          // out ends in '\', so the search starts before it. "c:\site\docs\" finds the one at 7
          // and keeps 8 characters, "c:\site\".
          size_t j = out.size() >= 2 ? out.rfind(U'\\', out.size() - 2) : Wide::npos;
          if (j != Wide::npos && j + 1 >= root) {
            out.resize(j + 1);
          } else {
            out.resize(root);
            // A relative path used up by ".." turns into a rooted one: "a\..\x" gives "\x".
            if (out.empty()) out = U"\\";
          }
        }
        i += 2;
        if (i < n && src[i] == '\\') ++i;
        continue;
      }
      if (dotDot && out.empty()) {
        i += 2;  // the separator after it is copied
        continue;
      }
    }
    out += c;
    ++i;
  }
  if (out.size() == 2 && StartsWithDrive(out)) out += U'\\';
  return out;
}

bool ToWide(const char* text, Wide* out) {
  out->clear();
  // A missing part counts as empty, so JoinWide needs no null case.
  if (text == nullptr) return true;
  std::vector<char32_t> buf(kJoinPathSize + 1);
  int n = MultiByteToWide(65001, 0, text, -1, buf.data(), buf.size());
  if (n < 0 || static_cast<size_t>(n) > kJoinPathSize) return false;
  out->assign(buf.data(), static_cast<size_t>(n));
  return true;
}

bool JoinWide(const Wide& folder, const Wide& name, Wide* result) {
  if (name.empty()) {
    *result = Canonical(folder);
  } else if (folder.empty() || StartsWithTwoBackslashes(name) || StartsWithDrive(name)) {
    *result = Canonical(name);
  } else {
    Wide joined = folder;
    Wide rest = name;
    if (name[0] == '\\') {
      // A name with a single leading '\' keeps only the folder's root: "\\srv\share\dir" and
      // "\top" give "\\srv\share\top".
      if (!CutToRoot(joined)) return false;
      rest.erase(0, 1);
    }
    // Measured before the dots are resolved, so a join that is too long fails even if ".." would
    // have shortened it.
    if (joined.size() > kJoinPathSize - 1 || joined.size() + rest.size() >= kJoinPathSize) return false;
    if (joined.empty() || joined.back() != '\\') joined += U'\\';
    joined += rest;
    *result = Canonical(joined);
  }
  return result->size() < kJoinPathSize;
}

}  // namespace

const char* FileNameOfPath(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (IsSeparator(*p) && p[1] != '\0' && p[1] != '/' && p[1] != '\\') name = p + 1;
  }
  return name;
}

char* FileNameOfPath(char* path) { return const_cast<char*>(FileNameOfPath(static_cast<const char*>(path))); }

const char* ExtensionOfPath(const char* path) {
  if (path == nullptr || *path == '\0') return path;
  const char* dot = nullptr;
  const char* p = path;
  for (; *p; ++p) {
    if (*p == '.') {
      dot = p;
    } else if (*p == ' ' || *p == '\\') {
      // Only a blank or '\' forgets the dot. A '/' does not, so "a.b/c" answers ".b/c".
      dot = nullptr;
    }
  }
  // p stands at the terminator here, so a path without an extension answers an empty string, not
  // null.
  return dot != nullptr ? dot : p;
}

char* ExtensionOfPath(char* path) { return const_cast<char*>(ExtensionOfPath(static_cast<const char*>(path))); }

char* JoinPathParts(char* out, const char* folder, const char* name) {
  if (out == nullptr) return nullptr;
  // Emptied first so that each later failure leaves "". For the same reason out must not be the
  // buffer of folder or name, which are read afterwards.
  out[0] = '\0';
  if (folder == nullptr && name == nullptr) return nullptr;
  Wide f;
  Wide n;
  Wide result;
  if (!ToWide(folder, &f) || !ToWide(name, &n) || !JoinWide(f, n, &result)) return nullptr;
  // Four bytes is the longest UTF-8 form of a character, so the at most 1023 characters and the
  // terminator fit.
  char buf[kJoinPathSize * 4];
  int len = WideToMultiByte(65001, 0, result.c_str(), -1, buf, sizeof buf);
  // The limit so far counted characters. Accented or Asian letters take more bytes, so the encoded
  // length is checked again before the copy into out.
  if (len < 0 || static_cast<size_t>(len) >= kJoinPathSize) return nullptr;
  memcpy(out, buf, static_cast<size_t>(len) + 1);
  return out;
}

void MakePath(char* out, size_t capacity, const char*, const char* folder, const char* name, const char* extension) {
  if (out == nullptr || capacity == 0) return;
  snprintf(out, capacity, "%s/%s.%s", folder ? folder : "", name ? name : "", extension ? extension : "");
}

void SplitPath(const char* path, std::string*, std::string* folder, std::string* name, std::string* extension) {
  std::string copy = path ? path : "";
  std::vector<char> work(copy.begin(), copy.end());
  work.push_back('\0');
  if (folder != nullptr) *folder = dirname(work.data());
  // dirname and basename may both change their argument, so basename gets a fresh copy.
  work.assign(copy.begin(), copy.end());
  work.push_back('\0');
  std::string base = basename(work.data());
  if (name != nullptr) *name = base;
  if (extension != nullptr) {
    size_t dot = base.rfind('.');
    *extension = dot == std::string::npos ? std::string() : base.substr(dot);
  }
}

std::string GetFileExtension(const char* name, int mode) {
  if (name == nullptr || name[0] == '\0') return {};
  // A URL's query is not part of its name; a file's name may hold a '?'.
  const std::string_view view(name, mode == 2 ? std::strlen(name) : std::strcspn(name, "?"));
  const size_t dot = view.rfind('.');
  if (dot == std::string_view::npos || view.find_first_of("/\\#", dot) != std::string_view::npos) return {};
  std::string_view extension = view.substr(dot);
  // Cut before the ".gz" test, so in mode 1 "a.tar.gz;v" gives ".tar.gz"; in mode 0 the ";v"
  // stays.
  if (mode == 1) extension = extension.substr(0, extension.find_first_of(";=,"));
  // A dot at 5 or later leaves room for ".tar" and one character before it: "x.tar.gz" just
  // qualifies, while ".tar.gz" has its last dot at 4 and gives ".gz".
  if (extension.size() >= 3 && CompareNoCaseN(extension.data(), ".gz", 3) == 0 && dot >= 5 &&
      CompareNoCaseN(view.data() + dot - 4, ".tar.gz", 7) == 0) {
    extension = view.substr(dot - 4, extension.size() + 4);
  }
  return std::string(extension);
}
