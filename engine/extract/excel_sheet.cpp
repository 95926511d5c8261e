/*
 * Reads worksheet substreams record by record into the cell grid. ReadSheet takes each header,
 * charges the record with ChargeSheetWalk, lets one reader decode the data and then seeks to the
 * next record, so a reader may stop early or run over. Cells reach the grid through PutCell and
 * CellSlot, which grow it as far as the count shared by all sheets, gridUsed_, allows. A STRING
 * record needs the position that the FORMULA record before it left in the sheet.
 */
#include "engine/extract/excel_sheet.h"

#include <algorithm>
#include <cstring>

#include "engine/extract/excel_doc.h"

namespace {

constexpr uint16_t kBiff5 = 0x0500;
constexpr uint16_t kBiff8 = 0x0600;
constexpr int32_t kFirstCapacity = 64;

// Substream types a worksheet's loop reads through: globals, worksheet, chart.
bool StaysInSheetLoop(uint16_t type) { return type == 5 || type == 16 || type == 32; }

const char32_t* ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return U"#NULL!";
    case 0x07: return U"#DIV/0!";
    case 0x0F: return U"#VALUE!";
    case 0x17: return U"#REF!";
    case 0x1D: return U"#NAME?";
    case 0x24: return U"#NUM!";
    case 0x2A: return U"#N/A";
    default: return U"#ERR";
  }
}

ExcelCell MakeCell(uint32_t id, uint32_t row, uint32_t column, uint32_t xf) {
  ExcelCell cell;
  cell.recordId = id;
  cell.row = row;
  cell.column = column;
  cell.xfIndex = xf;
  return cell;
}

ExcelCell NumberCell(uint32_t id, uint32_t row, uint32_t column, uint32_t xf, double value) {
  ExcelCell cell = MakeCell(id, row, column, xf);
  cell.hasNumber = true;
  cell.number = value;
  return cell;
}

}  // namespace

// The right shift keeps the sign: 0xFFFFFFFE gives -1. As integers, 0x192 is 402 and shifts to
// 100, while 0x193 also has bit 0 set and gives 1. As doubles, 0x3FF00000 becomes the high half of
// 1.0, and 0x3FF00001 gives 0.01.
double DecodeRK(uint32_t rk) {
  double value;
  if ((rk & 2) != 0) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) != 0 ? value / 100 : value;
}

// Each added row costs one unit of the grid limit. With 3 rows, count 9 and room for 2, the sheet
// ends with 5 rows and the result is false. gridUsed_ never passes gridLimit_, so the subtraction
// cannot wrap.
bool ExcelDoc::ExtendRows(ExcelSheet& sheet, uint64_t count) {
  if (count <= sheet.rows.size()) return true;
  const uint64_t added = count - sheet.rows.size();
  const uint64_t room = gridLimit_ - gridUsed_;
  sheet.rows.resize(sheet.rows.size() + std::min(added, room));
  gridUsed_ += std::min(added, room);
  return added <= room;
}

// Charges slots up to cellCount, not the spare capacity; the caller checks the room first. 65
// slots give a capacity of 128. Growth moves the cells to a new array, which ends the life of
// earlier slot pointers.
void ExcelDoc::GrowRow(ExcelRow& row, uint64_t count) {
  if (static_cast<int64_t>(count) > row.capacity) {
    int32_t capacity = row.capacity == 0 ? kFirstCapacity : row.capacity;
    while (static_cast<int64_t>(count) > capacity) capacity *= 2;
    auto cells = std::make_unique<ExcelCell[]>(static_cast<size_t>(capacity));
    std::move(row.cells.get(), row.cells.get() + row.capacity, cells.get());
    row.cells = std::move(cells);
    row.capacity = capacity;
  }
  if (static_cast<int64_t>(count) > row.cellCount) {
    gridUsed_ += count - static_cast<uint64_t>(row.cellCount);
    row.cellCount = static_cast<int32_t>(count);
  }
}

ExcelCell* ExcelDoc::CellSlot(ExcelSheet& sheet, uint32_t row, uint32_t column) {
  // A cell past the grid limit is dropped, but the grid still fills up to the
  // limit: its text then stays too large for the conversion step.
  if (!ExtendRows(sheet, uint64_t{row} + 1)) return nullptr;
  // Taken only after ExtendRows, whose resize can move the rows; the room below is also counted
  // after it, since new rows use up units.
  ExcelRow& r = sheet.rows[row];
  const uint64_t want = uint64_t{column} + 1;
  const uint64_t count = static_cast<uint64_t>(r.cellCount);
  const uint64_t room = gridLimit_ - gridUsed_;
  // With 2 slots, column 9 and room for 5, the row needs 8 more, grows to 7 and the cell is
  // dropped.
  if (want > count && want - count > room) {
    GrowRow(r, count + room);
    return nullptr;
  }
  GrowRow(r, want);
  return &r.cells[column];
}

bool ExcelDoc::ChargeSheetWalk(uint64_t start, uint64_t next, uint64_t size) {
  const uint64_t walkLimit = 2 * size;
  // Callers pass a start below size, so the difference cannot wrap; a record running past the end
  // counts only up to it. The total runs across sheets, so many sheet entries naming one position
  // cannot repeat the walk without bound.
  const uint64_t bytes = std::min(next, size) - start;
  if (bytes > walkLimit - std::min(walkLimit, sheetBytesWalked_)) return false;
  sheetBytesWalked_ += bytes;
  return true;
}

void ExcelDoc::PutCell(ExcelSheet& sheet, ExcelCell cell) {
  if (ExcelCell* slot = CellSlot(sheet, cell.row, cell.column)) *slot = std::move(cell);
}

ExcelCell ExcelDoc::ReadCellHeader(uint16_t id) {
  // Read into locals because C++ does not fix the order in which function arguments are evaluated,
  // and the fields must be taken in stream order.
  const uint16_t row = ReadU16();
  const uint16_t column = ReadU16();
  const uint16_t xf = ReadU16();
  return MakeCell(id, row, column, xf);
}

void ExcelDoc::ReadFormulaRecord(uint16_t id, ExcelSheet& sheet) {
  ExcelCell cell = ReadCellHeader(id);
  unsigned char result[8] = {};
  ReadStream(result, sizeof result);
  bool stringResult = false;
  // The eight bytes are a double unless the top two are both 0xFF; then byte 0 tells the kind of
  // result and byte 2 holds the boolean or error code. Past the stream's end the zeroed buffer
  // gives the number 0.
  if (result[6] != 0xFF || result[7] != 0xFF) {
    cell.hasNumber = true;
    std::memcpy(&cell.number, result, sizeof cell.number);
  } else if (result[0] == 1) {
    cell.text = std::make_unique<std::u32string>(result[2] != 0 ? U"TRUE" : U"FALSE");
    stringResult = true;
  } else if (result[0] == 2) {
    cell.text = std::make_unique<std::u32string>(ErrorText(result[2]));
  } else {
    stringResult = true;  // a STRING record follows with the text
  }
  sheet.hasLastFormula = true;
  sheet.lastFormulaRow = cell.row;
  sheet.lastFormulaColumn = cell.column;
  sheet.lastFormulaStringResult = stringResult;
  PutCell(sheet, std::move(cell));
}

void ExcelDoc::ReadFormulaString(ExcelSheet& sheet) {
  if (!sheet.hasLastFormula || !sheet.lastFormulaStringResult) return;
  const uint16_t count = ReadU16();
  const uint8_t option = biffVersion_ >= kBiff8 ? ReadU8() : 0;
  std::u32string text = ReadString(count, option);
  // STRING has no cell address, so the last formula's slot is looked up again. Only the text
  // changes; record identifier and XF index stay.
  if (ExcelCell* slot = CellSlot(sheet, sheet.lastFormulaRow, sheet.lastFormulaColumn)) {
    slot->text = std::make_unique<std::u32string>(std::move(text));
  }
}

void ExcelDoc::ReadLabelRecord(uint16_t id, ExcelSheet& sheet) {
  ExcelCell cell = ReadCellHeader(id);
  const uint16_t count = ReadU16();
  std::u32string text;
  if (biffVersion_ == kBiff5) {
    text = ReadCodePageChars(count);
  } else if (biffVersion_ >= kBiff8) {
    const uint8_t option = ReadU8();
    text = ReadString(count, option);
  }
  cell.text = std::make_unique<std::u32string>(std::move(text));
  PutCell(sheet, std::move(cell));
}

void ExcelDoc::ReadMultipleRecord(uint16_t id, uint16_t length, ExcelSheet& sheet) {
  const uint16_t row = ReadU16();
  const uint16_t first = ReadU16();
  // MULRK: an XF index and an RK value per cell; MULBLANK: an XF index.
  const bool numbers = id == kRecordMulRk;
  // Six bytes are not per-cell data: row, first column and, at the end, last column. A MULRK
  // length of 24 gives 3 cells. Signed arithmetic turns a length below 6 into zero or less, so the
  // loop does not run.
  const int32_t count = (static_cast<int32_t>(length) - 6) / (numbers ? 6 : 2);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t xf = ReadU16();
    const uint32_t column = uint32_t{first} + static_cast<uint32_t>(i);
    if (numbers) {
      const uint32_t rk = ReadU32();
      PutCell(sheet, NumberCell(id, row, column, xf, DecodeRK(rk)));
    } else {
      PutCell(sheet, MakeCell(id, row, column, xf));
    }
  }
}

bool ExcelDoc::PassOverSubstream(uint64_t& next, uint64_t size) {
  while (next < size) {
    SeekStream(next);
    const uint16_t innerId = ReadU16();
    // Advances at least four bytes even when the header reads as zeros, so the loop ends.
    const uint64_t innerNext = next + 4 + ReadU16();
    if (!ChargeSheetWalk(next, innerNext, size)) return false;
    next = innerNext;
    if (innerId == kRecordEof) break;
  }
  return true;
}

void ExcelDoc::ReadSheet(uint64_t bofPosition, ExcelSheet& sheet) {
  const uint64_t size = StreamSize();
  SeekStream(bofPosition);
  while (TellStream() < size) {
    const uint64_t start = TellStream();
    const uint16_t id = ReadU16();
    const uint16_t length = ReadU16();
    const uint64_t data = start + 4;
    uint64_t next = data + length;
    if (!ChargeSheetWalk(start, next, size)) return;
    SeekStream(data);
    switch (id) {
      case kRecordFormula: ReadFormulaRecord(id, sheet); break;
      case kRecordString: ReadFormulaString(sheet); break;
      case kRecordLabel:
      case kRecordRString: ReadLabelRecord(id, sheet); break;
      case kRecordLabelSst: {
        ExcelCell cell = ReadCellHeader(id);
        cell.sharedStringIndex = ReadU32();
        PutCell(sheet, std::move(cell));
        break;
      }
      case kRecordNumber:
      case kRecordRk: {
        ExcelCell cell = ReadCellHeader(id);
        cell.hasNumber = true;
        cell.number = id == kRecordRk ? DecodeRK(ReadU32()) : ReadDouble();
        PutCell(sheet, std::move(cell));
        break;
      }
      case kRecordMulRk:
      case kRecordMulBlank: ReadMultipleRecord(id, length, sheet); break;
      case kRecordBlank: PutCell(sheet, ReadCellHeader(id)); break;
      // Makes rows exist without cells, so that they still give line ends in the text.
      case kRecordRow: ExtendRows(sheet, uint64_t{ReadU16()} + 1); break;
      case kRecordBof: {
        ReadU16();  // version
        const uint16_t type = ReadU16();
        // Another kind of substream: passed over up to and including its EOF.
        if (!StaysInSheetLoop(type) && !PassOverSubstream(next, size)) return;
        break;
      }
      case kRecordEof: return;
      default: break;
    }
    SeekStream(next);
  }
}
