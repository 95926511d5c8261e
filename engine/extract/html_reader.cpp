/*
 * Turns a page's text into indexed words by overwriting its markup in place and passing what is
 * left to the word indexer. IndexHTMLPage handles the body: it blanks blocks, tests for duplicates
 * and filtered content, collects metadata, and then replaces headings, inline tags and remaining
 * tags before it decodes entities and indexes. IndexPageFields follows with the description,
 * title, file name, keywords and link text. The two share g_currentPage, where metadata waits
 * between them and blankedBytes counts the overwritten bytes that DensityWeight later subtracts.
 * Texts must end in a NUL, since several helpers run to it and take no length.
 */
#include "engine/extract/html_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/char_class.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/logger.h"
#include "engine/core/page_description.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/shared_memory.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/extract/converter_programs.h"
#include "engine/extract/duplicates.h"
#include "engine/extract/file_pipeline.h"
#include "engine/extract/image_metadata.h"
#include "engine/extract/meta_reader.h"
#include "engine/extract/thumbnails.h"
#include "engine/index/page_records.h"
#include "engine/index/word_indexer.h"

namespace {

// Paired by index with kBlockEnds and tried in order. "<!--VESKSTOP-->" has to stand before
// "<!--", or the plain comment would match first and the blanking would end at its own "-->"
// instead of at the restart marker.
const char* const kBlockStarts[] = {"<?", "<%", "<!--VESKSTOP-->", "<!--", "<script", "<style", "</br", "<br"};
const char* const kBlockEnds[] = {"?>", "%>", "<!--VESKRESTART-->", "-->", "/script>", "/style>", ">", ">"};
constexpr size_t kBlockCount = std::size(kBlockStarts);

// "<b" and "<i" are also the start of "<body" and "<img", so this table is used with prefixOnly
// false, which demands the end of the tag name after the marker.
const char* const kInlineStarts[] = {"<font", "</font", "<b",      "</b",      "<i",   "</i",
                                     "<span", "</span", "<strong", "</strong", "<em",  "</em",
                                     "<wbr",  "</wbr",  "<sup",    "</sup",    "<sub", "</sub"};
const char* const kInlineEnds[] = {">", ">", ">", ">", ">", ">", ">", ">", ">",
                                   ">", ">", ">", ">", ">", ">", ">", ">", ">"};
constexpr size_t kInlineCount = std::size(kInlineStarts);
static_assert(std::size(kInlineEnds) == kInlineCount);

// Compared as prefixes of the attribute name, ignoring case, once BlankHTMLTags has found an '='
// close behind it.
const char* const kEventNames[] = {"onclick",     "onload",     "onfocus",    "onsubmit",    "onreset",   "onselect",
                                   "onchange",    "onunload",   "ondblclick", "onmousedown", "onmouseup", "onmouseover",
                                   "onmousemove", "onmouseout", "onblur",     "onkeypress",  "onkeydown", "onkeyup"};

// Markers have at most this many bytes.
constexpr size_t kMaxMarkers = 32;
// Texts with at most this many bytes left after blanking get the full density weight of 5.
constexpr int64_t kDenseTextLimit = 19999;

bool StartsNoCase(const char* text, const char* end, const char* marker, size_t length) {
  if (static_cast<size_t>(end - text) < length) return false;
  // Markers share their '<': most candidates already differ in the next byte,
  // and a page has many '<' tried against every marker.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (length >= 2 && upper(text[1]) != upper(marker[1])) return false;
  return CompareNoCaseN(text, marker, length) == 0;
}

// The first case-insensitive occurrence of marker in [from, end).
char* FindMarker(char* from, const char* end, const char* marker, size_t length) {
  // An empty marker matches at once, which also keeps marker[0] below from being the terminator.
  if (length == 0) return from;
  const unsigned char first = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(marker[0])));
  // Stops while a whole marker still fits before end, so the comparison does not run past the
  // given range.
  for (char* p = from; end - p >= static_cast<std::ptrdiff_t>(length); ++p) {
    if (std::tolower(static_cast<unsigned char>(*p)) == first && CompareNoCaseN(p, marker, length) == 0) return p;
  }
  return nullptr;
}

bool IsTagNameEnd(char c) { return c == '>' || c == ' ' || c == '\r' || c == '\n'; }

// Jumps from one '<' to the next and tries the markers in table order; the first that matches and
// has an end is overwritten from its start through its end marker. The text keeps its length, so
// offsets into it stay valid. A start without an end stays as it is.
void BlankPairs(char* text, int64_t length, const char* const* starts, const char* const* ends, size_t count, char fill,
                bool prefixOnly, bool keepOwnMarkers) {
  if (text == nullptr || length < 1 || count == 0) return;
  // Pairs beyond the first 32 are ignored, because the arrays below have that many entries.
  count = std::min(count, kMaxMarkers);
  bool endMissing[kMaxMarkers] = {};
  size_t startLength[kMaxMarkers];
  size_t endLength[kMaxMarkers];
  for (size_t i = 0; i < count; ++i) {
    startLength[i] = std::strlen(starts[i]);
    endLength[i] = std::strlen(ends[i]);
  }
  char* const end = text + length;
  char* p = static_cast<char*>(std::memchr(text, '<', static_cast<size_t>(length)));
  while (p != nullptr && p < end) {
    char* resume = p + 1;
    for (size_t i = 0; i < count; ++i) {
      if (endMissing[i] || !StartsNoCase(p, end, starts[i], startLength[i])) continue;
      // Only a tag name needs its end: "<!--x" opens a comment all the same.
      if (!prefixOnly && std::isalpha(static_cast<unsigned char>(starts[i][startLength[i] - 1]))) {
        char* next = p + startLength[i];
        if (next >= end || !IsTagNameEnd(*next)) continue;
      }
      // Leaves the indexer's own comments in place. It breaks instead of continuing, because a
      // later marker such as "<!--" must not take the comment either.
      if (keepOwnMarkers && StartsNoCase(p, end, "<!--VESK", 8)) break;
      // The search begins at the start marker itself, so the two may overlap: in "<!-->" the end
      // "-->" is found at offset 2 and five bytes are blanked.
      char* close = FindMarker(p, end, ends[i], endLength[i]);
      if (close == nullptr) {
        // Every later search would fail too: the text only loses bytes.
        endMissing[i] = true;
        continue;
      }
      char* blockEnd = close + endLength[i];
      std::memset(p, fill, static_cast<size_t>(blockEnd - p));
      g_currentPage.blankedBytes += static_cast<int32_t>(blockEnd - p);
      // Goes on behind the block, so markers inside it are not looked at again.
      resume = blockEnd;
      break;
    }
    if (resume >= end) break;
    p = static_cast<char*>(std::memchr(resume, '<', static_cast<size_t>(end - resume)));
  }
}

// Looks at three bytes: "<h2" gives 2, while "<hr" and "<h7" give 0. The result is 0 or 1 to 6,
// which lets callers use it as an index.
int HeadingLevel(const char* p, const char* end) {
  if (end - p < 3 || p[0] != '<' || (p[1] != 'h' && p[1] != 'H') || p[2] < '1' || p[2] > '6') return 0;
  return p[2] - '0';
}

// For these types IndexHTMLPage leaves tags and entities alone. A type not listed here is treated
// as markup, so a new plain-text type has to be added or its '<' characters will start tags.
bool IsTextLikeType(FileType type) {
  switch (type) {
    case FileType::Text:
    case FileType::Unknown:
    case FileType::Doc:
    case FileType::Ppt:
    case FileType::Xls:
    case FileType::Wpd:
    case FileType::OpenDocument:
    case FileType::Rtf:
    case FileType::Djvu:
    case FileType::Undetermined:
    case FileType::Pdf: return true;
    default: return false;
  }
}

bool IsWordByte(unsigned char c) { return std::isalnum(c) != 0; }

// The rule text occurs in text as a whole word, ignoring case.
bool ContainsWholeWord(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  if (n == 0) return false;
  // Goes on one byte after a failed hit, since a later one may stand alone: "cat" is first found
  // inside "concat" and then as a word in "concat cat".
  for (const char* at = FindNoCase(text, word); at != nullptr; at = FindNoCase(at + 1, word)) {
    const bool before = at > text && IsWordByte(static_cast<unsigned char>(at[-1]));
    // At the end of the text at[n] is the terminator, which is no word byte, so a word at the very
    // end still matches.
    const bool after = IsWordByte(static_cast<unsigned char>(at[n]));
    if (!before && !after) return true;
  }
  return false;
}

void BlankHtml5Sections(char* text, int64_t length) {
  struct Section {
    uint8_t on;
    const char* start;
    const char* end;
  };
  const Section sections[] = {
      {g_config.INDEXHTML5.HEADER, "<header", "</header"},    {g_config.INDEXHTML5.FOOTER, "<footer", "</footer"},
      {g_config.INDEXHTML5.ARTICLE, "<article", "</article"}, {g_config.INDEXHTML5.NAV, "<nav", "</nav"},
      {g_config.INDEXHTML5.SECTION, "<section", "</section"},
  };
  for (const Section& s : sections) {
    // A section whose option is off loses its text as well as its tags. One that is on is left for
    // the later steps, which remove just the tags.
    if (!s.on) BlankTagPairs(text, length, &s.start, &s.end, 1, kFillBlank, true);
  }
}

// The text after "<pre>" up to the last "</pre>" after it (converted PDF
// text with its metadata head).
char* PdfContent(char* text) {
  char* pre = FindNoCase(text, "<pre>");
  if (pre == nullptr) return text;
  char* content = pre + 5;
  char* last = nullptr;
  // The last "</pre>" counts because the document's own text may contain one. The cut shortens the
  // string, so the caller has to measure it again.
  for (char* at = FindNoCase(content, "</pre>"); at != nullptr; at = FindNoCase(at + 1, "</pre>")) last = at;
  if (last != nullptr) *last = '\0';
  return content;
}

// Text a document reader or converter wrote: what the document says, never
// markup, whatever it looks like. Only the metadata block a reader adds after
// it is read as META.
bool IsReaderText(FileType type) {
  // These types are a subset of IsTextLikeType. PDF, RTF and plain text are missing here, so their
  // text goes to ParseMetaTags from its beginning.
  return type == FileType::Doc || type == FileType::Ppt || type == FileType::Xls || type == FileType::Wpd ||
         type == FileType::OpenDocument || type == FileType::Djvu;
}

void PublishCurrentPage(const char* displayName) {
  // The status is a convenience: when the block is busy the update is dropped rather than waited
  // for. When this thread already holds it, the early return keeps the unlock below from giving up
  // the caller's lock.
  if (HoldsStatusBlock() || !TryLockStatusBlock()) return;
  SetStatusText(displayName);
  UnlockStatusBlock();
}

// Indexes a copy, so the stored field keeps its bytes.
void IndexFieldCopy(void (*indexer)(char*, int64_t, int32_t, bool), const char* text, int32_t weight) {
  std::string copy(text);
  indexer(copy.data(), static_cast<int64_t>(copy.size()), weight, false);
}

void CleanField(char* text) {
  DecodeHTMLEntities(text);
  RemoveFillerBytes(text);
}

// "Microsoft Word - report.doc" becomes "report". The prefix must match in case, the ending need
// not, and a remaining title of just ".doc" is kept so that it does not become empty.
void TrimPdfTitle(char* title) {
  static constexpr char kPrefix[] = "Microsoft Word - ";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  if (std::strncmp(title, kPrefix, kPrefixLength) != 0) return;
  std::memmove(title, title + kPrefixLength, std::strlen(title + kPrefixLength) + 1);
  const size_t n = std::strlen(title);
  if (n > 4 && CompareNoCase(title + n - 4, ".doc") == 0) title[n - 4] = '\0';
}

}  // namespace

void BlankTagPairs(char* text, int64_t length, const char* const* startMarkers, const char* const* endMarkers,
                   size_t count, char fill, bool prefixOnly) {
  BlankPairs(text, length, startMarkers, endMarkers, count, fill, prefixOnly, false);
}

// Differs from BlankTagPairs in one point: comments that begin with "<!--VESK" survive.
void BlankTagBlocks(char* text, int64_t length, const char* const* startMarkers, const char* const* endMarkers,
                    size_t count, char fill, bool prefixOnly) {
  BlankPairs(text, length, startMarkers, endMarkers, count, fill, prefixOnly, true);
}

// Replaces the heading tags by marker and weight bytes without changing the length. With weight 3,
// "<h2>Tools</h2>" becomes startByte, 3, two blanks, "Tools", endByte, 3 and three blanks. No '<'
// is left from these tags, so BlankHTMLTags later passes over them.
void BlankHeadings(char* text, int64_t length, char startByte, char endByte, int32_t weight) {
  if (text == nullptr || length < 1) return;
  // A weight byte of 0 would end the text; the indexer reads 1 to 5.
  const char weightByte = static_cast<char>(std::clamp(std::abs(weight), 1, 255));
  char* const end = text + length;
  // Indexed by heading level, 1 to 6. Once a level's closing tag is not found, later headings of
  // that level skip the search.
  bool endMissing[7] = {};
  char* p = static_cast<char*>(std::memchr(text, '<', static_cast<size_t>(length)));
  while (p != nullptr && p < end) {
    char* resume = p + 1;
    const int level = HeadingLevel(p, end);
    if (level != 0) {
      char* open = static_cast<char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
      if (open != nullptr) {
        p[0] = startByte;
        p[1] = weightByte;
        std::memset(p + 2, kFillBlank, static_cast<size_t>(open + 1 - (p + 2)));
        // Continues right after the opening tag, not after the closing one, so headings nested
        // inside are handled too.
        resume = open + 1;
        const char closeTag[] = {'<', '/', 'h', static_cast<char>('0' + level), '\0'};
        char* close = endMissing[level] ? nullptr : FindMarker(resume, end, closeTag, 4);
        char* closeEnd = close != nullptr
                             ? static_cast<char*>(std::memchr(close, '>', static_cast<size_t>(end - close)))
                             : nullptr;
        if (close == nullptr) endMissing[level] = true;
        if (closeEnd != nullptr) {
          close[0] = endByte;
          close[1] = weightByte;
          std::memset(close + 2, kFillBlank, static_cast<size_t>(closeEnd + 1 - (close + 2)));
        }
      }
    }
    if (resume >= end) break;
    p = static_cast<char*>(std::memchr(resume, '<', static_cast<size_t>(end - resume)));
  }
}

// Blanks one attribute from its name on and returns the first byte after it. A quoted value runs
// to its matching quote, so the '>' in onclick="if(a>b)go()" does not end the tag; an unquoted
// value is blanked up to the tag's '>'. Newlines stay, because the caller counts lines by them.
char* BlankEventAttribute(char* name, char fill) {
  char* p = name;
  int32_t blanked = 0;
  auto blank = [&](char* at) {
    if (*at != '\n') {
      *at = fill;
      ++blanked;
    }
  };
  while (*p != '\0' && *p != '=' && *p != '>') blank(p++);
  if (*p == '=') {
    blank(p++);
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') blank(p++);
    if (*p == '"' || *p == '\'') {
      const char quote = *p;
      blank(p++);
      while (*p != '\0' && *p != quote) blank(p++);
      if (*p == quote) blank(p++);
    } else {
      while (*p != '\0' && *p != '>') blank(p++);
    }
  }
  g_currentPage.blankedBytes += blanked;
  return p;
}

// Walks the text once, tracking whether it is inside a tag and inside a quoted value, and
// overwrites tags except for their newlines. Returns false when a '>' turned up inside a quoted
// value or the text ended within one; line then gets the line of the first such '>', or 0 if there
// was none.
bool BlankHTMLTags(char* text, char fill, int32_t* line) {
  if (line != nullptr) *line = 0;
  if (text == nullptr) return true;
  bool inTag = false;
  char quote = '\0';
  int32_t currentLine = 1;
  int32_t recordedLine = 0;
  bool quoteBroken = false;
  int32_t blanked = 0;
  char* p = text;
  while (*p != '\0') {
    const char c = *p;
    if (c == '\n') {
      ++currentLine;
      ++p;
      continue;
    }
    if (!inTag) {
      if (c == '<') {
        inTag = true;
        *p = fill;
        ++blanked;
      }
      ++p;
      continue;
    }
    if (quote != '\0') {
      if (c == quote) {
        quote = '\0';
      } else if (c == '>') {
        // A '>' in a quoted value ends the tag: the quote was probably never closed.
        if (!quoteBroken) recordedLine = currentLine;
        quoteBroken = true;
        quote = '\0';
        inTag = false;
      }
      *p++ = fill;
      ++blanked;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      // The '>' belongs to the tag and is overwritten by the common step at the end of the loop.
      inTag = false;
    } else if (c == ' ' && (p[1] == 'o' || p[1] == 'O') && (p[2] == 'n' || p[2] == 'N')) {
      bool event = false;
      // A cheap test before the name table: an '=' must follow within this range and before any
      // '>'. In " onmouseover=" it stands at index 12, counted from the space.
      for (int i = 3; i <= 17 && p[i] != '\0' && p[i] != '>'; ++i) {
        if (p[i] == '=') {
          event = true;
          break;
        }
      }
      if (event) {
        event = false;
        for (const char* name : kEventNames) {
          if (CompareNoCaseN(p + 1, name, std::strlen(name)) == 0) {
            event = true;
            break;
          }
        }
      }
      if (event) {
        *p = fill;
        ++blanked;
        char* next = BlankEventAttribute(p + 1, fill);
        // The helper passed over newlines without counting them, so they are added here to keep
        // the reported line right.
        for (char* q = p + 1; q < next; ++q) {
          if (*q == '\n') ++currentLine;
        }
        p = next;
        continue;
      }
    }
    *p++ = fill;
    ++blanked;
  }
  // Adds this function's own bytes; those of event attributes were already added by
  // BlankEventAttribute and are not in blanked.
  g_currentPage.blankedBytes += blanked;
  const bool valid = quote == '\0' && !quoteBroken;
  if (!valid && line != nullptr) *line = recordedLine;
  return valid;
}

// The first byte of a rule gives its direction ('-' excludes, any other byte includes) and the
// rest is what to look for. A rule starting with '<' decides at once, while among word rules the
// last match wins: "+garden" and then "-tools" reject a page holding both words. With
// FILTER_POSITIVE set, a page that matches nothing is rejected. The list ends at the first empty
// rule.
bool PassesContentFilter(const char* text) {
  bool include = !g_config.FILTER_POSITIVE;
  for (const char* rule : g_config.FILTER) {
    if (rule[0] == '\0') break;
    const bool ruleIncludes = rule[0] != '-';
    const char* body = rule + 1;
    if (body[0] == '<') {
      if (FindNoCase(text, body) != nullptr) return ruleIncludes;
    } else if (ContainsWholeWord(text, body)) {
      include = ruleIncludes;
    }
  }
  return include;
}

// Short texts get 5 and longer ones a value that falls with the logarithm of their size. For 20000
// bytes the logarithm is about 4.3: setting 1 gives 40 / 8.6 = 4.65, cut to 4, minus 5, so -1;
// setting 2 gives 40 / 17.2 = 2.3, cut to 2, so -3.
int32_t DensityWeight(int64_t length, int64_t blanked) {
  const int32_t setting = g_config.WORDWEIGHT_DENSITY;
  if (setting < 1) return 0;
  const int64_t effective = length - blanked;
  // Tested before the setting is told apart, so it also guarantees that the logarithm below gets a
  // number above 19999.
  if (effective <= kDenseTextLimit) return 5;
  const double logLength = std::log10(static_cast<double>(effective));
  int32_t weight;
  if (setting == 1) {
    weight = static_cast<int32_t>(40.0 / (2.0 * logLength)) - 5;
  } else if (setting == 2) {
    weight = static_cast<int32_t>(40.0 / (4.0 * logLength)) - 5;
  } else {
    return 0;
  }
  return std::clamp(weight, -5, 5);
}

// Indexes a page's body and works on the caller's buffer, which is changed afterwards. metaStart
// is the offset of a reader's metadata block, negative for none. False means an empty text, a
// duplicate or a filtered page; the last two also set the skip reason.
bool IndexHTMLPage(char* text, int64_t length, const char* displayName, FileType type, FileType container,
                   int64_t metaStart) {
  if (text == nullptr || length < 1) return false;
  if (displayName == nullptr) displayName = "";
  g_runStats.bytesScanned += static_cast<uint64_t>(length);
  g_runStats.pageWords = 0;

  bool useMeta = false;
  bool blankedType = !IsTextLikeType(type);
  if (type == FileType::Pdf) useMeta = g_config.PLUGIN_USEMETA.PDF != 0;
  if (type == FileType::Image || type == FileType::Media) {
    if (type == FileType::Media || ConverterAvailable[ToInt(FileType::Image)]) {
      ParseExifOutput(text, &length, displayName, type);
    }
  }
  if (blankedType) {
    // Comes before the duplicate test and the metadata, so scripts and comments neither make two
    // pages look different nor supply META tags.
    BlankTagPairs(text, length, kBlockStarts, kBlockEnds, kBlockCount, kFillBlank, true);
    BlankHtml5Sections(text, length);
    if (type == FileType::HTML && g_config.USE_CRC && !CheckPageDuplicate(text, length)) {
      SetSkipReason(kSkipDuplicate);
      return false;
    }
  }

  // Runs while ordinary tags are still in the text, because rules that start with '<' search the
  // markup.
  if (g_config.USEFILTER && !PassesContentFilter(text)) {
    LogFormat(kLogFiltered, "Filtered out file: %s", displayName);
    ++g_runStats.filesFiltered;
    SetSkipReason(kSkipContentFilter);
    return false;
  }

  if (IsReaderText(type)) {
    if (metaStart >= 0 && metaStart <= length) {
      // The metadata is read first and then cut off, so it is not indexed as content. With a
      // length of 200 and metaStart at 120, the last 80 bytes are parsed and the first 120 go on.
      ParseMetaTags(text + metaStart, false);
      text[metaStart] = '\0';
      length = metaStart;
    }
  } else {
    ParseMetaTags(text, useMeta);
    if (g_config.INDEXOPTIONS.PARAM) CollectParamValues(text);
  }

  // Has to follow ParseMetaTags, because the head with the metadata lies before "<pre>" and is
  // dropped here.
  if (type == FileType::Pdf && useMeta) {
    text = PdfContent(text);
    length = static_cast<int64_t>(std::strlen(text));
  }
  // A nearly empty PDF is reported but not refused, so its title and file name can still be
  // indexed.
  if (type == FileType::Pdf && length < 3) {
    LogFormat(kLogWarning, "No text content extracted from PDF file: %s", displayName);
  }

  LogFormat(kLogIndexed, "Indexing %s", displayName);
  PublishCurrentPage(displayName);

  const std::string extension = GetFileExtension(displayName, 0);
  // A picture already set for the page is kept.
  if (g_currentPage.imageUrl[0] == '\0' && !extension.empty()) {
    FindThumbnail(g_currentPage.imageUrl, type, displayName, extension.c_str());
  }

  if (blankedType) {
    const int32_t headings = g_config.WORDWEIGHT_HEADINGS;
    // Headings go before the general tag blanking, which would erase them without a trace. A
    // negative setting swaps the two marker bytes and passes the amount as positive: -2 puts
    // kWeightClose with 2 before the heading and kWeightOpen with 2 after it.
    if (headings > 0) {
      BlankHeadings(text, length, kWeightOpen, kWeightClose, headings);
    } else if (headings < 0) {
      BlankHeadings(text, length, kWeightClose, kWeightOpen, -headings);
    }
    // Inline tags need their own pass before BlankHTMLTags, which would give them kFillBlank like
    // any other tag.
    BlankTagPairs(text, length, kInlineStarts, kInlineEnds, kInlineCount, kFillJoined, false);
    int32_t line = 0;
    // The call has to stay on the left of the condition: it does the blanking, which is needed
    // even when errors are not logged.
    if (!BlankHTMLTags(text, kFillBlank, &line) && g_config.LOGHTMLERRORS) {
      if (line > 0) {
        LogFormat(kLogWarning,
                  "Suspected invalid HTML (possible unmatched quote characters) after line %d on page: %s "
                  "(content may not be correctly indexed)",
                  line, displayName);
      } else {
        LogFormat(kLogWarning,
                  "Suspected invalid HTML (possible unmatched quote characters) on page: %s (content may not "
                  "be correctly indexed)",
                  displayName);
      }
    }
    // Decoded after the tags are gone, since "&lt;b&gt;" is text and would otherwise be blanked as
    // a tag.
    DecodeHTMLEntities(text);
  }
  (void)container;

  // With content switched off the page still counts as read; its metadata and picture have been
  // collected by now.
  if (!g_config.INDEXOPTIONS.CONTENT) return true;
  // Calculated last, when the blanking steps above have added their bytes to blankedBytes.
  const int32_t density = DensityWeight(length, g_currentPage.blankedBytes);
  IndexDocument(text, length, g_config.WORDWEIGHT_CONTENT + density, g_config.USE_MAXWORDS_PER_PAGE_LIMIT != 0);
  return true;
}

// Indexes the fields after the body. Description and title are cleaned in place but indexed from
// copies, so they remain for the page's records. The order of the steps decides the order of the
// tokens.
void IndexPageFields(FileType type, const char* name, const char* linkText, bool makeDescription,
                     const char* fileNameOverride) {
  if (name == nullptr) name = "";
  char* description = g_currentPage.description.get();
  char* title = g_currentPage.title.get();

  if (description != nullptr && description[0] != '\0') {
    CleanField(description);
    IndexFieldCopy(IndexMetaText, description, g_config.WORDWEIGHT_DESC);
  }
  if (title != nullptr && title[0] != '\0') {
    if (type == FileType::Pdf) TrimPdfTitle(title);
    CleanField(title);
    if (g_config.INDEXOPTIONS.TITLE) IndexFieldCopy(IndexTitleText, title, g_config.WORDWEIGHT_TITLE);
  }
  if (g_config.INDEXOPTIONS.FILENAME) {
    std::string fileName(fileNameOverride != nullptr ? fileNameOverride : FileNameOfPath(name));
    // The buffer size includes the terminator, and the string is then cut to the decoded length.
    fileName.resize(DecodeURLInPlace(fileName.data(), fileName.size() + 1));
    IndexFieldCopy(IndexMetaText, fileName.c_str(), g_config.WORDWEIGHT_FILENAME);
    // An empty title is filled with the file name after titles were indexed, so the name is not
    // indexed a second time as a title. A long name is cut to fit the title buffer.
    if ((type == FileType::Binary || type == FileType::Text || type == FileType::BinaryNameOnly) && title != nullptr &&
        title[0] == '\0') {
      const size_t n = std::min(fileName.size(), kPageTitleSize - 1);
      std::memcpy(title, fileName.data(), n);
      title[n] = '\0';
    }
  }
  if (g_currentPage.keywords[0] != '\0') {
    CleanField(g_currentPage.keywords);
    // Indexed without a copy, as the keywords are emptied right afterwards.
    IndexMetaText(g_currentPage.keywords, static_cast<int64_t>(std::strlen(g_currentPage.keywords)),
                  g_config.WORDWEIGHT_KEYWORDS, false);
    g_currentPage.keywords[0] = '\0';
  }
  // A description made here comes too late to be indexed above, so its words do not count twice.
  // The step may blank tags in the primary scan buffer, so the body must have been indexed before.
  if (description != nullptr && description[0] == '\0' && makeDescription && g_primaryScanBuffer.data) {
    char* buffer = g_primaryScanBuffer.data.get();
    const bool context = g_config.RESULTOPTIONS.CONTEXT != 0;
    // When context is on, a description is made just for Pst, Mbox and Dbx. The four types
    // excluded below keep their '<' characters as text.
    if (!context || type == FileType::Pst || type == FileType::Mbox) {
      if (type != FileType::Undetermined && type != FileType::Unknown && type != FileType::Binary &&
          type != FileType::Text) {
        BlankHTMLTags(buffer, kFillBlank, nullptr);
      }
      MakeDescription(buffer);
    } else if (type == FileType::Dbx) {
      BlankHTMLTags(buffer, kFillBlank, nullptr);
      MakeDescription(buffer);
    }
  }
  // Written even when the page had no fields, and before the link text, which therefore follows
  // the separator.
  WritePageTextToken(0, 0);
  if (linkText != nullptr && linkText[0] != '\0' && (g_config.INDEXOPTIONS.LINKTEXT || g_config.INDEXOPTIONS.ALTTEXT)) {
    IndexFieldCopy(IndexMetaText, linkText, g_config.WORDWEIGHT_LINKTEXT);
  }
}
