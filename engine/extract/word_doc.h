// WordDoc: text and associated strings of Word binary documents (Word 97 to
// 2007, and Word 6/95 by their fcMin..fcMac bytes).
//
// WordDocument stream: nFib (16-bit) at 2, flags at 10 (0x0100 encrypted,
// 0x0200 table stream "1Table" instead of "0Table"), fcMin at 24, fcMac at
// 28; for nFib above 192 fcSttbfAssoc/lcbSttbfAssoc at 0x19A/0x19E and
// fcClx/lcbClx at 0x1A2/0x1A6. The Clx (table stream) holds Prc records
// (byte 1, 16-bit size) and one Pcdt (byte 2, 32-bit length, n + 1 character
// positions, n 8-byte piece descriptors). A piece descriptor's 32-bit value
// at byte 2 is the file offset of 16-bit text, or with bit 30 set twice the
// offset of 8-bit (Windows-1252) text.
//
// Text: paragraph, cell, line, page and column ends become line feeds; field
// codes (between 19 and 20) are dropped and field results kept; the field
// state has no nesting depth. Text never exceeds as many characters as the
// WordDocument stream has bytes, whatever the pieces claim. Characters stay
// one per 16-bit unit (surrogate halves included).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/extract/office_doc.h"

struct WordPiece {
  uint32_t fileOffset = 0;
  bool wide = false;  // 16-bit characters
  uint32_t firstCp = 0;
  uint32_t endCp = 0;
};

// Strings 1 to 16 of the SttbfAssoc, in this order.
struct AssociatedStrings {
  std::u32string templateName, title, subject, keywords, comments, author, lastRevisedBy, dataDocument, headerDocument;
  std::array<std::u32string, 6> criteria;
  std::u32string addressTo;
};

// The 8-byte piece descriptor's offset and width.
void DecodePieceDescriptor(const unsigned char* descriptor, uint32_t& fileOffset, bool& wide);

class WordDoc : public OfficeDoc {
 public:
  WordDoc() = default;
  ~WordDoc() override;

  // 0 opened; 1 not readable; 2 encrypted. Closed again on any failure.
  int Open(const char* path) override;
  void Close() override;
  // Appends the document's text; 1 when no WordDocument stream is open.
  int GetText(std::u32string& text) override;
  // 0 and the sixteen strings, or 1 (out untouched) when the SttbfAssoc holds
  // fewer than 17 strings.
  int GetAssociatedStrings(AssociatedStrings& out) const;

  // Field state: 0 outside a field, 1 in a field code, 2 in a field result.
  static void AppendText(const unsigned char* bytes, size_t count, int& fieldState, std::u32string& text, bool wide);

  const std::vector<WordPiece>& Pieces() const { return pieces_; }
  uint16_t NFib() const { return nFib_; }

 private:
  int ReadFib();
  int ReadPieceTable();
  int ReadText(std::u32string& text);
  int ReadSttb(uint32_t offset, uint32_t length, std::vector<std::u32string>& list);
  void ResetFields();

  uint16_t nFib_ = 0;
  bool encrypted_ = false;
  bool useTable1_ = false;
  uint32_t fcMin_ = 0, fcMac_ = 0;
  uint32_t fcSttbfAssoc_ = 0, lcbSttbfAssoc_ = 0;
  uint32_t fcClx_ = 0, lcbClx_ = 0;
  std::vector<WordPiece> pieces_;
  std::unique_ptr<CompoundStream> wordStream_;
  std::unique_ptr<CompoundStream> tableStream_;
  std::vector<std::u32string> assocStrings_;
};
