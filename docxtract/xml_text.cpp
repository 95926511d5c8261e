/*
 * Turns XML parts into plain text, and document properties into an HTML head, by searching for
 * byte patterns instead of building a tree. Each parse function first loads its part through
 * FileToMemory. Document text then passes through FilterTags three times, which puts marker bytes
 * over the tags, and a final loop turns the markers into spaces and line breaks. For a worksheet,
 * ParseStringTable has to run before ParseExcelFile, which looks up shared strings by their index
 * in its result. An unterminated element ends those two scans early without making the call fail.
 */
#include "docxtract/xml_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

// Start and end tables are paired by index, so an entry added to one needs its partner at the same
// place in the other. FilterTags counts only the start table, up to its empty text.
const char* const JoinStartTags[] = {"<w:t", "</w:t", "<w:r", "</w:r", ""};
const char* const JoinEndTags[] = {">", ">", ">", ">", ""};
const char* const LineBreakStartTags[] = {"</w:p", ""};
const char* const LineBreakEndTags[] = {">", ""};
const char* const SkipStartTags[] = {"<", ""};
const char* const SkipEndTags[] = {">", ""};

namespace {

constexpr char kFillSeparator = 1;
constexpr char kFillJoin = 2;
constexpr char kFillLineBreak = 3;
constexpr size_t kCellTagRoom = 71;
constexpr size_t kCellValueRoom = 127;
constexpr size_t npos = std::string_view::npos;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Position of needle in text at or after from, or npos.
size_t Find(std::string_view text, std::string_view needle, size_t from) {
  if (from > text.size()) return npos;
  return text.find(needle, from);
}

// Only the two characters that could end the attribute or tag are replaced. An '&' passes through
// as it is, because the values still carry the entities of the source part and escaping it would
// encode them twice.
void WriteEscaped(FILE* out, const char* value) {
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '"') {
      std::fputs("&quot;", out);
    } else if (*p == '>') {
      std::fputs("&gt;", out);
    } else {
      std::fputc(*p, out);
    }
  }
}

}  // namespace

void strnset(char* text, int fill, size_t count) { std::memset(text, fill, count); }

bool FileToMemory(const char* path, std::string* text) {
  text->clear();
  File file(std::fopen(path, "rb"));
  if (!file) return false;
  struct stat st {};
  // fopen can succeed on a directory, so the file type is checked before the size is used.
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxPartSize) {
    return false;
  }
  text->resize(static_cast<size_t>(st.st_size));
  const size_t got = text->empty() ? 0 : std::fread(text->data(), 1, text->size(), file.get());
  // A file that became shorter after fstat leaves only the bytes really read, without zero
  // padding.
  text->resize(got);
  return true;
}

// Works in place and keeps the length, so positions stay valid: with the join tables,
// "<w:t>Hi</w:t>" becomes five bytes of fill, "Hi" and six bytes of fill.
void FilterTags(char* text, size_t length, const char* const* startTags, const char* const* endTags, char fill,
                bool anyFollower) {
  size_t count = 0;
  while (startTags[count][0] != '\0') ++count;
  const std::string_view view(text, length);
  // Where each end text next occurs: the scan only moves forward, so a cached
  // place is reused until the scan passes it, and a text found missing stays
  // missing. That keeps a part full of '<' linear.
  constexpr size_t kUnknown = npos - 1;
  std::vector<size_t> nextEnd(count, kUnknown);
  size_t pos = 0;
  while (pos < length) {
    const size_t at = view.find('<', pos);
    if (at == npos) break;
    bool matched = false;
    for (size_t i = 0; i < count; ++i) {
      const std::string_view start(startTags[i]);
      if (view.compare(at, start.size(), start) != 0) continue;
      const size_t after = at + start.size();
      // Without this check "<w:t" would also match "<w:tbl>", and "</w:p" would match "</w:pPr>".
      if (!anyFollower && after < length && text[after] != ' ' && text[after] != '>') continue;
      size_t& end = nextEnd[i];
      // A cached end at or before this '<' belongs to a stretch already passed, so it is looked up
      // again; npos is final.
      if (end == kUnknown || (end != npos && end <= at)) end = Find(view, endTags[i], at + 1);
      if (end == npos) continue;
      const size_t stop = end + std::strlen(endTags[i]);
      strnset(text + at, fill, stop - at);
      pos = stop;
      matched = true;
      break;
    }
    // Steps over a '<' that no entry claimed, so the loop always advances.
    if (!matched) pos = at + 1;
  }
}

bool ParseAndStripXMLFile(const char* partFile, const char* outputFile) {
  std::string text;
  if (!FileToMemory(partFile, &text)) return false;
  // The order matters: the skip tables match any '<' that has a '>' after it, so running them
  // earlier would wipe out the run and paragraph tags that need their own markers.
  FilterTags(text.data(), text.size(), JoinStartTags, JoinEndTags, kFillJoin, false);
  FilterTags(text.data(), text.size(), LineBreakStartTags, LineBreakEndTags, kFillLineBreak, false);
  FilterTags(text.data(), text.size(), SkipStartTags, SkipEndTags, kFillSeparator, true);
  File out(std::fopen(outputFile, "a"));
  if (!out) return false;
  std::string written;
  written.reserve(text.size());
  // Starting as if after a separator keeps the tags at the head of the part from writing a leading
  // space.
  char before = kFillSeparator;
  for (const char c : text) {
    if (c == '\0') break;
    // A tag leaves one marker per byte, so only the first of a run counts.
    // "A</w:t></w:r></w:p><w:p>" gives "A", nothing for the join bytes, one line break and then
    // one space for the opening paragraph tag.
    if (c == kFillSeparator) {
      if (before != kFillSeparator) written += ' ';
    } else if (c == kFillLineBreak) {
      if (before != kFillLineBreak) written += '\n';
    } else if (c != kFillJoin) {
      written += c;
    }
    before = c;
  }
  return std::fwrite(written.data(), 1, written.size(), out.get()) == written.size();
}

void GetTagContent(char* text, const char* startText, const char* endText, char* content, size_t contentSize) {
  char* start = std::strstr(text, startText);
  char* end = std::strstr(text, endText);
  // Both searches start at the beginning of the text, so an end text lying before the start text
  // also ends up here. content is left untouched, which is why the caller passes it zero-filled.
  if (start == nullptr || end == nullptr || end <= start + 7) return;
  char* close = std::strchr(start + std::strlen(startText), '>');
  if (close != nullptr && close < end) {
    size_t n = 0;
    for (const char* p = close + 1; p < end && n + 1 < contentSize; ++p) {
      // Bytes of 128 and above would be negative in a signed char and fail the comparison below,
      // which would drop all non-ASCII UTF-8 text.
      const auto b = static_cast<unsigned char>(*p);
      if (b == '\r' || b == '\n') {
        content[n++] = ' ';
      } else if (b > 20) {
        content[n++] = static_cast<char>(b);
      }
    }
    content[n] = '\0';
  }
  // The element is overwritten even when no content was copied, so a repeated call finds the next
  // one.
  strnset(start, kFillSeparator, static_cast<size_t>(end - start) + std::strlen(endText));
}

bool ParseXMLForMeta(const char* partFile, const char* outputFile) {
  struct Field {
    const char* start;
    const char* end;
    const char* before;
    const char* after;
    size_t room;
  };
  static const Field kFields[] = {
      {"<dc:title", "</dc:title>", "<title>", "</title>\n", 511},
      {"<dc:description", "</dc:description>", "<meta name=\"description\" content=\"", "\">\n", 1999},
      {"<dc:creator", "</dc:creator>", "<meta name=\"Author\" content=\"", "\">\n", 19999},
      {"<cp:keywords", "</cp:keywords>", "<meta name=\"keywords\" content=\"", "\">\n", 19999},
  };
  std::string text;
  if (!FileToMemory(partFile, &text)) return false;
  std::vector<std::string> values;
  for (const Field& f : kFields) {
    // The extra byte holds the NUL; a title can thus be 511 bytes long. A field that is not found
    // stays all zeros and shrinks to an empty value, which writes no line.
    std::string value(f.room + 1, '\0');
    GetTagContent(text.data(), f.start, f.end, value.data(), value.size());
    value.resize(std::strlen(value.c_str()));
    values.push_back(std::move(value));
  }
  // Opened only after the part has been read, so an unreadable part leaves the output file
  // untouched.
  File out(std::fopen(outputFile, "a"));
  if (!out) return false;
  std::fputs("<head>\n", out.get());
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    std::fputs(kFields[i].before, out.get());
    WriteEscaped(out.get(), values[i].c_str());
    std::fputs(kFields[i].after, out.get());
  }
  std::fputs("</head>\n", out.get());
  return true;
}

bool ParseStringTable(const char* partFile, std::vector<std::string>* strings) {
  strings->clear();
  std::string text;
  if (!FileToMemory(partFile, &text)) return false;
  // The view stops at the first NUL byte, if the part holds one.
  const std::string_view view(text.data(), std::strlen(text.c_str()));
  strings->reserve(1000);
  size_t at = view.find("<t");
  while (at != npos) {
    const size_t close = view.find('>', at);
    const size_t end = view.find("</t>", at);
    if (close == npos || end == npos) break;
    // An element whose start tag does not close before "</t>" holds no text.
    if (close < end) strings->emplace_back(view.substr(close + 1, end - close - 1));
    at = view.find("<t", end + 4);
  }
  strings->shrink_to_fit();
  return true;
}

namespace {

// The texts of the <t> elements in an inline string's <is> element, joined
// and cut to a cell value's room.
std::string InlineStringText(std::string_view element) {
  std::string text;
  for (size_t at = element.find("<t"); at != npos; at = element.find("<t", at + 2)) {
    // Requires a complete tag name, so longer names that begin with 't' are passed over.
    if (at + 2 >= element.size() || (element[at + 2] != '>' && element[at + 2] != ' ')) continue;
    const size_t open = element.find('>', at);
    const size_t close = open == npos ? npos : element.find("</t>", open);
    if (close == npos) break;
    text += element.substr(open + 1, close - open - 1);
    at = close;
  }
  // The limit applies to the joined text, not to each run.
  if (text.size() > kCellValueRoom) text.resize(kCellValueRoom);
  return text;
}

}  // namespace

bool ParseExcelFile(const char* partFile, const std::vector<std::string>& strings, FILE* output) {
  std::string text;
  if (!FileToMemory(partFile, &text)) return false;
  const std::string_view view(text.data(), std::strlen(text.c_str()));
  const size_t dataEnd = view.find("</sheetData>");
  size_t row = view.find("<row");
  std::string line;
  while (row != npos && dataEnd != npos && row < dataEnd) {
    const size_t rowEnd = view.find("</row>", row);
    size_t cell = view.find("<c", row);
    if (rowEnd == npos || cell == npos || cell > rowEnd) break;
    line.clear();
    while (cell != npos && cell < rowEnd) {
      const size_t tagEnd = view.find('>', cell);
      if (tagEnd == npos || tagEnd > rowEnd) break;
      const std::string_view tag = view.substr(cell, std::min(tagEnd + 1 - cell, kCellTagRoom));
      size_t next = tagEnd;
      if (tag.find("/>") != npos) {
        line += '\t';
      } else {
        // Cutting the view at its end, not its start, keeps positions absolute while the search
        // cannot run into the next row. The searches below stop at cellEnd in the same way, so an
        // empty cell cannot pick up its neighbour's value.
        const std::string_view row_view = view.substr(0, rowEnd);
        const size_t cellEnd = row_view.find("</c>", tagEnd);
        if (cellEnd == npos) break;
        const size_t value = view.substr(0, cellEnd).find("<v>", tagEnd);
        if (value == npos) {
          // An inline string holds its text in the <t> elements of <is>.
          const size_t inline_ = view.substr(0, cellEnd).find("<is>", tagEnd);
          // Ends only the cell loop; the cells collected so far are still written as a line.
          if (inline_ == npos) break;
          line += InlineStringText(view.substr(inline_, cellEnd - inline_));
          line += '\t';
          cell = view.find("<c", cellEnd);
          continue;
        }
        const size_t valueEnd = view.substr(0, cellEnd).find("</v>", value);
        if (valueEnd == npos) break;
        const std::string valueText(view.substr(value + 3, std::min(valueEnd - value - 3, kCellValueRoom)));
        if (tag.find("t=\"s\"") != npos) {
          const long index = std::strtol(valueText.c_str(), nullptr, 0);
          // An index outside the table adds no text, but the tab below is still written, so later
          // cells keep their column.
          if (index >= 0 && static_cast<size_t>(index) < strings.size()) line += strings[static_cast<size_t>(index)];
        } else {
          line += valueText;
        }
        // A tab follows each cell, the last included: a shared string "Name" and the number 12
        // give "Name", tab, "12", tab, line break.
        line += '\t';
        // Nothing but the cell's own elements lies before its end.
        next = cellEnd;
      }
      cell = view.find("<c", next);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), output);
    row = view.find("<row", rowEnd);
  }
  return true;
}
