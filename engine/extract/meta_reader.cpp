/*
 * Reads a page's title, meta tags and param values out of its HTML text and stores them in
 * g_currentPage and the custom fields of g_config. ParseMetaTags drives the work: it passes the
 * text to one reader after another, and these fetch values through GetMetaContent. A tag that was
 * read is overwritten with blanks of the same length, so pointers into the text stay valid and a
 * repeated search moves on to the next tag of that name. Readers mostly keep a field that is
 * already filled, so their order decides which source wins. Stored text is converted to UTF-8
 * last.
 */
#include "engine/extract/meta_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

#include "engine/core/charset_table.h"
#include "engine/core/current_page.h"
#include "engine/core/dates.h"
#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/logger.h"
#include "engine/core/page_description.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/extract/categories.h"
#include "engine/extract/code_pages.h"
#include "engine/extract/html_reader.h"
#include "engine/extract/text_cut.h"
#include "textkeys/char_table.h"

namespace {

// The search patterns add two quotes and a zero, hence the buffers of kMaxMetaName + 3. Longer
// names are refused before a pattern is built.
constexpr size_t kMaxMetaName = 97;
constexpr size_t kKeywordsLimit = kPageKeywordsSize - 1;  // 20,000 characters
constexpr size_t kWorkSize = kPageKeywordsSize;
constexpr size_t kCategoryNameSize = 51;
constexpr size_t kImageValueSize = kMaxUrlLength;  // 2,082 characters and the zero
// Option numbers are stored in a uint8_t; with 254 options the highest number is 253.
constexpr size_t kMaxOptions = 254;

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Overwrites without moving anything, so the text keeps its length. The count in blankedBytes
// grows by the same amount; an empty or reversed range does nothing.
void Blank(char* from, char* to) {
  if (to <= from) return;
  std::memset(from, kFillBlank, static_cast<size_t>(to - from));
  g_currentPage.blankedBytes += static_cast<int32_t>(to - from);
}

// The first case-insensitive occurrence of pattern that starts in
// [from, end); null when none.
char* FindNoCaseBefore(char* from, const char* end, const char* pattern) {
  const size_t n = std::strlen(pattern);
  for (char* p = from; p < end && *p != '\0'; ++p) {
    if (CompareNoCaseN(p, pattern, n) == 0) return p;
  }
  return nullptr;
}

char* FindQuoteBefore(char* from, const char* end) {
  for (char* p = from; p < end && *p != '\0'; ++p) {
    if (IsQuote(*p)) return p;
  }
  return nullptr;
}

// Copies [from, to) into output: bytes above floor kept, CR and LF as
// spaces, the rest dropped; at most outputSize - 1 bytes, terminated.
void CopyValue(const char* from, const char* to, unsigned char floor, char* output, size_t outputSize) {
  if (output == nullptr || outputSize == 0) return;
  size_t n = 0;
  for (const char* p = from; p < to && *p != '\0' && n + 1 < outputSize; ++p) {
    const auto b = static_cast<unsigned char>(*p);
    if (b == '\r' || b == '\n') {
      output[n++] = ' ';
    } else if (b > floor) {
      output[n++] = *p;
    }
  }
  output[n] = '\0';
}

// The value of the quoted "content" attribute of the tag [tagStart, tagEnd),
// looked for after the name first: its opening and closing quote.
bool FindContentValue(char* afterName, char* tagStart, char* tagEnd, char** open, char** close) {
  // The second round starts at the tag's '<' and finds the value in tags that put content before
  // the name, as in <meta content="a" name="b">.
  for (char* from : {afterName, tagStart}) {
    char* content = FindNoCaseBefore(from, tagEnd, "content");
    if (content == nullptr) continue;
    char* quote = FindQuoteBefore(content + 7, tagEnd);
    if (quote == nullptr) continue;
    // The value ends at the same kind of quote that opened it, so content="it's" is read whole.
    // Without a closing quote the search gives up instead of trying the other start.
    char* end = std::strchr(quote + 1, *quote);
    if (end == nullptr) return false;
    *open = quote;
    *close = end;
    return true;
  }
  return false;
}

// The pointers lead into the page text. The quote counts cover the stretch from just after the
// quoted name to tagEnd.
struct MetaTag {
  char* name = nullptr;      // the quoted name
  char* tagStart = nullptr;  // its '<'
  char* tagEnd = nullptr;    // its '>'
  int doubleQuotes = 0;
  int singleQuotes = 0;
};

// The first quoted occurrence of name that sits inside one tag.
bool FindMetaTag(char* text, const char* name, MetaTag* tag) {
  char pattern[kMaxMetaName + 3];
  // The quotes belong to the pattern, so "description" does not match inside "VESKDESCRIPTION".
  // Any quoted attribute value matches, not just that of name: an http-equiv="last-modified" is
  // found as well. Double-quoted names are tried throughout the text before single-quoted ones.
  for (char quote : {'"', '\''}) {
    snprintf(pattern, sizeof pattern, "%c%s%c", quote, name, quote);
    const size_t length = std::strlen(pattern);
    for (char* at = FindNoCase(text, pattern); at != nullptr; at = FindNoCase(at + 1, pattern)) {
      int dq = 0;
      int sq = 0;
      char* gt = FindCharCountingQuotes(at + length, '>', &dq, &sq);
      if (gt == nullptr) break;  // no tag closes after this one or any later one
      char* lt = nullptr;
      // Walks back from the '>' to the nearest '<'. If that lies behind the name, or a '>' stands
      // between it and the name, the quoted word is plain text between tags and the search goes
      // on.
      for (char* p = gt - 1; p >= text; --p) {
        if (*p == '<') {
          lt = p;
          break;
        }
      }
      if (lt == nullptr || lt >= at) continue;
      if (std::memchr(lt, '>', static_cast<size_t>(at - lt)) != nullptr) continue;
      *tag = {at, lt, gt, dq, sq};
      return true;
    }
  }
  return false;
}

size_t KeywordsLength() { return std::strlen(g_currentPage.keywords); }

// Appends value after a space (none while the keywords are empty) when the
// whole still stays below 20,000 characters.
void AppendKeywordsIfFits(const char* value) {
  const size_t have = KeywordsLength();
  const size_t add = std::strlen(value);
  if (add == 0) return;
  const size_t space = have > 0 ? 1 : 0;
  if (have + space + add >= kKeywordsLimit) return;
  char* at = g_currentPage.keywords + have;
  if (space != 0) *at++ = ' ';
  std::memcpy(at, value, add + 1);
}

// Appends value after a space, cut so that the keywords keep at most 20,000
// characters.
void AppendKeywordsCut(const char* value) {
  size_t have = KeywordsLength();
  if (value[0] == '\0' || have >= kKeywordsLimit) return;
  if (have > 0) g_currentPage.keywords[have++] = ' ';
  size_t add = std::min(std::strlen(value), kKeywordsLimit - have);
  add = CompleteCharacterPrefix(value, add);
  std::memcpy(g_currentPage.keywords + have, value, add);
  g_currentPage.keywords[have + add] = '\0';
}

// Copies at most the smallest of value length, maxChars and fieldSize - 1, and always terminates.
// fieldSize must be at least 1, or the subtraction wraps.
void CopyText(char* field, size_t fieldSize, const char* value, size_t maxChars) {
  const size_t n = std::min({std::strlen(value), maxChars, fieldSize - 1});
  std::memcpy(field, value, n);
  field[n] = '\0';
}

void TrimTrailingWhiteSpace(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || (text[n - 1] >= '\t' && text[n - 1] <= '\r'))) --n;
  text[n] = '\0';
}

void ReadTitleElement(char* text) {
  char* start = FindNoCase(text, "<title");
  char* end = FindNoCase(text, "</title>");
  // Also catches an end tag that comes before the start tag. An empty <title></title> has a
  // distance of 7 and is left as it is.
  if (start == nullptr || end == nullptr || end - start < 8) return;
  char* title = g_currentPage.title.get();
  // A title that is already there, such as one from VESKTITLE, is kept.
  if (g_config.INDEXOPTIONS.TITLE && title != nullptr && title[0] == '\0') {
    char* open = std::strchr(start, '>');
    if (open != nullptr && open < end) CopyValue(open + 1, end, 20, title, kPageTitleSize - 1);
  }
  // Blanked even when titles are not indexed, so the element does not stay behind as page text.
  // The 8 covers "</title>"; these bytes are not added to blankedBytes.
  std::memset(start, kFillBlank, static_cast<size_t>(end + 8 - start));
}

void ReadDescription(char* meta, bool useSubject) {
  char* description = g_currentPage.description.get();
  if (!g_config.INDEXOPTIONS.METADESC || description == nullptr || description[0] != '\0') return;
  const int32_t limit = g_config.DESCLENGTH_LIMIT;
  if (limit < 1) return;
  // The size includes the terminating zero, so a limit of 20 gives 19 characters.
  const size_t size = std::min(static_cast<size_t>(limit), g_currentPage.descriptionSize);
  // A VESKDESCRIPTION tag settles the matter even when its content is empty; the other names are
  // then not tried.
  if (GetMetaContent(meta, "VESKDESCRIPTION", description, size, false)) return;
  if (GetMetaContent(meta, "description", description, size, false)) {
    const size_t length = std::strlen(description);
    // A full buffer is taken as a sign that the text was cut: with a size of 20, a length of 19
    // gets the dots.
    if (length + 1 == size) EndWithDots(description, length);
  }
  // Also reached when a description tag was found but held nothing.
  if (useSubject && description[0] == '\0') GetMetaContent(meta, "Subject", description, size, false);
}

void ReadPageBoost(char* meta) {
  char value[32];
  if (!GetMetaContent(meta, "VESKPAGEBOOST", value, sizeof value, false)) return;
  long long boost = std::strtoll(value, nullptr, 10);
  // Clamping the tag's number first keeps the sum small enough for the second clamp: "5000" on a
  // page boost of 3 becomes 1003 and is then brought into the permitted range. A value without
  // digits counts as 0.
  boost = std::clamp<long long>(boost, -1000, 1000) + g_currentPage.pageBoost;
  g_currentPage.pageBoost = static_cast<int32_t>(std::clamp<long long>(boost, kMinPageBoost, kMaxPageBoost));
}

void ReadKeywords(char* meta, char* work) {
  // Starts the keywords afresh. Values from CollectParamValues survive only if that runs after
  // this.
  g_currentPage.keywords[0] = '\0';
  if (g_config.INDEXOPTIONS.KEYWORDS) {
    GetMetaContent(meta, "VESKWORDS", g_currentPage.keywords, kPageKeywordsSize, false);
    // Asks for keywords only while a space and at least one character still fit; otherwise the tag
    // stays in the text.
    if (KeywordsLength() < kKeywordsLimit - 2 && GetMetaContent(meta, "keywords", work, kWorkSize, false)) {
      AppendKeywordsCut(work);
    }
  }
  if (g_config.INDEXOPTIONS.AUTHOR) {
    while (GetMetaContent(meta, "Author", work, kWorkSize, false)) AppendKeywordsIfFits(work);
  }
  if (!g_config.INDEXOPTIONS.DCMETA) return;
  while (GetMetaContent(meta, "DC.Identifier", work, kWorkSize, false)) AppendKeywordsIfFits(work);
  char* title = g_currentPage.title.get();
  // The loops over one name end because a successful read blanks the name it found. The first
  // DC.Title fills an empty title, and further ones become keywords; DC.Subject does the same with
  // the description.
  while (GetMetaContent(meta, "DC.Title", work, kWorkSize, false)) {
    if (title != nullptr && title[0] == '\0') {
      CopyText(title, kPageTitleSize, work, kPageTitleSize - 1);
    } else {
      AppendKeywordsIfFits(work);
    }
  }
  char* description = g_currentPage.description.get();
  while (GetMetaContent(meta, "DC.Subject", work, kWorkSize, false)) {
    if (description != nullptr && description[0] == '\0' && g_config.DESCLENGTH_LIMIT > 0) {
      CopyText(description, g_currentPage.descriptionSize, work, static_cast<size_t>(g_config.DESCLENGTH_LIMIT));
    } else {
      AppendKeywordsIfFits(work);
    }
  }
}

// The number of the first option equal to value, ignoring case; -1 when none.
int FindOption(const MetaFieldEntry& field, const char* value) {
  const size_t count = std::min(field.options.size(), kMaxOptions);
  for (size_t i = 0; i < count; ++i) {
    if (CompareNoCase(field.options[i].c_str(), value) == 0) return static_cast<int>(i);
  }
  return -1;
}

// "-5" wraps to a huge 64-bit number and is refused, and so is 4294967295 itself, which serves
// here as the mark for no value. Text without leading digits is stored as 0 and counts as set.
void ReadNumberField(MetaFieldEntry& field, const char* value) {
  // "%u" semantics: a leading '-' wraps, anything above 32 bits is no value.
  errno = 0;
  char* end = nullptr;
  unsigned long long number = std::strtoull(value, &end, 10);
  if (end == value) number = 0;
  if (errno == ERANGE || number > UINT32_MAX) number = UINT32_MAX;
  if (number == UINT32_MAX) {
    LogMessage("Error: Custom meta field numeric value is invalid. This tag is ignored.", kLogError);
    return;
  }
  field.pageNumber = static_cast<uint32_t>(number);
  field.pageValueNotSet = false;
}

void ReadMoneyField(MetaFieldEntry& field, char* value) {
  // Decoding has to come first: in "&#8364;12" the digits of the entity would otherwise be taken
  // for the amount.
  DecodeEntitiesShrink(value);
  const char* digit = value;
  while (*digit != '\0' && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
  if (*digit == '\0') return;
  // The half cent makes up for amounts that a float holds slightly too low before the fraction is
  // dropped. "$12.50" becomes 12.505 and is stored as 1250 with decimals shown, or as 12 without.
  float amount = std::strtof(digit, nullptr) + 0.005f;
  if (g_config.METAFIELD_MONEY_SHOWDEC) amount *= 100.0f;
  // Converting a float beyond the range of uint32_t is undefined, so large amounts are capped.
  field.pageNumber = amount >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(amount);
  field.pageValueNotSet = false;
}

void ReadCustomFields(char* meta, char* work) {
  if (!g_config.METAFIELDS) return;
  for (MetaFieldEntry& field : *g_config.METAFIELDS) {
    // A field that already has its value for this page is skipped, and its tag stays in the text.
    if (!field.pageValueNotSet) continue;
    const char* name = field.name.c_str();
    // Type 3 gathers options from repeated tags. Values that match no option are dropped, but
    // finding a tag at all marks the field as set. Type 2 below takes one tag and stays unset when
    // its value is unknown.
    if (field.type == 3) {
      bool found = false;
      while (GetMetaContent(meta, name, work, kWorkSize, false)) {
        found = true;
        const int option = FindOption(field, work);
        if (option >= 0 && field.pageOptions.size() < kMaxOptions) {
          field.pageOptions.push_back(static_cast<uint8_t>(option));
        }
      }
      if (found) field.pageValueNotSet = false;
      continue;
    }
    if (!GetMetaContent(meta, name, work, kWorkSize, false)) continue;
    switch (field.type) {
      case 0: ReadNumberField(field, work); break;
      case 1:
        for (char* p = work; *p != '\0'; ++p) {
          if (*p == '"' || *p == '|') *p = ' ';
        }
        field.pageText = work;
        field.pageValueNotSet = false;
        break;
      case 2: {
        const int option = FindOption(field, work);
        if (option >= 0) {
          field.pageOptions.assign(1, static_cast<uint8_t>(option));
          field.pageValueNotSet = false;
        }
        break;
      }
      case 4: ReadMoneyField(field, work); break;
      default: break;
    }
  }
}

// The code page a <meta> tag declares with "charset=" (the charset
// attribute or an http-equiv content); 0 for none or an unknown charset.
int32_t DeclaredCodePage(char* meta) {
  // The first tag that contains "charset=" decides, even when its charset turns out to be unknown.
  // From content="text/html; charset=windows-1251" the string handed on is "charset=windows-1251".
  for (char* tag = meta; tag != nullptr; tag = FindNoCase(tag + 5, "<meta")) {
    char* end = std::strchr(tag, '>');
    if (end == nullptr) return 0;
    char* at = FindNoCaseBefore(tag, end, "charset=");
    if (at == nullptr) continue;
    const char* value = at + 8;
    if (IsQuote(*value)) ++value;
    std::string declared = "charset=";
    for (const char* p = value; p < end && !IsQuote(*p) && *p != ';' && *p != ' ' && *p != '/'; ++p) declared += *p;
    return CharsetToCodePage(declared.data());
  }
  return 0;
}

bool IsUtf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t n = std::strlen(text); n > 0;) {
    // ASCII bytes are stepped over singly; for others the length of the sequence is used, and 0
    // means malformed. Empty text passes as UTF-8.
    const size_t take = *p < 0x80 ? 1 : WellFormedUtf8(p, n);
    if (take == 0) return false;
    p += take;
    n -= take;
  }
  return true;
}

// A field that is not UTF-8, converted from the page's charset in place: a
// UTF-8 index stores it valid, and guessing would turn every byte into
// U+FFFD. Cut to its buffer on a character; unchanged when iconv fails.
void FieldToUtf8(char* field, size_t fieldSize, iconv_t cd) {
  if (field == nullptr || fieldSize == 0 || IsUtf8(field)) return;
  // Room for four UTF-8 bytes per input byte, plus a zero.
  std::string out(std::strlen(field) * 4 + 1, '\0');
  char* in = field;
  size_t inLeft = std::strlen(field);
  char* to = out.data();
  size_t outLeft = out.size() - 1;
  // Puts the converter back into its initial state, because one descriptor serves several fields
  // and an earlier failure could leave a shift state behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) return;
  size_t n = static_cast<size_t>(to - out.data());
  if (n >= fieldSize) {
    // If the first byte to be dropped continues a character, the cut moves back to that
    // character's lead byte. For "abcé" in a field of 5 bytes, n goes from 4 to 3 and "abc"
    // remains.
    n = fieldSize - 1;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, out.data(), n);
  field[n] = '\0';
}

void StoredFieldsToUtf8(int32_t codePage) {
  // Nothing is converted unless the index is UTF-8 and the page's code page is known and differs
  // from it.
  if (!g_config.USE_UTF8 || codePage == 0 || codePage == kCodePageUtf8) return;
  const char* name = nullptr;
  for (const CharsetRow& row : CharsetTable) {
    if (row.codePage == codePage) name = row.name;
  }
  // The name from the charset table is tried first, then the one IconvCodePageName builds. If
  // iconv knows neither, the fields stay as they are.
  iconv_t cd = name != nullptr ? iconv_open("UTF-8", name) : reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1))
    cd = iconv_open("UTF-8", IconvCodePageName(static_cast<uint16_t>(codePage)).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  FieldToUtf8(g_currentPage.title.get(), kPageTitleSize - 1, cd);
  FieldToUtf8(g_currentPage.description.get(), g_currentPage.descriptionSize, cd);
  if (g_config.METAFIELDS) {
    for (MetaFieldEntry& field : *g_config.METAFIELDS) {
      if (field.type != 1 || field.pageValueNotSet || IsUtf8(field.pageText.c_str())) continue;
      std::string text = field.pageText;
      // Grows the copy so the converted text fits uncut; 100 bytes become 401. The added zeros end
      // the string for FieldToUtf8, and assigning from c_str() drops the padding.
      text.resize(text.size() * 4 + 1);
      FieldToUtf8(text.data(), text.size(), cd);
      field.pageText = text.c_str();
    }
  }
  iconv_close(cd);
}

}  // namespace

// Adds to the counters without resetting them, so the caller has to start them at 0. An apostrophe
// inside double quotes is not counted. The search stops at c even inside quotes; an odd count then
// tells the caller so.
char* FindCharCountingQuotes(char* text, char c, int* doubleQuotes, int* singleQuotes) {
  bool insideDouble = false;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == c) return p;
    if (*p == '"') {
      insideDouble = !insideDouble;
      ++*doubleQuotes;
    } else if (*p == '\'' && !insideDouble) {
      ++*singleQuotes;
    }
  }
  return nullptr;
}

bool GetMetaContent(char* text, const char* name, char* output, size_t outputSize, bool keep) {
  if (text == nullptr || name == nullptr || std::strlen(name) > kMaxMetaName) return false;
  MetaTag tag;
  if (!FindMetaTag(text, name, &tag)) return false;
  // The tag was closed at the first '>', which may lie inside a value: content="a>b" leaves one
  // double quote counted, and the content is not used.
  if (tag.doubleQuotes % 2 != 0 || tag.singleQuotes % 2 != 0) {
    if (g_config.LOGHTMLERRORS) {
      LogFormat(kLogWarning,
                "Invalid HTML found near META \"%s\" tag on page: %s (meta content may not be correctly indexed)", name,
                g_currentPage.location ? g_currentPage.location.get() : "");
    }
    if (!keep) Blank(tag.name, tag.name + std::strlen(tag.name));
    return false;
  }
  char* open = nullptr;
  char* close = nullptr;
  const size_t nameLength = std::strlen(name) + 2;
  // A name without a quoted content value answers false and is not blanked, which also ends a
  // caller's loop over that name.
  if (!FindContentValue(tag.name + nameLength, tag.tagStart, tag.tagEnd, &open, &close)) return false;
  CopyValue(open + 1, close, 31, output, outputSize);
  // Blanks from the quoted name up to, but not including, the '>', so the same tag is not found
  // again.
  if (!keep) Blank(tag.name, tag.tagEnd);
  return true;
}

// More lenient than GetMetaContent: quotes are not counted, and a missing '>' or '<' is replaced
// by the end or start of the text. Just the value and its quotes are blanked; the name stays.
bool ExtractQuotedMetaContent(char* text, const char* name, char* output, size_t outputSize) {
  if (text == nullptr || name == nullptr || std::strlen(name) > kMaxMetaName) return false;
  char pattern[kMaxMetaName + 3];
  char* at = nullptr;
  for (char quote : {'"', '\''}) {
    snprintf(pattern, sizeof pattern, "%c%s%c", quote, name, quote);
    at = FindNoCase(text, pattern);
    if (at != nullptr) break;
  }
  if (at == nullptr) return false;
  char* gt = std::strchr(at, '>');
  if (gt == nullptr) gt = at + std::strlen(at);
  char* lt = at;
  while (lt > text && *lt != '<') --lt;
  char* open = nullptr;
  char* close = nullptr;
  if (!FindContentValue(at + std::strlen(pattern), lt, gt, &open, &close)) return false;
  CopyValue(open + 1, close, 20, output, outputSize);
  Blank(open, close + 1);
  return true;
}

void CollectParamValues(char* text) {
  if (text == nullptr || KeywordsLength() >= kKeywordsLimit) return;
  char value[kKeywordsLimit];
  for (char* param = FindNoCase(text, "<param"); param != nullptr; param = FindNoCase(param, "<param")) {
    // An unclosed tag ends the collection, since no '>' follows for later ones either.
    char* gt = std::strchr(param, '>');
    if (gt == nullptr) return;
    char* attribute = FindNoCaseBefore(param + 6, gt, "value");
    char* open = attribute != nullptr ? FindQuoteBefore(attribute + 5, gt) : nullptr;
    char* close = open != nullptr ? std::strchr(open + 1, *open) : nullptr;
    if (close != nullptr) {
      CopyValue(open + 1, close, 20, value, sizeof value);
      AppendKeywordsIfFits(value);
      // Blanks the tag together with its '>'. A param without a quoted value is left alone and
      // stepped over.
      Blank(param, gt + 1);
    }
    param = gt + 1;
  }
}

bool GetTextBetweenTags(char* text, const char* startMarker, const char* endMarker, char* output, size_t outputSize) {
  if (text == nullptr || output == nullptr || outputSize == 0) return false;
  char* start = FindNoCase(text, startMarker);
  char* end = FindNoCase(text, endMarker);
  if (start == nullptr || end == nullptr || end - start < 8) return false;
  char* open = std::strchr(start, '>');
  if (open == nullptr || open >= end) return false;
  char* inner = open + 1;
  // Text longer than the output buffer is refused, not cut.
  if (static_cast<size_t>(end - inner) > outputSize) return false;
  {
    // Confines the tag blanking to the part before end; the block keeps the cut no longer than
    // that. The tags are blanked in the caller's text itself, not in a copy.
    TextCut cut(end);
    BlankHTMLTags(inner, kFillBlank, nullptr);
  }
  CopyValue(inner, end, 20, output, outputSize);
  size_t n = std::strlen(output);
  while (n > 0 && output[n - 1] == ' ') --n;
  output[n] = '\0';
  return true;
}

void ParseMetaTags(char* text, bool useSubject) {
  if (text == nullptr) return;
  // Each use follows a successful GetMetaContent, which terminates what it
  // copies: clearing all 20,000 bytes per page was a tenth of a run's time.
  char work[kWorkSize];
  work[0] = '\0';
  // Lives until the function returns, so the searches below work on the head alone unless the
  // option admits tags outside it. A page without </head> passes null, just as the option does.
  TextCut cut(g_config.INDEXMETAOUTSIDEHEAD ? nullptr : FindNoCase(text, "</head>"));

  char* meta = FindNoCase(text, "<meta");
  char* title = g_currentPage.title.get();
  // Comes before ReadTitleElement, which leaves a filled title alone; that is how VESKTITLE wins
  // over the title element.
  if (g_config.INDEXOPTIONS.TITLE && meta != nullptr && title != nullptr) {
    GetMetaContent(meta, "VESKTITLE", title, kPageTitleSize - 1, false);
  }
  ReadTitleElement(text);
  if (title != nullptr) TrimTrailingWhiteSpace(title);
  // The title element may have been stored even without meta tags, so it still needs converting.
  if (meta == nullptr) {
    StoredFieldsToUtf8(g_currentPage.codePage);
    return;
  }
  // Determined before the readers below blank tags: a custom field named Content-Type would
  // otherwise wipe out the charset declaration. A code page already known for the page takes
  // precedence.
  const int32_t codePage = g_currentPage.codePage != 0 ? g_currentPage.codePage : DeclaredCodePage(meta);

  ReadDescription(meta, useSubject);
  ReadPageBoost(meta);
  if (GetMetaContent(meta, "VESKIMAGE", work, kImageValueSize, false)) {
    CopyText(g_currentPage.imageUrl, kPageImageUrlSize, work, kPageImageUrlSize - 1);
  }
  if (g_config.USECATS) {
    char category[kCategoryNameSize];
    // A page may name several categories; names are cut to 50 characters.
    while (GetMetaContent(meta, "VESKCATEGORY", category, sizeof category, false)) {
      ApplyCategoryByName(category, g_currentPage.categoryFlags.get());
    }
  }
  ReadKeywords(meta, work);
  if (GetMetaContent(meta, "last-modified", work, kWorkSize, false)) {
    g_currentPage.date = static_cast<int64_t>(ParseHTTPDate(work));
  }
  // Runs after the fixed names, so a custom field called "keywords" finds nothing when
  // ReadKeywords has already consumed that tag.
  ReadCustomFields(meta, work);
  // Has to stay last, when title, description and text fields have their final content.
  StoredFieldsToUtf8(codePage);
}
