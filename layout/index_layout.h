// Byte layouts of the index files: the contract between the engine, which
// writes them, and the search program, which reads them. Header-only.
//
// Every number is packed little-endian; odd widths (the 5-byte page-data
// offset, 3- and 4-byte token IDs) are the low bytes of the value.
//
//   Word-map entry, CGI (10 bytes):   score u8 | flags u8 | u64 with the page
//                                     number in bits 0-23 and the page-text
//                                     position in bits 24-63
//   Word-map entry, other (8 bytes):  score u8 | flags u8 | page u16 | position u32
//   Word-map file row:                count (u32 CGI, u16 other), then that many
//                                     entries in ascending page order
//   Page-info head, big (19 bytes):   length u32 | page-data offset 5 bytes |
//                                     file size u32 | date u32 | boost u8 | file type u8
//   Page-info head, small (17 bytes): the same with a u16 length
//     then NumCatBytes category bytes (category n = bit n%8 of byte n/8),
//     then each meta field's value: text = length (u16 big, u8 small) + bytes,
//     one option = u8 (255 none), options = u8 count + u8 each,
//     number = i32 (-1 none)
//   Page-text token (DictIDLen bytes): dictionary ID in DictIDLen-1 bytes,
//                                     then the variant u8 (0 = base form)
//   Page-data line:                   url|title|description|image|extra LF
//   Dictionary line:                  word SP word-map offset [SP variant count] LF,
//                                     then one LF-ended line per variant
//
// The Unchecked helpers read without bounds: callers check the length first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/byte_order.h"

// --- Dictionary IDs and reserved tokens -------------------------------------

inline constexpr int32_t kFieldSeparatorToken = 0;
inline constexpr int32_t kSpaceToken = 1;
inline constexpr int32_t kPunctuationCharCount = 41;
inline constexpr int32_t kPunctuationGroupCount = 4;
inline constexpr int32_t kFirstPunctuationToken = 2;
// Last ID of each punctuation group: white space on both sides, after only,
// before only, on neither side.
inline constexpr int32_t kDictReservedSpaces = 42;
inline constexpr int32_t kDictReservedSuffixes = 83;
inline constexpr int32_t kDictReservedPrefixes = 124;
inline constexpr int32_t kDictReservedNoSpaces = 165;
inline constexpr int32_t kDictReservedLimit = 165;
inline constexpr int32_t kFirstWordId = 166;

// The punctuation characters, in token order (index 0 to 40).
inline constexpr char32_t kPunctuationChars[kPunctuationCharCount] = {
    U'.',      U',',      U':',      U'?',      U'!',      U'`',      U')',      U'[',     U'{',  U';', U'>',
    U'$',      U'%',      U'@',      U'#',      U'(',      U']',      U'}',      U'~',     U'*',  U'+', U'-',
    U'^',      U'_',      U'|',      U'&',      U'=',      U'/',      U'"',      U'\'',    U'\\', U'<', U'\u2122',
    U'\u00AE', U'\u00A9', U'\u20AC', U'\u00A3', U'\u00A5', U'\u00A2', U'\u201C', U'\u201D'};

// Token ID of punctuation character `index` in `group` (0 to 3).
constexpr int32_t PunctuationToken(int32_t group, int32_t index) {
  return group * kPunctuationCharCount + kFirstPunctuationToken + index;
}

// Index of c in kPunctuationChars, or -1.
constexpr int32_t PunctuationIndex(char32_t c) {
  for (int32_t i = 0; i < kPunctuationCharCount; ++i) {
    if (kPunctuationChars[i] == c) return i;
  }
  return -1;
}

// --- Words -------------------------------------------------------------------

// A word's longest UTF-8 form: the search program keeps each variant behind a
// one-byte count of its bytes + 1.
inline constexpr size_t kMaxWordUtf8Bytes = 254;
// Longest variant text and dictionary line the search program reads.
inline constexpr size_t kMaxVariantLineBytes = 399;
inline constexpr size_t kMaxDictionaryLineBytes = 31998;
// The base line of IDs 0 and 1.
inline constexpr char kReservedBlankLine[] = "  -1";

// --- Word map ----------------------------------------------------------------

inline constexpr size_t kWordmapEntrySizeCgi = 10;
inline constexpr size_t kWordmapEntrySizeSmall = 8;
inline constexpr size_t kWordmapCountSizeCgi = 4;
inline constexpr size_t kWordmapCountSizeSmall = 2;
inline constexpr int kWordmapPageBits = 24;
// Highest page number a CGI entry holds; the 8-byte form holds 65,535.
inline constexpr uint32_t kMaxCgiPageNumber = 0xFFFFFF;
inline constexpr uint32_t kMaxSmallPageNumber = 0xFFFF;
inline constexpr uint64_t kMaxCgiPosition = (uint64_t{1} << 40) - 1;
inline constexpr uint8_t kMaxScore = 255;

// Flag bit of position bucket s (0 title, 1 meta text, 2-7 body depth).
constexpr uint8_t ContextFlag(int s) { return static_cast<uint8_t>(0x80u >> s); }

struct WordmapEntryValue {
  uint8_t score = 0;
  uint8_t flags = 0;
  uint32_t page = 0;
  uint64_t position = 0;
};

constexpr size_t WordmapEntrySize(bool cgi) { return cgi ? kWordmapEntrySizeCgi : kWordmapEntrySizeSmall; }
constexpr size_t WordmapCountSize(bool cgi) { return cgi ? kWordmapCountSizeCgi : kWordmapCountSizeSmall; }

// --- Page records ------------------------------------------------------------

inline constexpr size_t kPageInfoBigHeadSize = 19;
inline constexpr size_t kPageInfoSmallHeadSize = 17;
inline constexpr size_t kPageDataOffsetBytes = 5;
inline constexpr uint64_t kMaxPageDataOffset = (uint64_t{1} << 40) - 1;
// Field offsets inside the head: big head first, small head second.
inline constexpr size_t kPageInfoOffsetAt[2] = {4, 2};
inline constexpr size_t kPageInfoFileSizeAt[2] = {9, 7};
inline constexpr size_t kPageInfoDateAt[2] = {13, 11};
inline constexpr size_t kPageInfoBoostAt[2] = {17, 15};
inline constexpr size_t kPageInfoFileTypeAt[2] = {18, 16};
inline constexpr uint32_t kPageInfoNoDate = 0xFFFFFFFF;
inline constexpr uint8_t kMetaOptionNone = 255;
inline constexpr int32_t kMetaNumberNone = -1;
// Longest text meta value behind each length prefix.
inline constexpr size_t kMaxMetaTextSmall = 0xFF;
inline constexpr size_t kMaxMetaTextBig = 0xFFFF;

constexpr size_t PageInfoHeadSize(bool big) { return big ? kPageInfoBigHeadSize : kPageInfoSmallHeadSize; }

// Boost byte of a page boost of -9 to 9: 0 for none, else boost + 10.
constexpr uint8_t PageInfoBoostByte(int32_t boost) {
  if (boost == 0) return 0;
  const int32_t v = boost + 10;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

constexpr int32_t CategoryByteCount(int32_t categories) { return categories <= 0 ? 0 : (categories + 7) / 8; }

struct PageInfoHead {
  uint32_t length = 0;
  uint64_t pageDataOffset = 0;
  uint32_t fileSize = 0;
  uint32_t date = 0;
  uint8_t boost = 0;
  uint8_t fileType = 0;
};

inline constexpr char kPageDataHeader[] = "## WARNING: DO NOT EDIT THIS FILE.\n";
inline constexpr size_t kPageDataFieldCount = 5;
inline constexpr size_t kPageDataSeparatorsRead = 4;
// The search program reads at most this many bytes of a page-data line.
inline constexpr size_t kPageDataLineReadMax = 7260;
inline constexpr char kPageTextPlaceholder[] = "This file blank due to indexing configuration.";
inline constexpr size_t kPageTextPlaceholderSize = sizeof(kPageTextPlaceholder) - 1;

// Token widths chosen at run set-up.
inline constexpr int kMinDictIdLen = 3;
inline constexpr int kMaxDictIdLen = 5;
// Largest dictionary ID a token of dictIdLen bytes holds.
constexpr uint64_t MaxTokenId(int dictIdLen) { return (uint64_t{1} << (8 * (dictIdLen - 1))) - 1; }

// REQUIRES: dst has WordmapEntrySize(cgi) bytes; page and position fit the form.
inline void EncodeWordmapEntry(uint8_t* dst, const WordmapEntryValue& e, bool cgi) {
  dst[0] = e.score;
  dst[1] = e.flags;
  if (cgi) {
    PutLittleEndian(dst + 2, (uint64_t{e.page} & kMaxCgiPageNumber) | (e.position << kWordmapPageBits), 8);
  } else {
    PutLittleEndian(dst + 2, e.page, 2);
    PutLittleEndian(dst + 4, e.position, 4);
  }
}

// REQUIRES: src holds WordmapEntrySize(cgi) bytes.
inline WordmapEntryValue DecodeWordmapEntryUnchecked(const uint8_t* src, bool cgi) {
  WordmapEntryValue e;
  e.score = src[0];
  e.flags = src[1];
  if (cgi) {
    const uint64_t v = GetLittleEndianUnchecked(src + 2, 8);
    e.page = static_cast<uint32_t>(v & kMaxCgiPageNumber);
    e.position = v >> kWordmapPageBits;
  } else {
    e.page = static_cast<uint32_t>(GetLittleEndianUnchecked(src + 2, 2));
    e.position = GetLittleEndianUnchecked(src + 4, 4);
  }
  return e;
}

// REQUIRES: dst has PageInfoHeadSize(big) bytes.
inline void EncodePageInfoHead(uint8_t* dst, const PageInfoHead& h, bool big) {
  const int f = big ? 0 : 1;
  PutLittleEndian(dst, h.length, big ? 4 : 2);
  PutLittleEndian(dst + kPageInfoOffsetAt[f], h.pageDataOffset, kPageDataOffsetBytes);
  PutLittleEndian(dst + kPageInfoFileSizeAt[f], h.fileSize, 4);
  PutLittleEndian(dst + kPageInfoDateAt[f], h.date, 4);
  dst[kPageInfoBoostAt[f]] = h.boost;
  dst[kPageInfoFileTypeAt[f]] = h.fileType;
}

// Reads a head at src when it lies before end.
inline bool DecodePageInfoHead(const uint8_t* src, const uint8_t* end, bool big, PageInfoHead* h) {
  const size_t size = PageInfoHeadSize(big);
  if (src > end || static_cast<size_t>(end - src) < size) return false;
  const int f = big ? 0 : 1;
  h->length = static_cast<uint32_t>(GetLittleEndianUnchecked(src, big ? 4 : 2));
  h->pageDataOffset = GetLittleEndianUnchecked(src + kPageInfoOffsetAt[f], kPageDataOffsetBytes);
  h->fileSize = static_cast<uint32_t>(GetLittleEndianUnchecked(src + kPageInfoFileSizeAt[f], 4));
  h->date = static_cast<uint32_t>(GetLittleEndianUnchecked(src + kPageInfoDateAt[f], 4));
  h->boost = src[kPageInfoBoostAt[f]];
  h->fileType = src[kPageInfoFileTypeAt[f]];
  return true;
}

// REQUIRES: dst has dictIdLen bytes; id <= MaxTokenId(dictIdLen).
inline void EncodePageTextToken(uint8_t* dst, uint64_t id, uint8_t variant, int dictIdLen) {
  PutLittleEndian(dst, id, static_cast<size_t>(dictIdLen - 1));
  dst[dictIdLen - 1] = variant;
}

// REQUIRES: src holds dictIdLen bytes.
inline void DecodePageTextTokenUnchecked(const uint8_t* src, int dictIdLen, uint64_t* id, uint8_t* variant) {
  *id = GetLittleEndianUnchecked(src, static_cast<size_t>(dictIdLen - 1));
  *variant = src[dictIdLen - 1];
}

// Category bit n of a record's category bytes; false beyond byteCount.
inline bool TestCategoryBit(const uint8_t* bytes, size_t byteCount, int32_t n) {
  if (n < 0 || static_cast<size_t>(n / 8) >= byteCount) return false;
  return (bytes[n / 8] >> (n % 8)) & 1u;
}
