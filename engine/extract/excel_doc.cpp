/*
 * Opens a binary Excel workbook and reads its global records: code page, cell formats, sheets and
 * shared strings. Open takes the stream out of the compound file, whole into memory where it can,
 * while OpenWorkbookBytes is handed the bytes; both then run ReadGlobals. Reading goes through
 * ReadStream, SeekStream and TellStream, which hide whether the copy or the stream serves the
 * bytes. The position is shared, so a method that moves away relies on its caller to seek back.
 * The version and code page records have to precede the strings they govern.
 */
#include "engine/extract/excel_doc.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/extract/code_pages.h"
#include "engine/extract/cp1252.h"

static_assert(sizeof(wchar_t) == sizeof(char32_t), "iconv's WCHAR_T must be 32-bit characters");

namespace {

constexpr uint16_t kBiff5 = 0x0500;
constexpr uint16_t kBiff8 = 0x0600;
constexpr uint32_t kScratchStep = 8192;

// The last steps of an opening: their result, 1 when memory runs out, and
// on any result but 0 the document closed again.
template <typename Steps>
int ClosedUnlessOpened(ExcelDoc& doc, Steps steps) {
  int result;
  try {
    result = steps();
  } catch (const std::bad_alloc&) {
    result = 1;
  }
  if (result != 0) doc.Close();
  return result;
}

}  // namespace

namespace excel {

std::u32string Cp1252BytesToWide(const unsigned char* bytes, size_t count) {
  std::u32string out;
  out.reserve(count);
  for (size_t i = 0; i < count && bytes[i] != 0; ++i) out.push_back(Cp1252ToChar(bytes[i]));
  return out;
}

// count is in 16-bit units, low byte first, so twice as many bytes must be readable; 0x41 0x04
// gives 0x0441. A zero unit ends the text.
std::u32string Utf16ToWide(const unsigned char* units, size_t count) {
  std::u32string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char32_t c = static_cast<char32_t>(units[2 * i]) | static_cast<char32_t>(units[2 * i + 1]) << 8;
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::u32string CodePageToWide(const unsigned char* bytes, size_t count, uint16_t codePage) {
  if (count == 0) return {};
  // 0, the value before a code page record is read, and 1200, which is UTF-16, name no single-byte
  // page, so the bytes are taken as Windows-1252.
  if (codePage == 0 || codePage == 1200) return Cp1252BytesToWide(bytes, count);
  iconv_t cd = iconv_open("WCHAR_T", IconvCodePageName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // At most one character per byte; the rest of the block stays zero.
  std::vector<wchar_t> block(2 * count, 0);
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  size_t inLeft = count;
  char* out = reinterpret_cast<char*>(block.data());
  size_t outLeft = block.size() * sizeof(wchar_t);
  // The result is not looked at: iconv stops at a sequence it cannot convert, and what came before
  // it is kept.
  iconv(cd, &in, &inLeft, &out, &outLeft);
  iconv_close(cd);
  // For 3 bytes the block holds 6 characters, or 24 bytes; with 12 of those left over, 3
  // characters were converted.
  const size_t converted = (block.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t);
  std::u32string text;
  text.reserve(converted);
  for (size_t i = 0; i < converted && block[i] != 0; ++i) text.push_back(static_cast<char32_t>(block[i]));
  return text;
}

}  // namespace excel

ExcelDoc::~ExcelDoc() { ExcelDoc::Close(); }

// Also runs on a document that was not opened, from Open and the destructor. clear alone keeps the
// capacity, so shrink_to_fit follows to let go of a large workbook's memory.
void ExcelDoc::Close() {
  sheets_.clear();
  sheets_.shrink_to_fit();
  sharedStrings_.clear();
  sharedStrings_.shrink_to_fit();
  xfs_.clear();
  xfs_.shrink_to_fit();
  uniqueStringCount_ = 0;
  codePage_ = 0;
  biffVersion_ = 0;
  scratch_.reset();
  scratchSize_ = 0;
  copy_.clear();
  copy_.shrink_to_fit();
  hasCopy_ = false;
  copyPosition_ = 0;
  gridUsed_ = 0;
  sheetBytesWalked_ = 0;
  // The stream was made on File(), so it goes before the base class closes.
  stream_.reset();
  OfficeDoc::Close();
}

int ExcelDoc::Open(const char* path) {
  Close();
  if (OfficeDoc::Open(path) != 0) {
    Close();
    return 1;
  }
  return ClosedUnlessOpened(*this, [&] {
    stream_ = std::make_unique<CompoundStream>(*File(), "/Workbook");
    if (stream_->Fail()) stream_ = std::make_unique<CompoundStream>(*File(), "/Book");
    if (stream_->Fail()) return 1;
    // A stream whose entry claims more than the file holds cannot arrive in
    // one piece: it is read through the stream, never allocated by its claim.
    const uint64_t size = stream_->Size();
    if (stream_->BoundedSize() == size) {
      try {
        copy_.resize(size);
        stream_->Seek(0);
        // A short read counts as no copy, as does a failed allocation; the records are then read
        // through the stream and the opening goes on.
        hasCopy_ = stream_->Read(copy_.data(), size) == size;
      } catch (const std::bad_alloc&) {
        hasCopy_ = false;
      }
    }
    if (!hasCopy_) {
      copy_.clear();
      copy_.shrink_to_fit();
    }
    copyPosition_ = 0;
    // Filling the copy moved the stream, and ReadGlobals starts from the current position.
    stream_->Seek(0);
    return ReadGlobals();
  });
}

int ExcelDoc::OpenWorkbookBytes(std::vector<unsigned char> bytes) {
  Close();
  copy_ = std::move(bytes);
  hasCopy_ = true;
  copyPosition_ = 0;
  return ClosedUnlessOpened(*this, [&] { return ReadGlobals(); });
}

uint64_t ExcelDoc::StreamSize() const {
  if (hasCopy_) return copy_.size();
  return stream_ ? stream_->BoundedSize() : 0;
}

uint64_t ExcelDoc::ReadStream(void* destination, uint64_t count) {
  if (!hasCopy_) return stream_ ? stream_->Read(destination, count) : 0;
  // SeekStream accepts a position past the end of the copy, so this test also keeps the
  // subtraction below from wrapping.
  if (copyPosition_ >= copy_.size()) return 0;
  const uint64_t n = std::min<uint64_t>(count, copy_.size() - copyPosition_);
  std::memcpy(destination, copy_.data() + copyPosition_, n);
  copyPosition_ += n;
  return n;
}

void ExcelDoc::SeekStream(uint64_t position) {
  if (hasCopy_) copyPosition_ = position;
  if (stream_) stream_->Seek(position);
}

uint64_t ExcelDoc::TellStream() const {
  if (hasCopy_) return copyPosition_;
  return stream_ ? stream_->Tell() : 0;
}

// Like the wider readers below, it starts from zeroed bytes and reports no failure: past the end
// it gives 0. Loops must therefore watch the position, not the value.
uint8_t ExcelDoc::ReadU8() {
  unsigned char b = 0;
  ReadStream(&b, 1);
  return b;
}

uint16_t ExcelDoc::ReadU16() {
  unsigned char b[2] = {0, 0};
  ReadStream(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t ExcelDoc::ReadU32() {
  unsigned char b[4] = {0, 0, 0, 0};
  ReadStream(b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

double ExcelDoc::ReadDouble() {
  unsigned char b[8] = {};
  ReadStream(b, 8);
  double value;
  std::memcpy(&value, b, sizeof value);
  return value;
}

// Returns a view of the shared buffer that the next call may overwrite or free, or null when no
// memory could be had. For zero bytes it points to a static zero, so an empty string is not taken
// for a failure.
const unsigned char* ExcelDoc::ReadIntoScratch(uint32_t count, uint32_t width) {
  // A string of n characters reserves 2 x n bytes, whatever its width.
  const uint64_t need = 2 * uint64_t{count};
  const uint64_t bytes = uint64_t{width} * count;
  static const unsigned char kNothing = 0;
  if (bytes == 0) return &kNothing;
  if (need > scratchSize_) {
    // Grows in whole steps: from an empty buffer, 100 characters need 200 bytes and get 8192,
    // while 5000 need 10000 and get 16384.
    const uint64_t grown = scratchSize_ + (need - scratchSize_) / kScratchStep * kScratchStep + kScratchStep;
    std::unique_ptr<unsigned char[]> block;
    if (grown <= UINT32_MAX) block.reset(new (std::nothrow) unsigned char[grown]);
    if (!block) {
      // Not read: the position still moves over its characters.
      SeekStream(TellStream() + bytes);
      return nullptr;
    }
    scratch_ = std::move(block);
    scratchSize_ = static_cast<uint32_t>(grown);
  }
  // Zeroed first because a short read leaves the rest untouched, and the converters stop at a
  // zero.
  std::memset(scratch_.get(), 0, bytes);
  ReadStream(scratch_.get(), bytes);
  return scratch_.get();
}

std::u32string ExcelDoc::ReadCodePageChars(uint32_t count) {
  const unsigned char* bytes = ReadIntoScratch(count, 1);
  return bytes ? excel::CodePageToWide(bytes, count, codePage_) : std::u32string();
}

std::u32string ExcelDoc::ReadUtf16Chars(uint32_t count) {
  const unsigned char* units = ReadIntoScratch(count, 2);
  return units ? excel::Utf16ToWide(units, count) : std::u32string();
}

std::u32string ExcelDoc::ReadString(uint32_t count, uint8_t option) {
  return (option & 1) != 0 ? ReadUtf16Chars(count) : ReadCodePageChars(count);
}

int ExcelDoc::ReadGlobals() {
  const uint64_t size = StreamSize();
  while (TellStream() < size) {
    const uint64_t start = TellStream();
    const uint16_t id = ReadU16();
    const uint16_t length = ReadU16();
    const uint64_t data = start + 4;
    // Fixed before the record is handled: a record at 100 with length 20 has its data at 104 and
    // its successor at 124, wherever the handler leaves the position.
    const uint64_t next = data + length;
    SeekStream(data);
    switch (id) {
      case kRecordBof: biffVersion_ = ReadU16(); break;
      case kRecordEof: SeekStream(size); return 0;
      // The record marks an encrypted workbook, so the walk ends with -2 and the caller closes the
      // document.
      case kRecordFilePass: return -2;
      case kRecordCodePage: codePage_ = ReadU16(); break;
      case kRecordXf:
        ReadU16();  // font
        xfs_.push_back(ExcelXF{ReadU16()});
        break;
      case kRecordBoundSheet: {
        const uint32_t bof = ReadU32();
        ReadU8();  // visibility: hidden sheets are read like visible ones
        const uint8_t type = ReadU8();
        const uint8_t nameLength = ReadU8();
        std::u32string name;
        // Version 5 stores the name as bytes in the code page; from version 8 an option byte
        // before it tells the character width.
        if (biffVersion_ == kBiff5) {
          name = ReadCodePageChars(nameLength);
        } else if (biffVersion_ >= kBiff8) {
          const uint8_t option = ReadU8();
          name = ReadString(nameLength, option);
        }
        // Type 0 is a worksheet; charts and macro sheets leave no entry.
        if (type == 0) {
          ExcelSheet sheet;
          sheet.name = std::move(name);
          ReadSheet(bof, sheet);
          sheets_.push_back(std::move(sheet));
        }
        break;
      }
      case kRecordSst: ReadSharedStrings(data, length); break;
      default: break;
    }
    SeekStream(next);
  }
  return 0;
}

void ExcelDoc::ReadSharedStrings(uint64_t dataStart, uint64_t length) {
  struct Segment {
    uint64_t start;
    uint64_t end;
  };
  const uint64_t size = StreamSize();
  // A record's length has 16 bits, so a long table runs on in Continue records, whose data ranges
  // are gathered first. A table with data at 204 and length 8224 has the next header at 8428 and,
  // if that is a Continue record, more data from 8432.
  std::vector<Segment> segments{{dataStart, dataStart + length}};
  for (uint64_t at = dataStart + length; at < size;) {
    SeekStream(at);
    const uint16_t id = ReadU16();
    const uint16_t continued = ReadU16();
    if (id != kRecordContinue) break;
    segments.push_back({at + 4, at + 4 + continued});
    at += 4 + uint64_t{continued};
  }

  SeekStream(dataStart);
  ReadU32();  // total count
  uniqueStringCount_ = ReadU32();
  sharedStrings_.clear();
  size_t current = 0;
  const auto isLast = [&] { return current + 1 == segments.size(); };
  // A header read across a segment end leaves the position in a later one.
  const auto catchUp = [&] {
    while (!isLast() && TellStream() > segments[current].end) ++current;
  };
  const auto readChars = [&](uint32_t n, uint32_t width) {
    return width == 2 ? ReadUtf16Chars(n) : ReadCodePageChars(n);
  };
  // Passes over count units of unit bytes; a unit never straddles a segment.
  const auto skip = [&](uint64_t count, uint64_t unit) {
    while (count > 0) {
      catchUp();
      const uint64_t here = TellStream();
      const uint64_t end = segments[current].end;
      if (here >= end) {
        if (isLast()) return;
        ++current;
        SeekStream(segments[current].start);
        continue;
      }
      // With 10 bytes left and units of 4, two are passed over at once; the last 2 bytes hold no
      // whole unit, so the next pass moves on to the following segment.
      const uint64_t fit = (end - here) / unit;
      if (fit == 0) {
        SeekStream(end);
        continue;
      }
      const uint64_t take = std::min(fit, count);
      SeekStream(here + take * unit);
      count -= take;
    }
  };

  // The count is the file's own claim; the breaks below end the loop when the bytes run out first.
  for (uint32_t i = 0; i < uniqueStringCount_; ++i) {
    catchUp();
    if (TellStream() >= segments[current].end) {
      // No string starts at or after the end of the last segment.
      if (isLast()) break;
      ++current;
      SeekStream(segments[current].start);
    }
    if (TellStream() >= size) break;
    const uint64_t headerAt = TellStream();
    uint32_t remaining = ReadU16();
    // A chain shorter than the stream's size reads nothing from here on:
    // no more strings, however many the header counted.
    if (TellStream() == headerAt) break;
    const uint8_t option = ReadU8();
    // The run count and the extended size are present only when their flags are set, and in this
    // order.
    const uint16_t runs = (option & 8) != 0 ? ReadU16() : 0;
    const uint32_t extended = (option & 4) != 0 ? ReadU32() : 0;
    uint32_t width = (option & 1) != 0 ? 2 : 1;
    std::u32string text;
    catchUp();
    while (TellStream() + uint64_t{width} * remaining > segments[current].end) {
      const uint64_t here = TellStream();
      const uint64_t end = segments[current].end;
      // Takes the characters that fit: of 10 single-byte ones with 6 bytes left, 6 are read here
      // and 4 remain for the next segment. A position at or past the end gives 0, as the
      // subtraction could wrap.
      const auto n = static_cast<uint32_t>(here >= end ? 0 : std::min<uint64_t>((end - here) / width, remaining));
      text += readChars(n, width);
      remaining -= n;
      if (isLast()) break;
      ++current;
      SeekStream(segments[current].start);
      // The continued part of a string opens with a byte giving its own width, so a string may
      // change between one and two bytes a character midway.
      width = ReadU8() == 0 ? 1 : 2;
    }
    text += readChars(remaining, width);
    sharedStrings_.push_back(std::move(text));
    // Formatting runs of 4 bytes each and then the extended data follow the characters; both must
    // be passed for the next string to start at the right place.
    skip(runs, 4);
    skip(extended, 1);
  }
}
