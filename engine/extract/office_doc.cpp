/*
 * Reads the two property sets of an Office document into plain records. One walker checks the
 * header and steps through the property pairs, handing each to a lambda that picks a reader by
 * property id and stores the value in the record. The readers test their ranges with PropertyBytes
 * before using the unchecked loads. The code page is stored in the same record when it is met, and
 * later strings convert with it, so the order of properties matters. OfficeDoc runs both parses
 * while opening, keeps the records as members and hands out copies.
 */
#include "engine/extract/office_doc.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "engine/extract/code_pages.h"
#include "layout/byte_order.h"

namespace {

constexpr uint32_t kVtI4 = 3;
constexpr uint32_t kVtBool = 11;
constexpr uint32_t kVtLpstr = 30;
constexpr uint32_t kVtFiletime = 64;
// 1024 characters of 4 bytes: 4096 bytes, the size of the conversion buffer.
constexpr size_t kOutputBytes = kPropertyTextChars * sizeof(wchar_t);

static_assert(sizeof(wchar_t) == 4, "WCHAR_T output is read as 32-bit characters");

// A property-set stream with bounds: every read names the bytes it needs.
struct PropertyBytes {
  const unsigned char* bytes;
  size_t length;

  // The offset is tested first so that length - offset cannot wrap, and the subtraction avoids the
  // overflow offset + count could have. With length 100, offset 90 and count 20 the test is 20 <=
  // 10, so it fails.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= length && count <= length - offset; }
};

// True when the header is accepted; sets the first section's offset.
bool ReadPropertySetHeader(const PropertyBytes& in, uint64_t& section) {
  // The values are little-endian, so the stream's first two bytes are FE FF.
  if (!in.Has(0, 4) || GetLe16Unchecked(in.bytes) != 0xFFFE || GetLe16Unchecked(in.bytes + 2) != 0) return false;
  if (!in.Has(24, 4)) return false;
  const uint32_t sets = GetLe32Unchecked(in.bytes + 24);
  if (sets != 1 && sets != 2) return false;
  if (!in.Has(44, 4)) return false;
  section = GetLe32Unchecked(in.bytes + 44);
  if (section != 48 && section != 68) return false;
  // The list of sets starts at byte 28 with 20 bytes per set, so it ends at 48 for one set and at
  // 68 for two. The word read there is taken as the section's size.
  const uint64_t sizeAt = 28 + 20 * uint64_t{sets};
  if (!in.Has(sizeAt, 4)) return false;
  // The sum is made in 64 bits, so a size near 4 GB cannot wrap round and pass.
  return section + GetLe32Unchecked(in.bytes + sizeAt) <= in.length;
}

// Walks the first section's (id, value offset) pairs. handle(id, value,
// type) answers false when its value does not lie inside the stream.
template <typename Handler>
int WalkSection(const PropertyBytes& in, Handler handle) {
  uint64_t section = 0;
  // A refused header returns before the handler has run, so the caller's record is untouched.
  if (!ReadPropertySetHeader(in, section)) return 1;
  if (!in.Has(section, 8)) return -1;
  const uint32_t count = GetLe32Unchecked(in.bytes + section + 4);
  // The count comes from the stream and is not checked beforehand. An exaggerated one does no harm
  // to memory: the first pair beyond the end stops the loop with -1.
  for (uint64_t i = 0; i < count; ++i) {
    // The pairs follow the section's size and count words, 8 bytes each: with the section at 48,
    // pair 2 is at 48 + 8 + 16 = 72.
    const uint64_t pair = section + 8 + 8 * i;
    if (!in.Has(pair, 8)) return -1;
    const uint32_t id = GetLe32Unchecked(in.bytes + pair);
    const uint64_t value = section + GetLe32Unchecked(in.bytes + pair + 4);
    // Guarantees the type word, so the readers only have to check what lies from value + 4 on.
    if (!in.Has(value, 4)) return -1;
    if (!handle(id, value, GetLe32Unchecked(in.bytes + value))) return -1;
  }
  return 0;
}

// A VT_LPSTR value as text; false when its count or bytes leave the stream.
bool ReadText(const PropertyBytes& in, uint64_t value, uint32_t type, uint16_t codePage, std::u32string& out) {
  // Cleared before the type test: a value of another type gives an empty string and counts as
  // read, so the walk goes on.
  out.clear();
  if (type != kVtLpstr) return true;
  // The order of the two tests matters: the count may be loaded only once its four bytes are known
  // to be there. Together they meet the precondition of CodePageToWide, which has no length to
  // check against.
  if (!in.Has(value + 4, 4) || !in.Has(value + 8, GetLe32Unchecked(in.bytes + value + 4))) return false;
  CodePageToWide(in.bytes + value + 4, codePage, out);
  return true;
}

// As with text, an unexpected type is no error; it leaves zero.
bool ReadInt32(const PropertyBytes& in, uint64_t value, uint32_t type, int32_t& out) {
  out = 0;
  if (type != kVtI4) return true;
  if (!in.Has(value + 4, 4)) return false;
  out = static_cast<int32_t>(GetLe32Unchecked(in.bytes + value + 4));
  return true;
}

bool ReadFiletime(const PropertyBytes& in, uint64_t value, uint32_t type, uint64_t& out) {
  out = 0;
  if (type != kVtFiletime) return true;
  if (!in.Has(value + 4, 8)) return false;
  out = GetLe64Unchecked(in.bytes + value + 4);
  return true;
}

// Takes no type and keeps the 16 bits unsigned, so a code page stored as the signed value -535
// reads as 65001.
bool ReadCodePage(const PropertyBytes& in, uint64_t value, uint16_t& out) {
  if (!in.Has(value + 4, 2)) return false;
  out = static_cast<uint16_t>(GetLe16Unchecked(in.bytes + value + 4));
  return true;
}

// A counted string element at position; false when it leaves the stream.
bool ReadCountedString(const PropertyBytes& in, uint64_t position, uint16_t codePage, std::u32string& out,
                       uint64_t& end) {
  // position is passed by value, so a caller may give the same variable as position and end. No
  // padding is skipped: a string at 100 with 5 bytes ends at 109.
  if (!in.Has(position, 4)) return false;
  const uint32_t count = GetLe32Unchecked(in.bytes + position);
  if (!in.Has(position + 4, count)) return false;
  CodePageToWide(in.bytes + position, codePage, out);
  end = position + 4 + count;
  return true;
}

bool ReadHeadingPairs(const PropertyBytes& in, uint64_t value, uint16_t codePage, std::vector<HeadingPair>& out) {
  out.clear();
  if (!in.Has(value + 4, 2)) return false;
  // The vector counts headings and numbers separately, so 4 elements make 2 pairs.
  const uint32_t pairs = GetLe16Unchecked(in.bytes + value + 4) / 2;
  uint64_t position = value + 8;
  for (uint32_t n = 0; n < pairs; ++n) {
    HeadingPair pair;
    uint64_t element = 0;
    // Each half of a pair has its own type word, which is stepped over. With position 108 and a
    // heading of 7 bytes, the string starts at 112, element becomes 123, the number is at 127 and
    // the next pair at 131.
    if (!in.Has(position, 4) || !ReadCountedString(in, position + 4, codePage, pair.heading, element)) return false;
    if (!in.Has(element + 4, 2)) return false;
    pair.count = static_cast<int32_t>(GetLe16Unchecked(in.bytes + element + 4));
    out.push_back(std::move(pair));
    position = element + 8;
  }
  return true;
}

bool ReadPartTitles(const PropertyBytes& in, uint64_t value, uint16_t codePage, std::vector<std::u32string>& out) {
  out.clear();
  if (!in.Has(value + 4, 2)) return false;
  const uint32_t count = GetLe16Unchecked(in.bytes + value + 4);
  uint64_t position = value + 8;
  for (uint32_t n = 0; n < count; ++n) {
    std::u32string title;
    // Moves position on to the next title. On failure the titles already read stay in out.
    if (!ReadCountedString(in, position, codePage, title, position)) return false;
    out.push_back(std::move(title));
  }
  return true;
}

}  // namespace

uint32_t CodePageToWide(const unsigned char* value, uint16_t codePage, std::u32string& output) {
  output.clear();
  const uint32_t count = GetLe32Unchecked(value);
  iconv_t cd = iconv_open("WCHAR_T", IconvCodePageName(codePage).c_str());
  // A code page iconv does not know gives empty text, not a failure; the byte count is still
  // answered.
  if (cd == reinterpret_cast<iconv_t>(-1)) return count;
  wchar_t wide[kPropertyTextChars] = {};
  // iconv takes a non-const input pointer but does not write through it.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(value + 4));
  size_t inLeft = count;
  char* out = reinterpret_cast<char*>(wide);
  size_t outLeft = kOutputBytes;
  // Stops at the buffer's end or the first sequence it cannot convert; what
  // was converted stays.
  iconv(cd, &in, &inLeft, &out, &outLeft);
  iconv_close(cd);
  // The characters written follow from the space left: 4076 of 4096 bytes left means 20 / 4 = 5
  // characters.
  const size_t chars = (kOutputBytes - outLeft) / sizeof(wchar_t);
  // Stops at the first zero, so the terminator counted in the stored length does not become part
  // of the text.
  for (size_t i = 0; i < chars && wide[i] != 0; ++i) output.push_back(static_cast<char32_t>(wide[i]));
  return count;
}

int ParseSummaryInformation(const unsigned char* bytes, size_t length, SummaryInfo& r) {
  const PropertyBytes in{bytes, length};
  // The record is captured by reference, so r.codePage is looked up anew for each property.
  return WalkSection(in, [&](uint32_t id, uint64_t value, uint32_t type) {
    switch (id) {
      case 1: return ReadCodePage(in, value, r.codePage);
      case 2: return ReadText(in, value, type, r.codePage, r.title);
      case 3: return ReadText(in, value, type, r.codePage, r.subject);
      case 4: return ReadText(in, value, type, r.codePage, r.author);
      case 5: return ReadText(in, value, type, r.codePage, r.keywords);
      case 6: return ReadText(in, value, type, r.codePage, r.comments);
      case 7: return ReadText(in, value, type, r.codePage, r.templateName);
      case 8: {
        std::u32string lastAuthor;
        if (!ReadText(in, value, type, r.codePage, lastAuthor)) return false;
        // The last author only stands in when no author has been stored by the time this property
        // is met.
        if (r.author.empty()) r.author = std::move(lastAuthor);
        return true;
      }
      case 9: return ReadText(in, value, type, r.codePage, r.revisionNumber);
      case 10: return ReadFiletime(in, value, type, r.totalEditTime);
      case 11: return ReadFiletime(in, value, type, r.lastPrinted);
      case 12: return ReadFiletime(in, value, type, r.created);
      case 13: return ReadFiletime(in, value, type, r.lastSaved);
      case 14: return ReadInt32(in, value, type, r.pageCount);
      case 15: return ReadInt32(in, value, type, r.wordCount);
      case 16: return ReadInt32(in, value, type, r.charCount);
      case 17:
        // The word after the type is taken as the size whatever the type says; the thumbnail's
        // data is not read.
        if (!in.Has(value + 4, 4)) return false;
        r.thumbnailSize = static_cast<int32_t>(GetLe32Unchecked(in.bytes + value + 4));
        return true;
      case 18: return ReadText(in, value, type, r.codePage, r.appName);
      case 19: return ReadInt32(in, value, type, r.security);
      // Unknown properties are skipped without looking at their value, so they cannot end the
      // walk.
      default: return true;
    }
  });
}

int ParseDocSummaryInformation(const unsigned char* bytes, size_t length, DocSummaryInfo& r) {
  const PropertyBytes in{bytes, length};
  return WalkSection(in, [&](uint32_t id, uint64_t value, uint32_t type) {
    switch (id) {
      case 1: return ReadCodePage(in, value, r.codePage);
      case 2: return ReadText(in, value, type, r.codePage, r.category);
      case 3: return ReadText(in, value, type, r.codePage, r.presentationFormat);
      case 4: return ReadInt32(in, value, type, r.byteCount);
      case 5: return ReadInt32(in, value, type, r.lineCount);
      case 6: return ReadInt32(in, value, type, r.paragraphCount);
      case 7: return ReadInt32(in, value, type, r.slideCount);
      case 8: return ReadInt32(in, value, type, r.noteCount);
      case 9: return ReadInt32(in, value, type, r.hiddenSlideCount);
      case 10: return ReadInt32(in, value, type, r.mmClipCount);
      case 11:
        r.scale = false;
        if (type != kVtBool) return true;
        if (!in.Has(value + 4, 2)) return false;
        // VT_BOOL stores true as 0xFFFF, hence the test against zero rather than one.
        r.scale = GetLe16Unchecked(in.bytes + value + 4) != 0;
        return true;
      case 12: return ReadHeadingPairs(in, value, r.codePage, r.headingPairs);
      case 13: return ReadPartTitles(in, value, r.codePage, r.partTitles);
      case 14: return ReadText(in, value, type, r.codePage, r.manager);
      case 15: return ReadText(in, value, type, r.codePage, r.company);
      default: return true;
    }
  });
}

// The qualified call states what happens anyway: during destruction the subclass part is gone, and
// its Close can no longer be reached from here.
OfficeDoc::~OfficeDoc() { OfficeDoc::Close(); }

int OfficeDoc::Open(const char* path) {
  file_ = std::make_unique<CompoundFile>(path ? path : "");
  file_->Open();
  if (file_->Result() != CompoundResult::Ok) {
    // Close is virtual, so a subclass's own version runs here, before that subclass has opened
    // anything itself. It must cope with that state.
    Close();
    return 1;
  }
  try {
    CompoundStream summary(*file_, "/SummaryInformation");
    // A missing summary stream is no failure, and the result of parsing it is not used; the record
    // keeps whatever was read.
    if (!summary.Fail()) {
      const std::vector<unsigned char> bytes = summary.ReadAll();
      ParseSummaryInformation(bytes.data(), bytes.size(), summary_);
    }
    CompoundStream docSummary(*file_, "/DocumentSummaryInformation");
    if (docSummary.Fail()) return 0;
    const std::vector<unsigned char> bytes = docSummary.ReadAll();
    // Only this parse decides the answer. A nonzero one leaves the file open and both records as
    // filled so far, so closing is up to the caller.
    return ParseDocSummaryInformation(bytes.data(), bytes.size(), docSummary_);
  } catch (const std::bad_alloc&) {
    // Running out of memory while loading a stream is reported like an unreadable file, with
    // nothing kept open.
    Close();
    return 1;
  }
}

void OfficeDoc::Close() {
  // The test makes a second Close harmless, which matters because the destructor closes again.
  if (file_) {
    file_->Close();
    file_.reset();
  }
  // The records are emptied too, so the getters do not return a previous document's properties
  // after a close.
  summary_ = SummaryInfo{};
  docSummary_ = DocSummaryInfo{};
}

int OfficeDoc::GetText(std::u32string& /*text*/) { return 0; }

int OfficeDoc::GetSummaryInfo(SummaryInfo& out) {
  // A full copy, so the caller's record stays valid after Close.
  out = summary_;
  return 0;
}

int OfficeDoc::GetDocSummaryInfo(DocSummaryInfo& out) {
  out = docSummary_;
  return 0;
}
