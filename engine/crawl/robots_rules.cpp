/*
 * Turns a site's robots.txt into absolute URL prefixes and puts them into the shared exclusion
 * table. ReadRobotsTxt works out the site root, downloads the file into its own buffer and hands
 * the bytes to ParseRobotsTxt, which splits them into lines for a RobotsReader that remembers the
 * current group from line to line. Only the finished list goes to InstallRobotsExclusions, so the
 * exclusive lock is not held during download or parsing.
 */
#include "engine/crawl/robots_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/link_extraction.h"

namespace {

// The largest robots.txt read.
constexpr uint64_t kMaxRobotsFile = 10485760;

// Lines this long or longer are not read at all.
constexpr size_t kMaxRobotsLine = 2132;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Ends a field name and also a Disallow value, which is why "/a:b/c" is kept as "/a".
bool IsFieldEnd(char c) { return c == ':' || IsBlank(c) || c == '\r' || c == '\n'; }

// Writes one code point in one to four bytes: 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The file as 8-bit text: a UTF-8 byte-order mark skipped, a file that
// begins with a UTF-16 one converted to UTF-8.
std::string RobotsText(const char* data, size_t length) {
  // Plain char may be signed, and then a comparison with 0xEF would never hold.
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return std::string(data + 3, length - 3);
  const bool little = length >= 2 && b[0] == 0xFF && b[1] == 0xFE;
  const bool big = length >= 2 && b[0] == 0xFE && b[1] == 0xFF;
  if (!little && !big) return std::string(data, length);
  auto unit = [&](size_t i) { return little ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]; };
  std::string out;
  out.reserve(length / 2);
  // Starts after the two mark bytes; an odd byte at the end is ignored.
  for (size_t i = 2; i + 1 < length; i += 2) {
    uint32_t code = static_cast<uint32_t>(unit(i));
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < length) {
      const uint32_t low = static_cast<uint32_t>(unit(i + 2));
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step keeps the low half from being read again.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(code, &out);
  }
  return out;
}

bool EqualsNoCase(std::string_view a, const char* b) {
  // The lengths are compared first, so a field that is only a prefix of the name does not match.
  return a.size() == std::strlen(b) && CompareNoCaseN(a.data(), b, a.size()) == 0;
}

bool ContainsNoCase(std::string_view text, const char* pattern) {
  // A view need not end in a zero, which the C string passed on must have.
  const std::string copy(text);
  return FindNoCase(copy.c_str(), pattern) != nullptr;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

class RobotsReader {
 public:
  explicit RobotsReader(const char* root) : root_(root) {}

  void Line(std::string_view line) {
    line = line.substr(0, line.find('#'));  // a comment ends the line's value
    size_t at = 0;
    while (at < line.size() && IsFieldEnd(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !IsFieldEnd(line[end])) ++end;
    const std::string_view field = line.substr(at, end - at);
    if (field.empty() || field.front() == '#') return;
    std::string_view rest = line.substr(end);
    // Searched from the end of the field name, so blanks before the colon are allowed, as in
    // "Disallow :/t2/". Without a colon the value is empty.
    const size_t colon = rest.find(':');
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);

    if (EqualsNoCase(field, "User-agent")) {
      UserAgent(TrimSpaces(rest.substr(0, rest.find(':'))));
    } else if (inGroup_ && EqualsNoCase(field, "Disallow")) {
      Disallow(rest);
    }
  }

  // Moves the list out, so it is called once, after the last line.
  std::vector<std::string> Take() { return std::move(entries_); }
  size_t Dropped() const { return dropped_; }

 private:
  // Each User-agent line decides alone for the lines after it; the wildcard
  // group counts only while no group has applied yet.
  void UserAgent(std::string_view value) {
    // A substring is enough, so "VeskSpider/2" matches. A naming line opens its group even after a
    // wildcard group has applied.
    if (ContainsNoCase(value, "VeskSpider") || ContainsNoCase(value, "[VESKBOT]")) {
      matched_ = inGroup_ = true;
    } else if (!matched_ && value == "*") {
      // The wildcard sets matched_ too, so a second "*" line fails the test above and closes the
      // group.
      matched_ = inGroup_ = true;
    } else {
      inGroup_ = false;
    }
  }

  void Disallow(std::string_view rest) {
    size_t at = 0;
    while (at < rest.size() && IsBlank(rest[at])) ++at;
    size_t end = at;
    while (end < rest.size() && !IsFieldEnd(rest[end])) ++end;
    // An empty Disallow adds no rule.
    if (end == at || end - at > kMaxUrlLength - 1) return;
    const std::string value(rest.substr(at, end - at));
    char base[kUrlBufferSize];
    std::snprintf(base, sizeof base, "%s", root_);
    char url[kUrlBufferSize];
    if (!ResolveLinkURL(value.c_str(), base, url, nullptr)) return;
    // A prefix too long for a table row is left out whole, because a cut one would match more URLs
    // than the rule names. This comes before the count, so such a rule is not reported as dropped.
    if (url[0] == '\0' || std::strlen(url) >= static_cast<size_t>(kRobotsEntryLen)) return;
    // Reading goes on when the list is full, to count what is left out.
    if (static_cast<int>(entries_.size()) >= kMaxRobotsEntries) {
      ++dropped_;
      return;
    }
    entries_.emplace_back(url);
  }

  const char* root_;
  bool inGroup_ = false;
  bool matched_ = false;
  size_t dropped_ = 0;
  std::vector<std::string> entries_;
};

}  // namespace

std::string RobotsSiteRoot(const char* startUrl) {
  if (startUrl == nullptr) return {};
  const char* scheme = std::strstr(startUrl, "://");
  if (scheme == nullptr) return {};
  // The search starts behind "://", so its own slashes are not taken for the start of the path.
  const char* slash = std::strchr(scheme + 3, '/');
  if (slash == nullptr) return {};
  return std::string(startUrl, static_cast<size_t>(slash - startUrl) + 1);
}

std::vector<std::string> ParseRobotsTxt(const char* data, size_t length, const char* root, size_t* dropped) {
  RobotsReader reader(root != nullptr ? root : "");
  // Set before the null test, so the caller's count is valid on each way out.
  if (dropped != nullptr) *dropped = 0;
  if (data == nullptr) return reader.Take();
  // The view below points into this string, which must outlive the loop.
  const std::string converted = RobotsText(data, length);
  const std::string_view text(converted);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const size_t len = end - at;
    // The "\n" of a CRLF pair shows up as an empty line and is skipped here. An overlong line is
    // passed over, and reading resumes after it.
    if (len > 0 && len < kMaxRobotsLine) reader.Line(text.substr(at, len));
    at = end + 1;
  }
  if (dropped != nullptr) *dropped = reader.Dropped();
  return reader.Take();
}

void InstallRobotsExclusions(const std::vector<std::string>& entries) {
  std::unique_lock lock(g_startPointLock);
  size_t n = 0;
  for (const std::string& entry : entries) {
    if (n >= static_cast<size_t>(kMaxRobotsEntries)) break;
    std::snprintf(g_robotsExclusions[n], sizeof g_robotsExclusions[n], "%s", entry.c_str());
    ++n;
  }
  // Clear what an earlier start point's longer file left behind.
  for (size_t i = n; i <= static_cast<size_t>(kMaxRobotsEntries) && g_robotsExclusions[i][0]; ++i) {
    g_robotsExclusions[i][0] = '\0';
  }
  // An empty row ends the table. With kMaxRobotsEntries entries it is the row at that index, so
  // the array needs one row more than the limit.
  g_robotsExclusions[n][0] = '\0';
}

bool ReadRobotsTxt(HttpSession* session, const char* startUrl) {
  if (session == nullptr) return false;
  const std::string root = RobotsSiteRoot(startUrl);
  if (root.empty() || root.size() > kMaxUrlLength) return false;
  char base[kUrlBufferSize];
  std::snprintf(base, sizeof base, "%s", root.c_str());
  char robotsUrl[kUrlBufferSize];
  if (!ResolveLinkURL("robots.txt", base, robotsUrl, nullptr) || robotsUrl[0] == '\0') return false;

  // A negative limit counts as 0, and a large one is held to kMaxRobotsFile.
  const uint64_t capacity = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(g_config.MAXFILESIZE_LIMIT, 0)),
                                               kMaxRobotsFile);
  // The parentheses zero the buffer and the extra byte lies beyond the capacity given to the
  // session. With nothrow a failed allocation gives null, so it can be logged instead of thrown.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity + 1]());
  if (!buffer) {
    LogMessage("Error: Out of memory for robots.txt file", kLogError);
    return false;
  }
  // One GET, its redirects followed: servers move the file and some refuse
  // HEAD.
  session->ArmBuffer(true, buffer.get(), capacity);
  const bool followed = session->SetFollowRedirects(true);
  const int status = session->Request(robotsUrl, HttpSession::kModeGet, nullptr);
  // Puts back the value returned by the first call, before any return, so the session's other
  // requests keep their setting.
  session->SetFollowRedirects(followed);
  // A body that did not fit is read as far as it arrived.
  const uint64_t received = std::min(session->Received(), capacity);
  uint64_t size = capacity;
  const int fetched = session->FetchIntoBuffer(buffer.get(), &size);
  // The session must let go of the buffer before this function returns and frees it.
  session->ArmBuffer(false, nullptr, 0);
  session->EndRequest();
  if (status != 200) {
    // A site without the file answers with a status: silent. A transfer
    // that broke off or timed out is told.
    const std::string error = status == 406 || status == 408 ? DownloadErrorText(fetched, robotsUrl) : "";
    if (!error.empty()) LogFormat(kLogWarning, "Error downloading robots.txt file: %s", error.c_str());
    return false;
  }
  LogFormat(kLogDownload, "Downloading robots.txt file found at %s", robotsUrl);
  size_t dropped = 0;
  InstallRobotsExclusions(ParseRobotsTxt(buffer.get(), received, root.c_str(), &dropped));
  if (dropped > 0) {
    LogFormat(kLogWarning, "robots.txt rules beyond the first %d ignored: %zu (%s)", kMaxRobotsEntries, dropped,
              robotsUrl);
  }
  return true;
}
