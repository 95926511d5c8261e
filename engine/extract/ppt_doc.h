// PPTDoc: the slide text of PowerPoint binary presentations (97 to 2007).
//
// "/Current User" starts with a CurrentUserAtom (type 0x0FF6, version 0,
// instance 0) whose header token at byte 12 is 0xE391C05F (0xF3D1C4DF
// marks an encrypted presentation, which is refused). "/PowerPoint
// Document" is a sequence of records: an 8-byte header (16-bit version and
// instance, 16-bit type, 32-bit length), then the body; version 0xF marks a
// container of records. The walk enters the outline lists, slides, masters,
// text boxes and other containers and takes text from TextCharsAtom
// (UTF-16LE), TextBytesAtom (Windows-1252) and CString records, each ended at
// its first zero character and followed by "\r\n". Placeholder shapes (their
// client data holds a PlaceholderAtom), hyperlinks, sounds, embedded objects
// and program tags are passed over, so titles and bodies come once, from the
// outline lists, and master prompts not at all; only a slide's placeholder
// that holds text of its own, not in the outline lists read before it (as
// decks converted from other formats keep their titles), gives that text. Nesting deeper than 64
// levels is passed over by length. A record longer than its container ends
// that container's walk only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/extract/office_doc.h"

struct RecordHeader {
  uint16_t version = 0;   // low 4 bits of the first word
  uint16_t instance = 0;  // high 12 bits
  uint16_t type = 0;
  uint32_t length = 0;
};

inline constexpr int kMaxRecordDepth = 64;

// One character per 16-bit unit, ending at the first zero unit or after count.
std::u32string Utf16ToWString(const unsigned char* units, size_t count);
// One character per byte through Windows-1252, ending at the first zero byte.
std::u32string Cp1252ToWString(const unsigned char* bytes, size_t count);

class PPTDoc : public OfficeDoc {
 public:
  PPTDoc() = default;
  ~PPTDoc() override;

  // 0 opened; 1 not readable (also for encrypted presentations).
  int Open(const char* path) override;
  void Close() override;
  // Walks the PowerPoint Document stream from the current position and
  // appends its text; placeholder: also take placeholder shapes' text and
  // hyperlink names. Always 0.
  virtual int GetSlideText(std::u32string& text, bool placeholder);

 private:
  int ReadCurrentUser();
  bool ReadRecordHeader(RecordHeader& header);
  int WalkRecords(uint64_t length, bool collect, std::u32string& text, int depth);
  uint64_t Tell() const;
  void Seek(uint64_t position);
  uint64_t Read(unsigned char* buffer, uint64_t n);
  uint64_t StreamSize() const;
  // Up to n bytes from the position, as many as the document holds.
  std::vector<unsigned char> ReadBytes(uint64_t n);

  std::unique_ptr<CompoundStream> currentUser_;
  std::unique_ptr<CompoundStream> document_;
  std::vector<unsigned char> copy_;
  bool hasCopy_ = false;
  uint64_t position_ = 0;
  bool placeholder_ = false;
  bool inSlide_ = false;       // walking a slide (not a master)
  bool inOutline_ = false;     // walking an outline list
  bool outlineCheck_ = false;  // walking a slide placeholder's own text box
  std::set<std::u32string> outlineTexts_;
};
