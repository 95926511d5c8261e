// ExcelDoc: the cells of Excel workbooks of the BIFF5 (Excel 5.0/95) and
// BIFF8 (Excel 97-2003) generations.
//
// The workbook stream ("/Workbook", else "/Book") is a sequence of records:
// a 16-bit identifier, a 16-bit data length, then the data, little-endian.
// Every reader moves on to the first byte after the record's data, whatever
// it consumed. The globals (from position 0) give the version (BOF), code
// page (CODEPAGE), the number-format index of each XF record, the shared
// string table (SST, continued in CONTINUE records) and the worksheets
// (BOUNDSHEET: the stream position of the sheet's BOF, type 0 worksheet);
// each worksheet is read when its BOUNDSHEET is met (ReadSheet,
// excel_sheet.cpp). A FILEPASS record marks an encrypted workbook.
//
// Strings: a character count, an option byte (bit 0: UTF-16 units, else
// 8-bit characters in the workbook's code page), in the SST also the counts
// of formatting runs (bit 3) and of extended bytes (bit 2). Code pages 0 and
// 1200 read 8-bit characters as Windows-1252; others go through iconv.
// Decoding ends each piece at its first zero character; UTF-16 surrogates
// stay one character per unit.
//
// Bounds: fields read at or past the stream's end are 0. The stream copy is
// at most as large as the file. Rows and cell slots of all sheets together
// stay within the grid limit (SetGridLimit), the sheet walks together within
// twice the stream's size; records past either are dropped (the grid still
// fills up to its limit, so its text stays too large). GetText stops
// appending once it has added more characters than the grid limit. One
// thread per document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/extract/excel_sheet.h"
#include "engine/extract/office_doc.h"

struct ExcelXF {
  uint16_t formatIndex = 0;
};

// String decoding of workbooks (apart from the property sets' code pages).
namespace excel {

// count 8-bit characters in a code page: 0 and 1200 through Windows-1252,
// 65001 as UTF-8, others as "CP<n>"; the text before the first sequence the
// code page cannot convert, empty when iconv has no converter.
std::u32string CodePageToWide(const unsigned char* bytes, size_t count, uint16_t codePage);
// Each byte through the Windows-1252 table, up to the first zero.
std::u32string Cp1252BytesToWide(const unsigned char* bytes, size_t count);
// count little-endian 16-bit units, one character each, up to the first zero.
std::u32string Utf16ToWide(const unsigned char* units, size_t count);

}  // namespace excel

class ExcelDoc : public OfficeDoc {
 public:
  ExcelDoc() = default;
  ~ExcelDoc() override;

  // 0 read; -2 encrypted (FILEPASS); 1 not a readable compound file, property
  // set refused, or no workbook stream. Closed again on any result but 0.
  int Open(const char* path) override;
  // Test seam: the globals and sheets of a workbook stream's bytes, without a
  // compound file. Results as Open (0 or -2).
  int OpenWorkbookBytes(std::vector<unsigned char> bytes);
  void Close() override;
  // Appends the text of every worksheet (excel_text.cpp); always 0.
  int GetText(std::u32string& text) override;

  // Rows and cell slots of all sheets together; set before Open.
  void SetGridLimit(uint64_t units) { gridLimit_ = units; }

  const std::vector<ExcelSheet>& Sheets() const { return sheets_; }
  const std::vector<std::u32string>& SharedStrings() const { return sharedStrings_; }
  const std::vector<ExcelXF>& XFs() const { return xfs_; }
  uint32_t UniqueStringCount() const { return uniqueStringCount_; }
  uint16_t BiffVersion() const { return biffVersion_; }
  uint16_t CodePage() const { return codePage_; }

  // Record access: with a stream copy from memory, else through the stream.
  // Nothing is copied at or past the end (the destination keeps its bytes).
  uint64_t ReadStream(void* destination, uint64_t count);
  void SeekStream(uint64_t position);
  uint64_t TellStream() const;
  // The string body at the position: count UTF-16 units when bit 0 of the
  // option byte is set, else count 8-bit characters in the code page.
  std::u32string ReadString(uint32_t count, uint8_t option);
  // The globals loop from the current position: 0, or -2 at a FILEPASS.
  int ReadGlobals();
  // The worksheet substream at bofPosition into sheet (excel_sheet.cpp).
  void ReadSheet(uint64_t bofPosition, ExcelSheet& sheet);

 private:
  uint64_t StreamSize() const;
  // Fields: 0 when the stream ends before them.
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  double ReadDouble();
  // count characters of width bytes from the position into the scratch
  // buffer (zeroed first); null when the buffer cannot hold them.
  const unsigned char* ReadIntoScratch(uint32_t count, uint32_t width);
  std::u32string ReadCodePageChars(uint32_t count);
  std::u32string ReadUtf16Chars(uint32_t count);
  void ReadSharedStrings(uint64_t dataStart, uint64_t length);
  // The slot at (row, column) by the cell-writing rule; null when the grid
  // limit leaves no room for it.
  ExcelCell* CellSlot(ExcelSheet& sheet, uint32_t row, uint32_t column);
  // Rows up to count (slots up to count in a row) by the limit; false when
  // the limit stopped them short.
  bool ExtendRows(ExcelSheet& sheet, uint64_t count);
  void GrowRow(ExcelRow& row, uint64_t count);
  // Sheet steps (excel_sheet.cpp). Each record reader takes the record's
  // data from the position; the caller moves on to the next record.
  // Counts the record from start to next against the sheet walks' budget;
  // false once it is spent.
  bool ChargeSheetWalk(uint64_t start, uint64_t next, uint64_t size);
  // The cell into its slot; dropped when the grid limit leaves none.
  void PutCell(ExcelSheet& sheet, ExcelCell cell);
  // Row, column and XF index: a cell of the record.
  ExcelCell ReadCellHeader(uint16_t id);
  void ReadFormulaRecord(uint16_t id, ExcelSheet& sheet);
  // STRING: the text of the sheet's last formula, when it has a string result.
  void ReadFormulaString(ExcelSheet& sheet);
  // LABEL and RSTRING.
  void ReadLabelRecord(uint16_t id, ExcelSheet& sheet);
  // MULRK and MULBLANK: a run of cells in one row.
  void ReadMultipleRecord(uint16_t id, uint16_t length, ExcelSheet& sheet);
  // Moves next past a nested substream's records up to its EOF; false once
  // the walks' budget is spent.
  bool PassOverSubstream(uint64_t& next, uint64_t size);
  void AppendSheetText(const ExcelSheet& sheet, std::u32string& text, size_t stop) const;
  void AppendCellText(const ExcelCell& cell, std::u32string& text) const;

  std::unique_ptr<CompoundStream> stream_;
  std::vector<unsigned char> copy_;
  bool hasCopy_ = false;
  uint64_t copyPosition_ = 0;
  std::unique_ptr<unsigned char[]> scratch_;
  uint32_t scratchSize_ = 0;
  uint32_t uniqueStringCount_ = 0;
  std::vector<std::u32string> sharedStrings_;
  std::vector<ExcelSheet> sheets_;
  std::vector<ExcelXF> xfs_;
  uint16_t biffVersion_ = 0;
  uint16_t codePage_ = 0;
  uint64_t gridLimit_ = std::numeric_limits<uint64_t>::max();
  uint64_t gridUsed_ = 0;
  uint64_t sheetBytesWalked_ = 0;
};
