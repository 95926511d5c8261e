/*
 * Reads the slide text of a PowerPoint binary presentation. Open checks the current-user stream,
 * then opens the document stream and copies it into memory when it can be read whole; Tell, Seek
 * and Read serve either source, so the record walk need not know which. GetSlideText starts
 * WalkRecords, which calls itself for nested records and appends to one shared string. What is
 * taken depends on collect, passed down by value, and on member flags for slide, outline and text
 * box. Outline lists must come before the slides for their texts to be known when a placeholder's
 * box is checked.
 */
#include "engine/extract/ppt_doc.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/extract/cp1252.h"
#include "layout/byte_order.h"

namespace {

constexpr uint16_t kSlide = 0x03EE;
constexpr uint16_t kMainMaster = 0x03F8;
constexpr uint16_t kHeadersFooters = 0x0FD9;
constexpr uint16_t kSlideListWithText = 0x0FF0;
constexpr uint16_t kClientTextbox = 0xF00D;
constexpr uint16_t kExternalHyperlink = 0x0FD7;
constexpr uint16_t kExternalOleEmbed = 0x0FCC;
constexpr uint16_t kExternalVideo = 0x1005;
constexpr uint16_t kNamedShow = 0x0411;
constexpr uint16_t kSound = 0x07E6;
constexpr uint16_t kInteractiveInfo = 0x0FF2;
constexpr uint16_t kProgStringTag = 0x1389;
constexpr uint16_t kProgBinaryTag = 0x138A;
constexpr uint16_t kTextCharsAtom = 0x0FA0;
constexpr uint16_t kCString = 0x0FBA;
constexpr uint16_t kTextBytesAtom = 0x0FA8;
constexpr uint16_t kClientData = 0xF011;
constexpr uint16_t kPlaceholderAtom = 0x0BC3;
constexpr uint16_t kHeaderFooterPlaceholder = 0x0420;
constexpr uint16_t kPassedOver0428 = 0x0428;
constexpr uint16_t kCurrentUserAtom = 0x0FF6;
constexpr uint32_t kTokenPlain = 0xE391C05F;
constexpr uint32_t kTokenEncrypted = 0xF3D1C4DF;

// Needs 8 readable bytes. The first word packs two fields: 0x00AF gives version 0xF and instance
// 0x00A.
RecordHeader DecodeHeader(const unsigned char* b) {
  RecordHeader h;
  const uint32_t first = GetLe16Unchecked(b);
  h.version = static_cast<uint16_t>(first & 0xF);
  h.instance = static_cast<uint16_t>(first >> 4);
  h.type = static_cast<uint16_t>(GetLe16Unchecked(b + 2));
  h.length = GetLe32Unchecked(b + 4);
  return h;
}

void AppendAscii(std::u32string& text, const char* ascii) {
  while (*ascii) text.push_back(static_cast<unsigned char>(*ascii++));
}

}  // namespace

// Units are not paired up: a character beyond 16 bits stays as its two surrogate units.
std::u32string Utf16ToWString(const unsigned char* units, size_t count) {
  std::u32string out;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = GetLe16Unchecked(units + 2 * i);
    if (c == 0) break;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::u32string Cp1252ToWString(const unsigned char* bytes, size_t count) {
  std::u32string out;
  for (size_t i = 0; i < count && bytes[i] != 0; ++i) out.push_back(Cp1252ToChar(bytes[i]));
  return out;
}

PPTDoc::~PPTDoc() { PPTDoc::Close(); }

// Also runs after a failed Open, when some members were never filled. The streams were made from
// *File(), so they are released before the base class closes.
void PPTDoc::Close() {
  copy_.clear();
  copy_.shrink_to_fit();
  hasCopy_ = false;
  position_ = 0;
  outlineTexts_.clear();
  currentUser_.reset();
  document_.reset();
  OfficeDoc::Close();
}

int PPTDoc::Open(const char* path) {
  if (OfficeDoc::Open(path) != 0) {
    Close();
    return 1;
  }
  try {
    currentUser_ = std::make_unique<CompoundStream>(*File(), "/Current User");
    if (currentUser_->Fail() || ReadCurrentUser() != 0) {
      Close();
      return 1;
    }
    document_ = std::make_unique<CompoundStream>(*File(), "/PowerPoint Document");
    if (document_->Fail()) {
      Close();
      return 1;
    }
  } catch (const std::bad_alloc&) {
    Close();
    return 1;
  }
  // The copy only when the whole stream arrives; otherwise the walk reads the
  // stream itself (the size may claim more than the file holds).
  position_ = 0;
  if (document_->BoundedSize() == document_->Size()) {
    try {
      copy_.resize(document_->Size());
      document_->Seek(0);
      hasCopy_ = document_->Read(copy_.data(), copy_.size()) == copy_.size();
    } catch (const std::bad_alloc&) {
      hasCopy_ = false;
    }
  }
  // A failed copy may have moved the stream, so it goes back to 0; without the copy its own
  // position counts, not position_.
  if (!hasCopy_) {
    copy_.clear();
    copy_.shrink_to_fit();
    document_->Seek(0);
  }
  return 0;
}

int PPTDoc::ReadCurrentUser() {
  unsigned char bytes[16] = {};
  currentUser_->Seek(0);
  if (currentUser_->Read(bytes, 16) < 16) return 1;
  const RecordHeader h = DecodeHeader(bytes);
  if (h.type != kCurrentUserAtom || h.version != 0 || h.instance != 0) return 1;
  const uint32_t token = GetLe32Unchecked(bytes + 12);
  if (token == kTokenPlain) return 0;
  return token == kTokenEncrypted ? 2 : 1;
}

uint64_t PPTDoc::Tell() const { return hasCopy_ ? position_ : (document_ ? document_->Tell() : 0); }

void PPTDoc::Seek(uint64_t position) {
  if (hasCopy_) {
    position_ = position;
  } else if (document_) {
    document_->Seek(position);
  }
}

// Seek takes any position unchecked, so position_ may lie past the copy's end; the test gives 0
// bytes then and keeps the subtraction from wrapping.
uint64_t PPTDoc::Read(unsigned char* buffer, uint64_t n) {
  if (!hasCopy_) return document_ ? document_->Read(buffer, n) : 0;
  if (n == 0 || position_ >= copy_.size()) return 0;
  const uint64_t count = std::min<uint64_t>(n, copy_.size() - position_);
  std::memcpy(buffer, copy_.data() + position_, count);
  position_ += count;
  return count;
}

uint64_t PPTDoc::StreamSize() const { return hasCopy_ ? copy_.size() : (document_ ? document_->Size() : 0); }

// The clamp comes before the allocation, as a record's 32-bit length could ask for nearly 4 GB.
// With 100 bytes held, position 90 and n 50, 10 bytes are allocated; the second resize drops what
// a short read did not fill.
std::vector<unsigned char> PPTDoc::ReadBytes(uint64_t n) {
  const uint64_t held = hasCopy_ ? copy_.size() : (document_ ? document_->BoundedSize() : 0);
  const uint64_t at = Tell();
  std::vector<unsigned char> bytes(at >= held ? 0 : std::min(n, held - at));
  bytes.resize(Read(bytes.data(), bytes.size()));
  return bytes;
}

bool PPTDoc::ReadRecordHeader(RecordHeader& header) {
  unsigned char bytes[8];
  if (Read(bytes, 8) < 8) return false;
  header = DecodeHeader(bytes);
  return true;
}

// collect belongs to this container: clearing it silences the records that follow here and below
// them, while the parent's own value stays. Returns 1 for a header that cannot be read or a record
// longer than the container; nested results are ignored, as the caller seeks to its record's end
// anyway.
int PPTDoc::WalkRecords(uint64_t length, bool collect, std::u32string& text, int depth) {
  const uint64_t end = Tell() + length;
  // Set by a placeholder's client data: its text box, which follows, is
  // read only for text the outline lists did not give.
  bool placeholderBox = false;
  // Keeps a flag for the walk of one record's body.
  const auto during = [](bool& flag, bool value, const auto& walk) {
    const bool saved = flag;
    flag = value;
    walk();
    flag = saved;
  };
  // Pieces are compared whole and before the line end is added, so only text equal to an outline
  // piece is dropped.
  const auto addText = [&](std::u32string piece) {
    if (inOutline_) outlineTexts_.insert(piece);
    if (outlineCheck_ && outlineTexts_.count(piece) != 0) return;
    text += piece;
    AppendAscii(text, "\r\n");
  };
  while (Tell() < end) {
    RecordHeader h;
    if (!ReadRecordHeader(h)) return 1;
    if (h.length > length) return 1;
    const uint64_t p = Tell();
    // Bodies nested deeper than the bound are passed over by their length.
    const auto walkBody = [&](bool on) {
      if (depth < kMaxRecordDepth) WalkRecords(h.length, on, text, depth + 1);
    };
    switch (h.type) {
      case kSlide:
        AppendAscii(text, "\r\n\r\n");
        during(inSlide_, true, [&] { walkBody(collect); });
        break;
      case kMainMaster: during(inSlide_, false, [&] { walkBody(collect); }); break;
      case kSlideListWithText: during(inOutline_, true, [&] { walkBody(collect); }); break;
      case kClientTextbox:
        // Collecting is forced on again for this box. If the outline gave "Plan", a box with
        // "Plan" adds nothing and one with "Budget" adds "Budget". In a master inSlide_ is false,
        // so its prompts stay out.
        if (!collect && placeholderBox && inSlide_) {
          during(outlineCheck_, true, [&] { walkBody(true); });
        } else {
          walkBody(collect);
        }
        break;
      case kHeadersFooters: walkBody(collect); break;
      case kExternalHyperlink: walkBody(collect && placeholder_); break;
      case kExternalOleEmbed:
      case kExternalVideo:
      case kNamedShow:
      case kSound:
      case kInteractiveInfo:
      case kProgStringTag:
      case kProgBinaryTag: walkBody(false); break;
      case kTextCharsAtom:
      case kCString:
        if (collect) {
          const std::vector<unsigned char> bytes = ReadBytes(h.length);
          addText(Utf16ToWString(bytes.data(), bytes.size() / 2));
        }
        break;
      case kTextBytesAtom:
        if (collect) {
          const std::vector<unsigned char> bytes = ReadBytes(h.length);
          addText(Cp1252ToWString(bytes.data(), bytes.size()));
        }
        break;
      case kClientData: {
        const uint64_t dataEnd = p + h.length;
        while (Tell() < dataEnd) {
          RecordHeader child;
          if (!ReadRecordHeader(child)) break;
          const uint64_t childStart = Tell();
          if (child.type == kPlaceholderAtom) {
            unsigned char atom[8] = {};
            // The collect test keeps placeholderBox off where text is already being passed over,
            // so a text box inside an embedded object is not brought back.
            if (Read(atom, 8) >= 4 && collect && !placeholder_ && GetLe32Unchecked(atom) != 0xFFFFFFFF) {
              collect = false;
              placeholderBox = true;
            }
          } else if (child.type == kHeaderFooterPlaceholder) {
            collect = false;
            placeholderBox = false;
          }
          Seek(childStart + child.length);
        }
        break;
      }
      case kPassedOver0428: break;
      default:
        if (h.version == 0xF) walkBody(collect);
        break;
    }
    // Puts the position at the record's end whether its body was skipped, read in part or overrun:
    // with p 108 and length 20 the next header is read at 128.
    if (Tell() != p + h.length) Seek(p + h.length);
    if (Tell() >= end) return 0;
  }
  return 0;
}

// Clearing outlineTexts_ keeps an earlier call's texts from suppressing this one's. The walk goes
// on from the current position, so a second call after a complete walk adds nothing.
int PPTDoc::GetSlideText(std::u32string& text, bool placeholder) {
  placeholder_ = placeholder;
  outlineTexts_.clear();
  if (!document_) return 0;
  const uint64_t size = StreamSize();
  const uint64_t at = Tell();
  if (at < size) WalkRecords(size - at, true, text, 0);
  return 0;
}
