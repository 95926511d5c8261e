// OfficeDoc: the base of the readers of Office binary documents (WordDoc,
// PPTDoc, ExcelDoc). It owns the document's compound file and reads its two
// property sets into SummaryInfo and DocSummaryInfo.
//
// Property-set stream: byte-order mark 0xFFFE at 0, version 0 at 2, number
// of sets (1 or 2) at 24, first section's offset (48 or 68) at 44. A
// section: size, property count, then (id, offset from the section) pairs;
// each value starts with a 32-bit type word: VT_I2 2, VT_I4 3, VT_BOOL 11,
// vector 0x1000 | type, VT_LPSTR 30 (a byte count, then the bytes with their
// terminating zero), VT_FILETIME 64. Every pair, type word, count, string and
// vector element must lie inside the stream; the first that does not ends
// the parse with -1 and keeps what was stored.
//
// Strings convert by the set's code page (property 1) at the moment they are
// read, by their iconv names (IconvCodePageName: 65001 "UTF-8", 1200
// "UTF-16LE", Mac Roman 10000 "MACINTOSH", others "CP<n>"); a string
// before property 1 (code page 0) comes out empty. At most 1024 characters.
//
// Subclasses: Open calls OfficeDoc::Open first and closes on failure; Close
// frees their own state, then calls OfficeDoc::Close. One thread per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/extract/compound_file.h"

struct HeadingPair {
  std::u32string heading;
  int32_t count = 0;
};

struct SummaryInfo {
  uint16_t codePage = 0;
  std::u32string title;
  std::u32string subject;
  std::u32string author;
  std::u32string keywords;
  std::u32string comments;
  std::u32string templateName;
  std::u32string revisionNumber;
  uint64_t totalEditTime = 0;
  uint64_t lastPrinted = 0;
  uint64_t created = 0;
  uint64_t lastSaved = 0;
  int32_t pageCount = 0;
  int32_t wordCount = 0;
  int32_t charCount = 0;
  int32_t thumbnailSize = 0;
  std::u32string appName;
  int32_t security = 0;
};

struct DocSummaryInfo {
  uint16_t codePage = 0;
  std::u32string category;
  std::u32string presentationFormat;
  int32_t byteCount = 0;
  int32_t lineCount = 0;
  int32_t paragraphCount = 0;
  int32_t slideCount = 0;
  int32_t noteCount = 0;
  int32_t hiddenSlideCount = 0;
  int32_t mmClipCount = 0;
  bool scale = false;
  std::vector<HeadingPair> headingPairs;
  std::vector<std::u32string> partTitles;
  std::u32string manager;
  std::u32string company;
};

// Longest property text in characters.
inline constexpr size_t kPropertyTextChars = 1024;

// Converts the counted string at value (a 32-bit byte count, then the bytes)
// by code page into output (emptied first); answers the byte count. REQUIRES:
// the count and its bytes lie inside the caller's data.
uint32_t CodePageToWide(const unsigned char* value, uint16_t codePage, std::u32string& output);

// 0 parsed, 1 header not accepted, -1 a value outside the stream.
int ParseSummaryInformation(const unsigned char* bytes, size_t length, SummaryInfo& record);
int ParseDocSummaryInformation(const unsigned char* bytes, size_t length, DocSummaryInfo& record);

class OfficeDoc {
 public:
  OfficeDoc() = default;
  virtual ~OfficeDoc();
  OfficeDoc(const OfficeDoc&) = delete;
  OfficeDoc& operator=(const OfficeDoc&) = delete;

  // 0 opened; 1 not a readable compound file or DocumentSummaryInformation
  // header refused; -1 a DocumentSummaryInformation value outside the stream.
  virtual int Open(const char* path);
  virtual void Close();
  // Appends the document's text; the base adds nothing.
  virtual int GetText(std::u32string& text);
  virtual int GetSummaryInfo(SummaryInfo& out);
  virtual int GetDocSummaryInfo(DocSummaryInfo& out);

 protected:
  // The open compound file, or null.
  CompoundFile* File() { return file_.get(); }

 private:
  SummaryInfo summary_;
  DocSummaryInfo docSummary_;
  std::unique_ptr<CompoundFile> file_;
};
