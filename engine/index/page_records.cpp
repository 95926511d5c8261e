/*
 * Writes the per-page records of an index run: page-data lines, page-info records and page-text
 * tokens. The streams, running offsets and format choices are shared through g_pageRecords.
 * WritePageData comes first for a page because the offset it returns goes into WritePageInfo,
 * which also uses up the meta values collected for that page and clears them. For script output
 * both functions branch off and write array elements instead.
 */
#include "engine/index/page_records.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/script_writer.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/index/js_index_files.h"
#include "textkeys/char_table.h"

PageRecordFiles g_pageRecords;

namespace {

constexpr size_t kTitleKeepBelow = 512;
constexpr uint64_t kTwoGigabytes = 2147483648u;
constexpr size_t kUrlBound = kCfgUrlLen + 1;
constexpr int32_t kScriptArrayElements = 65535;

bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes of the UTF-8 character starting at text[i] (1 for a stray byte).
size_t CharBytes(std::string_view text, size_t i) {
  // The lead byte gives the length, but only continuation bytes that are really there are counted:
  // E2 80 at the end of the text gives 2, not 3.
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t len = 1;
  while (len < n && i + len < text.size() && IsContinuationByte(static_cast<unsigned char>(text[i + len]))) ++len;
  return len;
}

// The longest prefix of text of at most maxBytes that ends on a character.
size_t Utf8CutPoint(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t cut = maxBytes;
  while (cut > 0 && IsContinuationByte(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

// A copy of text of at most kCfgUrlLen bytes, with REWRITELINKS applied.
std::array<char, kUrlBound> RewrittenUrl(const char* text) {
  std::array<char, kUrlBound> buffer{};
  if (text == nullptr) return buffer;
  // The stored address never carries the credentials it was fetched with.
  const std::string clean = WithoutUserInfo(text);
  // The array starts zeroed and at most kCfgUrlLen bytes are copied, so the last byte stays as the
  // terminator.
  const size_t keep = Utf8CutPoint(clean, kCfgUrlLen);
  std::memcpy(buffer.data(), clean.data(), keep);
  if (g_config.REWRITELINKS && g_config.REWRITEFIND[0] != 0) {
    ReplaceInString(g_config.REWRITEFIND, g_config.REWRITEWITH, buffer.data(), false, kUrlBound);
  }
  return buffer;
}

// The stored form of the character at text[i] (not ASCII) in a UTF-8 index,
// and the bytes it took: stored fields are valid UTF-8 whatever the page
// held, so a byte that starts no character becomes U+FFFD and the
// non-characters U+FFFE and U+FFFF go (a feed could not carry them).
size_t StoredUtf8Char(std::string_view text, size_t i, std::string_view* unit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const size_t take = WellFormedUtf8(p, text.size() - i);
  if (take == 0) {
    *unit = "\xEF\xBF\xBD";
    return 1;
  }
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF. Their three bytes are still reported as taken,
  // with an empty unit, so the caller moves on and stores nothing.
  const bool noncharacter = take == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE;
  *unit = noncharacter ? std::string_view() : text.substr(i, take);
  return take;
}

std::string StoredText(std::string_view text) {
  if (!g_config.USE_UTF8) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    std::string_view unit;
    i += StoredUtf8Char(text, i, &unit);
    out.append(unit);
  }
  return out;
}

void TruncateTitle(char* title, size_t capacity) {
  if (!g_config.USE_TRUNCATE_TITLELEN || g_config.TRUNCATE_TITLELEN <= 0) return;
  const size_t limit = static_cast<size_t>(g_config.TRUNCATE_TITLELEN);
  const std::string_view view(title);
  if (view.size() <= limit) return;
  // The cut is one byte under the limit and three dots follow, so the result can be two bytes over
  // it: with a limit of 50, a 60-byte ASCII title becomes 49 bytes and "...", 52 in all.
  const size_t cut = Utf8CutPoint(view, limit - 1);
  title[cut] = 0;
  // Four bytes are copied, the terminator included, so cut + 3 must still lie inside the buffer. A
  // cut too near the bound leaves the title without dots.
  if (cut + 3 < kTitleKeepBelow && cut + 3 < capacity) std::memcpy(title + cut, "...", 4);
}

// Each configured field puts something in the record, set or not, because the values carry no
// names and are told apart by their order.
void PutMetaValues(std::vector<uint8_t>& record, bool big) {
  if (!g_config.METAFIELDS) return;
  for (MetaFieldEntry& field : *g_config.METAFIELDS) {
    const bool set = !field.pageValueNotSet;
    switch (field.type) {
      case 1: {
        const std::string stored = set ? StoredText(field.pageText) : std::string();
        const std::string_view text = stored;
        // The length goes in front of the text, in two bytes for big and one for small: "abc"
        // becomes 03 00 61 62 63 or 03 61 62 63.
        const size_t length = Utf8CutPoint(text, big ? kMaxMetaTextBig : kMaxMetaTextSmall);
        const size_t width = big ? 2 : 1;
        record.resize(record.size() + width);
        PutLittleEndian(record.data() + record.size() - width, length, width);
        record.insert(record.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
        break;
      }
      case 2: record.push_back(set && !field.pageOptions.empty() ? field.pageOptions[0] : kMetaOptionNone); break;
      case 3: {
        const size_t count = set ? std::min<size_t>(field.pageOptions.size(), 254) : 0;
        record.push_back(static_cast<uint8_t>(count));
        record.insert(record.end(), field.pageOptions.begin(),
                      field.pageOptions.begin() + static_cast<std::ptrdiff_t>(count));
        break;
      }
      default: {
        const int32_t value = set ? static_cast<int32_t>(field.pageNumber) : kMetaNumberNone;
        record.resize(record.size() + 4);
        PutLittleEndian(record.data() + record.size() - 4, static_cast<uint32_t>(value), 4);
        break;
      }
    }
  }
}

// The JavaScript platform's page-data element: the four fields as quoted
// script strings; a new numbered array every 65,535 elements.
void WriteScriptPageData(FILE* file, std::initializer_list<const char*> fields) {
  PageRecordFiles& files = g_pageRecords;
  // The count is that of the current array. Page 65535, counted from 0, finds the first one full
  // and opens pagedata0; its element follows the bracket directly, so there is no hole.
  if (files.scriptPageDataElements >= kScriptArrayElements) {
    std::fprintf(file, "];\npagedata%d = [", files.scriptPageDataArrays++);
    files.scriptPageDataElements = 0;
  } else if (files.scriptPageDataElements > 0) {
    std::fputs(",\n", file);
  }
  std::fputc('[', file);
  bool first = true;
  for (const char* field : fields) {
    if (!first) std::fputc(',', file);
    first = false;
    std::fputc('"', file);
    WriteScriptString(file, field, false);
    std::fputc('"', file);
  }
  std::fputc(']', file);
  ++files.scriptPageDataElements;
}

}  // namespace

// Builds the stored form unit by unit and stops before the first unit that would pass maxBytes, so
// an entity or character is stored whole or not at all. With 8 bytes written and a limit of 10, a
// five-byte entity ends the field at 8, even if shorter text follows. A zero byte in the input
// also ends it.
std::string EncodePageDataField(std::string_view text, size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes));
  char entity[16];
  for (size_t i = 0; i < text.size() && text[i] != 0;) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t take = 1;
    std::string_view unit;
    if (b == '\r' || b == '\n') {
      // A line feed ends a page-data record, so one inside a field must not survive.
      unit = " ";
    } else if (b >= 0x80 && g_config.USE_UTF8) {
      take = StoredUtf8Char(text, i, &unit);
    } else if (size_t length = sizeof entity; ByteToHTMLEntity(b, entity, &length)) {
      unit = std::string_view(entity, length);
    } else {
      take = CharBytes(text, i);
      unit = text.substr(i, take);
    }
    if (out.size() + unit.size() > maxBytes) break;
    out.append(unit);
    i += take;
  }
  return out;
}

size_t WriteTextField(FILE* stream, std::string_view text) {
  const std::string field = EncodePageDataField(text);
  return std::fwrite(field.data(), 1, field.size(), stream);
}

int64_t WritePageData(const char* url, char* title, size_t titleCapacity, const char* description, const char* imageUrl,
                      const char* extraUrl) {
  FILE* file = g_pageRecords.pageData;
  if (file == nullptr) return -1;

  const std::array<char, kUrlBound> urlText = RewrittenUrl(url);
  const std::array<char, kUrlBound> imageText = RewrittenUrl(imageUrl);
  const std::array<char, kUrlBound> extraText = RewrittenUrl(extraUrl);
  if (title != nullptr) TruncateTitle(title, titleCapacity);
  const char* titleText = title != nullptr && title[0] != 0 ? title : "No title";
  // The extra URL is not stored here, and 0 is returned because there is no line offset to report.
  if (g_config.OUTPUT == kOutputJavaScript) {
    WriteScriptPageData(file, {urlText.data(), titleText, description != nullptr ? description : "", imageText.data()});
    return 0;
  }

  enum { kUrl, kTitle, kDescription, kImage, kExtra };
  const std::string_view raw[kPageDataFieldCount] = {
      urlText.data(), titleText, description != nullptr ? description : "", imageText.data(), extraText.data()};
  std::string fields[kPageDataFieldCount];
  size_t total = kPageDataFieldCount;  // four separators and the line feed
  for (size_t i = 0; i < kPageDataFieldCount; ++i) {
    fields[i] = EncodePageDataField(raw[i]);
    total += fields[i].size();
  }
  // Over budget: give up the least needed fields first.
  for (int i : {kDescription, kExtra, kTitle, kImage, kUrl}) {
    if (total <= kPageDataLineBudget) break;
    const size_t excess = total - kPageDataLineBudget;
    // If the line is 120 bytes over and the description has 300, 180 are kept; if it has 80, it is
    // emptied and the other 40 come off the extra URL.
    const size_t keep = fields[i].size() > excess ? fields[i].size() - excess : 0;
    total -= fields[i].size();
    // Encoding again from the raw text, rather than cutting the encoded one, avoids half an entity
    // at the end. The result may be shorter than keep, so total is taken from its real size.
    fields[i] = EncodePageDataField(raw[i], keep);
    total += fields[i].size();
  }

  const int64_t offset = ftello(file);
  std::string line;
  line.reserve(total);
  for (size_t i = 0; i < kPageDataFieldCount; ++i) {
    if (i > 0) line.push_back('|');
    line.append(fields[i]);
  }
  line.push_back('\n');
  if (offset < 0 || std::fwrite(line.data(), 1, line.size(), file) != line.size()) return -1;
  return offset;
}

void ResetMetaValues() {
  if (!g_config.METAFIELDS) return;
  for (MetaFieldEntry& field : *g_config.METAFIELDS) {
    field.pageValueNotSet = true;
    field.pageNumber = 0;
    field.pageText.clear();
    field.pageOptions.clear();
  }
}

void SetCategoryBit(int32_t n, uint8_t* bytes) {
  if (n < 0) return;
  // Category 10 is bit 2 of byte 1. The caller must provide at least n / 8 + 1 bytes.
  bytes[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
}

bool WritePageInfo(uint64_t pageDataOffset, int64_t fileSize, const int64_t* date, int32_t pageBoost,
                   const char* categoryFlags, int fileType) {
  if (g_config.OUTPUT == kOutputJavaScript)
    return WritePageInfoJs(pageDataOffset, fileSize, date, PageInfoBoostByte(pageBoost), categoryFlags, fileType);
  const bool big = g_pageRecords.bigHead;
  const size_t head = PageInfoHeadSize(big);
  // Space for the head is reserved now and filled last, when the record's full length is known.
  std::vector<uint8_t> record(head, 0);

  if (PageCategoriesInUse()) {
    const CurrentPage& page = g_currentPage;
    // The bytes are added even when categoryFlags is null, so the meta values start at the same
    // place in each record of a run.
    record.resize(head + static_cast<size_t>(page.categoryByteCount), 0);
    if (categoryFlags != nullptr) {
      // The flags are characters: "101" sets bits 0 and 2, and a string shorter than the category
      // count ends the loop.
      for (int32_t n = 0; n < page.categoryCount && categoryFlags[n] != 0; ++n) {
        if (categoryFlags[n] == '1') SetCategoryBit(n, record.data() + head);
      }
    }
  }
  PutMetaValues(record, big);
  // Cleared before the checks below, so a record that fails does not pass its values to the next
  // page.
  ResetMetaValues();

  if (!big && record.size() > 0xFFFF) {
    LogMessage("Error while writing out pageinfo record. Failed to store page info data in small format.", kLogError);
    return false;
  }
  PageInfoHead h;
  h.length = static_cast<uint32_t>(record.size());
  h.pageDataOffset = pageDataOffset & kMaxPageDataOffset;
  h.fileSize = static_cast<uint32_t>(fileSize);
  h.date = date != nullptr ? static_cast<uint32_t>(*date) : kPageInfoNoDate;
  h.boost = PageInfoBoostByte(pageBoost);
  h.fileType = static_cast<uint8_t>(fileType);
  EncodePageInfoHead(record.data(), h, big);

  FILE* file = g_pageRecords.pageInfo;
  if (file == nullptr || std::fwrite(record.data(), 1, record.size(), file) != record.size()) return false;
  g_pageRecords.pageInfoSize += record.size();
  return true;
}

// Clamps the ID length just as WritePageTextToken does, so the limit matches the number of bytes
// written.
uint64_t MaxPageTextId() { return MaxTokenId(std::clamp(g_pageRecords.dictIdLen, kMinDictIdLen, kMaxDictIdLen)); }

int64_t WritePageTextToken(int64_t id, int32_t variant) {
  PageRecordFiles& files = g_pageRecords;
  if (!files.keepPageText) return 0;
  // A variant out of range ends the run by exception, while a bad ID or a full address space is
  // answered with kTokenRefused for the caller to handle.
  if (variant < 0 || variant > 255) throw RunFailure("Exceeded limit of 256 variants per base word. Indexing halted.");
  if (id < 0 || static_cast<uint64_t>(id) > MaxPageTextId()) {
    LogMessage("Failed to allocate dictionary ID for word. Indexing halted.", kLogError);
    return kTokenRefused;
  }
  // A limit of 0 means none. With the 2 GB limit, tokens are refused from offset 2,147,483,599 on.
  if (files.addressSpaceLimit != 0 && files.pageTextOffset + 49 >= files.addressSpaceLimit) {
    LogFormat(kLogError,
              "Error: Out of memory. The 32-bit address space limitation of your system has been reached "
              "(pagetext file is exceeding %s in size).",
              files.addressSpaceLimit == kTwoGigabytes ? "2GB" : "4GB");
    return kTokenRefused;
  }
  const int len = std::clamp(files.dictIdLen, kMinDictIdLen, kMaxDictIdLen);
  uint8_t token[kMaxDictIdLen];
  EncodePageTextToken(token, static_cast<uint64_t>(id), static_cast<uint8_t>(variant), len);
  const int64_t offset = static_cast<int64_t>(files.pageTextOffset);
  // Callers are already one at a time (the offset below is a plain field), so
  // the stream's own lock per 3-byte token only costs time; so does fwrite's
  // general path for so few bytes.
  if (files.pageText != nullptr) {
    for (int i = 0; i < len; ++i) putc_unlocked(token[i], files.pageText);
  }
  // The offset moves on even without a page-text file. Counting from 0 with three-byte tokens,
  // successive calls return 0, 3, 6 and so on.
  files.pageTextOffset += static_cast<uint64_t>(len);
  return offset;
}
