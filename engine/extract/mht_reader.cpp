/*
 * Pulls the HTML page out of a MIME message and writes it to a file of its own. ConvertMhtFile
 * loads the message and hands it to ExtractMhtHtml; from there FindHtml splits each part into
 * headers and body, goes down into multipart bodies and stops at the first HTML part, which is
 * decoded first and converted to UTF-8 second. Parts are views into the loaded message, so that
 * string must outlive the search. Once its paths are accepted, ConvertMhtFile leaves the reason
 * for a failure in PluginErrorText.
 */
#include "engine/extract/mht_reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/extract/converter_programs.h"

namespace {

// Nested multipart bodies looked into, and the largest file read.
constexpr int kMaxDepth = 8;
constexpr int64_t kMaxInputBytes = 256LL * 1024 * 1024;

// Keeps the length, so a position found in the result is also valid in the original; Parameter
// relies on this. The unsigned char matters because tolower is undefined for negative values.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result points into the argument's bytes and must not outlive them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

struct Part {
  std::string type;      // "text/html", lower case
  std::string boundary;  // of a multipart body
  std::string charset;   // lower case
  std::string encoding;  // Content-Transfer-Encoding, lower case
  std::string_view body;
};

// A parameter of a header value ("...; name=value" or name="value").
std::string Parameter(std::string_view value, std::string_view name) {
  // The search runs on the lower-case copy, so name must be given in lower case, but the value is
  // cut from the original: a boundary is case-sensitive and has to match its marker lines exactly.
  const std::string lower = Lower(value);
  size_t at = 0;
  while ((at = lower.find(';', at)) != std::string::npos) {
    ++at;
    size_t start = at;
    while (start < lower.size() && std::isspace(static_cast<unsigned char>(lower[start]))) ++start;
    if (lower.compare(start, name.size(), name) != 0) continue;
    size_t eq = start + name.size();
    while (eq < lower.size() && lower[eq] == ' ') ++eq;
    // The name was compared as a prefix only; the '=' demanded here turns away a longer name that
    // merely begins the same way.
    if (eq >= lower.size() || lower[eq] != '=') continue;
    size_t begin = eq + 1;
    while (begin < lower.size() && lower[begin] == ' ') ++begin;
    if (begin < value.size() && value[begin] == '"') {
      const size_t close = value.find('"', begin + 1);
      // Without a closing quote the rest of the header is taken.
      return std::string(value.substr(begin + 1, close == std::string_view::npos ? close : close - begin - 1));
    }
    size_t end = begin;
    while (end < value.size() && value[end] != ';' && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
    return std::string(value.substr(begin, end - begin));
  }
  return {};
}

// Splits headers from the body at the first empty line; unfolds the
// headers it needs.
Part ParsePart(std::string_view text) {
  Part part;
  size_t at = 0;
  std::string contentType;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    // The position is already past the empty line, so the body starts at the next byte.
    if (line.empty()) break;
    // A continuation line belongs to the header before it.
    std::string header(line);
    // A header folded after "multipart/related;" with its boundary on an indented next line
    // becomes one line here, joined by a single space. Without this the boundary would be lost.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
      size_t next = text.find('\n', at);
      if (next == std::string_view::npos) next = text.size();
      std::string_view more = text.substr(at, next - at);
      if (!more.empty() && more.back() == '\r') more.remove_suffix(1);
      header += ' ';
      header += Trim(more);
      at = next + 1;
    }
    const size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(Trim(std::string_view(header).substr(0, colon)));
    const std::string_view value = Trim(std::string_view(header).substr(colon + 1));
    if (name == "content-type") {
      contentType = std::string(value);
    } else if (name == "content-transfer-encoding") {
      part.encoding = Lower(value);
    }
  }
  // After a last line with no line feed the position is size + 1, for which substr would throw.
  part.body = at < text.size() ? text.substr(at) : std::string_view();
  // MIME's default type. A message without this header, even an empty one, is therefore never
  // taken for HTML.
  if (contentType.empty()) contentType = "text/plain";
  const size_t semicolon = contentType.find(';');
  part.type = Lower(Trim(std::string_view(contentType).substr(0, semicolon)));
  part.boundary = Parameter(contentType, "boundary");
  part.charset = Lower(Parameter(contentType, "charset"));
  return part;
}

// The parts of a multipart body, between its "--boundary" lines.
std::vector<std::string_view> SplitParts(std::string_view body, const std::string& boundary) {
  std::vector<std::string_view> parts;
  const std::string marker = "--" + boundary;
  size_t at = 0;
  // No part is open until the first marker, which drops any preamble before it.
  size_t start = std::string_view::npos;
  while (at <= body.size()) {
    size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= marker.size() && line.compare(0, marker.size(), marker) == 0) {
      // The part ends where the marker line starts, so the line break before the marker stays in
      // the part.
      if (start != std::string_view::npos) parts.push_back(body.substr(start, at - start));
      // The closing marker, with two more dashes, ends the list; text behind it is ignored.
      if (line.compare(marker.size(), 2, "--") == 0) return parts;
      start = end + 1;
    }
    at = end + 1;
  }
  // With no closing marker, as in a message cut short, the rest counts as the last part. The start
  // may lie past the end when the marker was the very last line.
  if (start != std::string_view::npos && start < body.size()) parts.push_back(body.substr(start));
  return parts;
}

std::string Decode(const Part& part) {
  const std::string body(part.body);
  if (part.encoding == "quoted-printable") return DecodeQuotedPrintable(body);
  if (part.encoding == "base64") return DecodeBase64(body);
  // Other encodings, such as 7bit and 8bit, leave the bytes as they are.
  return body;
}

// The bytes in UTF-8; unchanged when they are already or the charset is
// unknown here.
std::string ToUtf8(const std::string& bytes, const std::string& charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") return bytes;
  iconv_t cd = iconv_open("UTF-8//IGNORE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
  // Four bytes of output for each byte of input, with 16 to spare. Should the space still run out,
  // the loop below ends and what was converted is returned.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* put = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // iconv moves the pointers and counts itself, so after a bad byte the next call goes on where
    // this one stopped.
    if (iconv(cd, &in, &inLeft, &put, &outLeft) != static_cast<size_t>(-1)) break;
    // With //IGNORE the call can fail after it took every byte.
    if ((errno != EILSEQ && errno != EINVAL) || inLeft == 0) break;
    // A byte the charset does not know is passed over.
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Searches depth first in message order. The message itself is at depth 0, so multipart bodies at
// depths 0 to 7 are opened and one at depth 8 is not.
bool FindHtml(std::string_view text, int depth, std::string* html) {
  const Part part = ParsePart(text);
  if (part.type.compare(0, 10, "multipart/") == 0) {
    // An empty boundary would make every line that starts with two dashes a marker.
    if (part.boundary.empty() || depth >= kMaxDepth) return false;
    for (std::string_view inner : SplitParts(part.body, part.boundary)) {
      if (FindHtml(inner, depth + 1, html)) return true;
    }
    return false;
  }
  if (part.type != "text/html") return false;
  *html = ToUtf8(Decode(part), part.charset);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeQuotedPrintable(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '=') {
      out += c;
      continue;
    }
    // "=" at a line's end joins the lines.
    size_t j = i + 1;
    while (j < body.size() && (body[j] == ' ' || body[j] == '\t')) ++j;
    if (j < body.size() && (body[j] == '\r' || body[j] == '\n')) {
      // A CR LF pair counts as one line end; the loop's own increment then moves on to the next
      // line's first character.
      if (body[j] == '\r' && j + 1 < body.size() && body[j + 1] == '\n') ++j;
      i = j;
      continue;
    }
    // A '=' with nothing but blanks up to the end of the body is a soft break too, and is dropped
    // with them.
    if (j == body.size()) break;
    const int high = i + 1 < body.size() ? HexValue(body[i + 1]) : -1;
    const int low = i + 2 < body.size() ? HexValue(body[i + 2]) : -1;
    if (high < 0 || low < 0) {
      out += c;  // not an escape: kept as it is
      continue;
    }
    // "=C3" gives 12 * 16 + 3 = 195, the byte 0xC3.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string DecodeBase64(const std::string& body) {
  std::string out;
  out.reserve(body.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  // clang-format off
  for (const char c : body) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    // Line breaks and other characters outside the alphabet are skipped, so a group of four digits
    // may run across lines.
    if (v < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8 & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // clang-format on
  if (count == 3) {
    // Three digits hold 18 bits: two bytes and two spare low bits, which are shifted out.
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2 & 0xFF);
  } else if (count == 2) {
    // Two digits hold 12 bits, one byte and four spare: "YQ" is 24 * 64 + 16 = 1552, and 1552 / 16
    // = 97, the letter a. A single left-over digit is too short for a byte and gives nothing.
    out += static_cast<char>(bits >> 4);
  }
  return out;
}

bool ExtractMhtHtml(const std::string& message, std::string* html) {
  return html != nullptr && FindHtml(message, 0, html);
}

bool ConvertMhtFile(const char* inputPath, const char* outputPath) {
  if (inputPath == nullptr || outputPath == nullptr) return false;
  std::string message;
  {
    const int in = open(inputPath, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      std::snprintf(PluginErrorText, sizeof PluginErrorText, "Could not open MHT file (error reading from: %s)",
                    inputPath);
      return false;
    }
    char buffer[65536];
    ssize_t got = 0;
    // The limit is tested before each append, so the message can pass it by less than one buffer.
    // Whatever follows in a longer file is left unread and the search runs on the part loaded.
    while ((got = read(in, buffer, sizeof buffer)) > 0 && static_cast<int64_t>(message.size()) < kMaxInputBytes) {
      message.append(buffer, static_cast<size_t>(got));
    }
    close(in);
  }
  std::string html;
  if (!ExtractMhtHtml(message, &html)) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText, "Could not find an HTML part in the MHT file");
    return false;
  }
  if (g_config.MAXFILESIZE_LIMIT > 0 && static_cast<int64_t>(html.size()) >= g_config.MAXFILESIZE_LIMIT) {
    std::snprintf(PluginErrorText, sizeof PluginErrorText,
                  "Extracted content (%lld bytes) exceeds max file size (%lld bytes)",
                  static_cast<long long>(html.size()), static_cast<long long>(g_config.MAXFILESIZE_LIMIT));
    SetSkipReason(kSkipMaxFileSize);
    return false;
  }
  // An old file or link has to go first, because O_EXCL refuses any name that exists. It also
  // makes the open fail if something takes the name in between.
  unlink(outputPath);
  const int out = open(outputPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  size_t done = 0;
  while (ok && done < html.size()) {
    // write may take fewer bytes than offered; the loop goes on from what is done.
    const ssize_t wrote = write(out, html.data() + done, html.size() - done);
    if (wrote <= 0)
      ok = false;
    else
      done += static_cast<size_t>(wrote);
  }
  // Some write errors are reported only at close, so its result decides too.
  if (out >= 0 && close(out) != 0) ok = false;
  if (!ok) {
    unlink(outputPath);
    std::snprintf(PluginErrorText, sizeof PluginErrorText, "Unable to write converter output file %s", outputPath);
  }
  return ok;
}
