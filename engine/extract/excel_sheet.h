// The cell grid of one worksheet of a workbook read by ExcelDoc.
//
// A sheet is a list of rows indexed by row number; a row is an array of
// cell slots indexed by column, grown from 64 slots by doubling. A slot that
// no record wrote is all zero (record identifier 0). A cell remembers the
// identifier of the record that made it, which chooses its text (see
// excel_text.h): FORMULA 0x0006, MULRK 0x00BD, NUMBER 0x0203, RK 0x027E,
// MULBLANK 0x00BE, BLANK 0x0201, LABELSST 0x00FD, LABEL 0x0204, RSTRING
// 0x00D6.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kRecordFormula = 0x0006;
inline constexpr uint32_t kRecordEof = 0x000A;
inline constexpr uint32_t kRecordFilePass = 0x002F;
inline constexpr uint32_t kRecordContinue = 0x003C;
inline constexpr uint32_t kRecordCodePage = 0x0042;
inline constexpr uint32_t kRecordBoundSheet = 0x0085;
inline constexpr uint32_t kRecordMulRk = 0x00BD;
inline constexpr uint32_t kRecordMulBlank = 0x00BE;
inline constexpr uint32_t kRecordRString = 0x00D6;
inline constexpr uint32_t kRecordXf = 0x00E0;
inline constexpr uint32_t kRecordSst = 0x00FC;
inline constexpr uint32_t kRecordLabelSst = 0x00FD;
inline constexpr uint32_t kRecordBlank = 0x0201;
inline constexpr uint32_t kRecordNumber = 0x0203;
inline constexpr uint32_t kRecordLabel = 0x0204;
inline constexpr uint32_t kRecordString = 0x0207;
inline constexpr uint32_t kRecordRow = 0x0208;
inline constexpr uint32_t kRecordRk = 0x027E;
inline constexpr uint32_t kRecordBof = 0x0809;

struct ExcelCell {
  uint32_t recordId = 0;
  uint32_t row = 0;
  uint32_t column = 0;
  uint32_t xfIndex = 0;
  uint32_t sharedStringIndex = 0;
  bool hasNumber = false;
  double number = 0;
  // Fixed text (label, formula result text); null when the cell has none.
  std::unique_ptr<std::u32string> text;
};

struct ExcelRow {
  std::unique_ptr<ExcelCell[]> cells;
  int32_t cellCount = 0;  // highest column written + 1
  int32_t capacity = 0;   // 0, then 64, doubled as needed
};

struct ExcelSheet {
  std::u32string name;
  std::vector<ExcelRow> rows;
  // The sheet's most recent FORMULA record, which a STRING record completes.
  bool hasLastFormula = false;
  uint32_t lastFormulaRow = 0;
  uint32_t lastFormulaColumn = 0;
  bool lastFormulaStringResult = false;
};

// The number an RK value stands for: bit 0 divides by 100; with bit 1 bits
// 2-31 are a signed 30-bit integer, else the top 30 bits of a double.
double DecodeRK(uint32_t rk);
