/*
 * Reads Word binary documents: Open collects the offsets and tables, and GetText turns the stored
 * bytes into characters. Open works in a fixed order, because each step uses what the one before
 * stored: the container, the header fields from ReadFib, then for nFib above 192 the table stream
 * with the piece table and the associated strings. ReadText walks the pieces, or the fcMin to
 * fcMac range when there are none, and AppendText carries the field state from one piece to the
 * next. Failures in Open go through Close, which empties the object.
 */
#include "engine/extract/word_doc.h"

#include <algorithm>
#include <new>

#include "engine/extract/cp1252.h"
#include "layout/byte_order.h"

namespace {

// The last field read, lcbClx at 0x1A6, ends here: 0x1A6 + 4 = 0x1AA. Reading a field further on
// needs a larger value, as the getters do not check bounds.
constexpr size_t kFibBytes = 0x1AA;

bool IsAcceptedNFib(uint32_t nFib) {
  // clang-format off
  switch (nFib) {
    case 101: case 103: case 104: case 193: case 217: case 257: case 268: case 274:
      return true;
    default:
      return false;
  }
  // clang-format on
}

// Reads count bytes at offset into a zero-filled buffer of count + pad bytes.
std::vector<unsigned char> ReadBytesAt(CompoundStream& stream, uint64_t offset, uint64_t count, size_t pad = 0) {
  // Bytes that Read does not fill stay zero, so a short stream shows as zeros and not as an error.
  // Callers that must know the difference ask HeldFrom first.
  std::vector<unsigned char> bytes(count + pad, 0);
  stream.Seek(offset);
  stream.Read(bytes.data(), count);
  return bytes;
}

// The bytes the stream holds from offset, at most want.
uint64_t HeldFrom(const CompoundStream& stream, uint64_t offset, uint64_t want) {
  const uint64_t size = stream.BoundedSize();
  // The comparison comes first because size - offset is unsigned and would wrap for an offset past
  // the end.
  return offset >= size ? 0 : std::min(want, size - offset);
}

}  // namespace

// For 0x40001000 bit 30 is set: the text is 8-bit and starts at 0x1000 / 2 = 0x800. For 0x00000800
// the bit is clear, so the text is 16-bit at 0x800 itself.
void DecodePieceDescriptor(const unsigned char* descriptor, uint32_t& fileOffset, bool& wide) {
  const uint32_t value = GetLe32Unchecked(descriptor + 2);
  wide = (value & 0x40000000u) == 0;
  fileOffset = wide ? value : (value & ~0x40000000u) / 2;
}

WordDoc::~WordDoc() { WordDoc::Close(); }

void WordDoc::ResetFields() {
  nFib_ = 0;
  encrypted_ = useTable1_ = false;
  fcMin_ = fcMac_ = fcSttbfAssoc_ = lcbSttbfAssoc_ = fcClx_ = lcbClx_ = 0;
  pieces_.clear();
  assocStrings_.clear();
}

// The streams were made from the base class's file, so they are released before OfficeDoc::Close.
void WordDoc::Close() {
  wordStream_.reset();
  tableStream_.reset();
  ResetFields();
  OfficeDoc::Close();
}

int WordDoc::Open(const char* path) {
  if (OfficeDoc::Open(path) != 0) {
    Close();
    return 1;
  }
  try {
    wordStream_ = std::make_unique<CompoundStream>(*File(), "/WordDocument");
    if (wordStream_->Fail() || ReadFib() != 0) {
      Close();
      return 1;
    }
    // Checked before the table stream is opened, so an encrypted document answers 2 whatever its
    // tables hold.
    if (encrypted_) {
      Close();
      return 2;
    }
    if (nFib_ > 192) {
      tableStream_ = std::make_unique<CompoundStream>(*File(), useTable1_ ? "/1Table" : "/0Table");
      if (tableStream_->Fail() || ReadPieceTable() != 0) {
        Close();
        return 1;
      }
    }
    // The result is not looked at: a document without usable strings still opens, and
    // GetAssociatedStrings answers 1 later.
    if (fcSttbfAssoc_ != 0 && lcbSttbfAssoc_ != 0 && tableStream_)
      ReadSttb(fcSttbfAssoc_, lcbSttbfAssoc_, assocStrings_);
  } catch (const std::bad_alloc&) {
    Close();
    return 1;
  }
  return 0;
}

int WordDoc::ReadFib() {
  if (!wordStream_ || wordStream_->Fail()) return 1;
  const std::vector<unsigned char> fib = ReadBytesAt(*wordStream_, 0, kFibBytes);
  nFib_ = static_cast<uint16_t>(GetLe16Unchecked(fib.data() + 2));
  // A stream too short to hold nFib gives 0 from the zero-filled buffer, which is refused here.
  if (!IsAcceptedNFib(nFib_)) return 1;
  const uint32_t flags = GetLe16Unchecked(fib.data() + 10);
  encrypted_ = (flags & 0x0100) != 0;
  useTable1_ = (flags & 0x0200) != 0;
  fcMin_ = GetLe32Unchecked(fib.data() + 24);
  fcMac_ = GetLe32Unchecked(fib.data() + 28);
  if (nFib_ > 192) {
    fcSttbfAssoc_ = GetLe32Unchecked(fib.data() + 0x19A);
    lcbSttbfAssoc_ = GetLe32Unchecked(fib.data() + 0x19E);
    fcClx_ = GetLe32Unchecked(fib.data() + 0x1A2);
    lcbClx_ = GetLe32Unchecked(fib.data() + 0x1A6);
  }
  return 0;
}

// Answers 1 only when the Clx cannot be obtained whole. A malformed record ends the walk with 0
// and no pieces, and ReadText then falls back to fcMin and fcMac.
int WordDoc::ReadPieceTable() {
  if (!tableStream_ || tableStream_->Fail() || lcbClx_ == 0) return 1;
  // A Clx longer than the stream cannot be read whole.
  if (HeldFrom(*tableStream_, fcClx_, lcbClx_) < lcbClx_) return 1;
  const std::vector<unsigned char> clx = ReadBytesAt(*tableStream_, fcClx_, lcbClx_);
  const uint64_t length = clx.size();
  uint64_t pos = 0;
  while (pos < length) {
    if (clx[pos] == 1) {
      if (pos + 3 > length) return 0;
      const auto size = static_cast<int16_t>(GetLe16Unchecked(clx.data() + pos + 1));
      // The 3 is the tag byte plus the 16-bit size, so a size of 10 moves on by 13. The size is
      // signed; a step of zero or less would never end the loop.
      const int64_t step = int64_t{size} + 3;
      if (step <= 0 || pos + static_cast<uint64_t>(step) > length) return 0;
      pos += static_cast<uint64_t>(step);
    } else if (clx[pos] == 2) {
      if (pos + 5 > length) return 0;
      const uint64_t lcb = GetLe32Unchecked(clx.data() + pos + 1);
      if (pos + 5 + lcb > length || lcb < 16) return 0;
      // n pieces take 4 * (n + 1) bytes of positions and 8 * n of descriptors, that is 12 * n + 4.
      // The minimum of 16 is one piece, and 28 bytes give (28 - 4) / 12 = 2.
      const uint64_t count = (lcb - 4) / 12;
      const unsigned char* positions = clx.data() + pos + 5;
      const unsigned char* descriptors = positions + 4 * (count + 1);
      pieces_.reserve(count);
      for (uint64_t k = 0; k < count; ++k) {
        WordPiece piece;
        piece.firstCp = GetLe32Unchecked(positions + 4 * k);
        piece.endCp = GetLe32Unchecked(positions + 4 * (k + 1));
        DecodePieceDescriptor(descriptors + 8 * k, piece.fileOffset, piece.wide);
        pieces_.push_back(piece);
      }
      return 0;
    } else {
      return 0;
    }
  }
  return 0;
}

// fieldState is read and written, because a field may begin in one piece and end in another. With
// wide set an odd last byte is ignored.
void WordDoc::AppendText(const unsigned char* bytes, size_t count, int& fieldState, std::u32string& text, bool wide) {
  const size_t units = wide ? count / 2 : count;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t c = wide ? GetLe16Unchecked(bytes + 2 * i) : bytes[i];
    // The continue in these cases goes on with the next unit; just the default case reaches the
    // filter below the switch.
    switch (c) {
      case 9: text.push_back(U'\t'); continue;
      case 11:
      case 13:
      case 12:
      case 14:
      case 7: text.push_back(U'\n'); continue;
      case 31: text.push_back(U' '); continue;
      case 30: text.push_back(U'\u2011'); continue;
      case 19: fieldState = 1; continue;
      case 20: fieldState = 2; continue;
      case 21: fieldState = 0; continue;
      default: break;
    }
    if (c == 0xFFFF || c < 32 || fieldState == 1) continue;
    text.push_back(wide ? static_cast<char32_t>(c) : Cp1252ToChar(static_cast<unsigned char>(c)));
  }
}

int WordDoc::ReadText(std::u32string& text) {
  if (!wordStream_ || wordStream_->Fail()) return 1;
  int fieldState = 0;
  if (pieces_.empty()) {
    if (fcMac_ > fcMin_) {
      // The test above keeps this unsigned difference from wrapping, and HeldFrom cuts it to what
      // the stream has.
      const uint64_t count = HeldFrom(*wordStream_, fcMin_, fcMac_ - fcMin_);
      const std::vector<unsigned char> bytes = ReadBytesAt(*wordStream_, fcMin_, count, 2);
      AppendText(bytes.data(), count, fieldState, text, false);
    }
    return 0;
  }
  // Pieces may overlap or repeat; the stream's size bounds the whole text.
  uint64_t budget = wordStream_->BoundedSize();
  for (const WordPiece& piece : pieces_) {
    if (budget == 0) break;
    if (piece.endCp <= piece.firstCp) continue;
    // budget counts characters. In a 5000-byte stream, two 8-bit pieces that both claim 4000
    // characters from offset 0 yield 4000 and then 1000.
    const uint64_t chars = std::min<uint64_t>(piece.endCp - piece.firstCp, budget);
    const uint64_t bytes = HeldFrom(*wordStream_, piece.fileOffset, piece.wide ? 2 * chars : chars);
    if (bytes == 0) continue;
    const std::vector<unsigned char> buffer = ReadBytesAt(*wordStream_, piece.fileOffset, bytes, 2);
    AppendText(buffer.data(), bytes, fieldState, text, piece.wide);
    // Rounding up charges a lone odd byte as one character, so a piece that was read lowers the
    // budget by at least one.
    budget -= piece.wide ? (bytes + 1) / 2 : bytes;
  }
  return 0;
}

int WordDoc::GetText(std::u32string& text) { return ReadText(text); }

// A leading 0xFFFF marks the form with 16-bit lengths and characters; otherwise both are 8-bit. In
// the first form a 5-character string takes 2 + 10 bytes, then extra bytes follow before the next.
int WordDoc::ReadSttb(uint32_t offset, uint32_t length, std::vector<std::u32string>& list) {
  if (!tableStream_ || tableStream_->Fail()) return 1;
  CompoundStream& table = *tableStream_;
  const uint64_t end = std::min<uint64_t>(uint64_t{offset} + length, table.BoundedSize());
  unsigned char word[2] = {};
  const auto read16 = [&](uint64_t at) {
    word[0] = word[1] = 0;
    table.Seek(at);
    table.Read(word, 2);
    return GetLe16Unchecked(word);
  };
  uint64_t pos = offset;
  const bool extended = read16(pos) == 0xFFFF;
  if (extended) pos += 2;
  const uint32_t count = read16(pos);
  const uint32_t extra = read16(pos + 2);
  pos += 4;
  if (count == 0xFFFF) return 0;  // a 32-bit count follows: no SttbfAssoc has that form
  std::vector<unsigned char> buffer(1024);
  // count comes from the document, so the end of the table also stops the loop.
  for (uint32_t n = 0; n < count && pos < end; ++n) {
    uint32_t chars = 0;
    if (extended) {
      chars = read16(pos);
      pos += 2;
    } else {
      unsigned char byte = 0;
      table.Seek(pos);
      table.Read(&byte, 1);
      chars = byte;
      pos += 1;
    }
    const uint64_t bytes = extended ? 2 * uint64_t{chars} : chars;
    if (buffer.size() < bytes) buffer.resize(bytes);
    // The buffer is reused, so it is cleared first; a short read would otherwise show the previous
    // string's bytes.
    std::fill_n(buffer.begin(), bytes, 0);
    table.Seek(pos);
    table.Read(buffer.data(), bytes);
    std::u32string text;
    text.reserve(chars);
    for (uint32_t i = 0; i < chars; ++i) {
      text.push_back(extended ? static_cast<char32_t>(GetLe16Unchecked(buffer.data() + 2 * i))
                              : Cp1252ToChar(buffer[i]));
    }
    list.push_back(std::move(text));
    pos += bytes + extra;
  }
  return 0;
}

int WordDoc::GetAssociatedStrings(AssociatedStrings& out) const {
  // The highest index used below is 16. String 0 is not handed out, and strings 10 to 15 become
  // the criteria.
  if (assocStrings_.size() < 17) return 1;
  const std::vector<std::u32string>& s = assocStrings_;
  out.templateName = s[1];
  out.title = s[2];
  out.subject = s[3];
  out.keywords = s[4];
  out.comments = s[5];
  out.author = s[6];
  out.lastRevisedBy = s[7];
  out.dataDocument = s[8];
  out.headerDocument = s[9];
  for (size_t i = 0; i < 6; ++i) out.criteria[i] = s[10 + i];
  out.addressTo = s[16];
  return 0;
}
