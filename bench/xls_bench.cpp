// xls_bench: the spreadsheet reader over a generated workbook of 1 million
// NUMBER cells in built-in formats (100,000 of them two-digit fractions) and
// 200,000 shared strings, each named by one LABELSST cell. Prints the time of
// ExcelDoc::Open (compound file, globals, shared strings, sheets) and of
// GetText with the text's MB/s, then WriteFraction per cell against the full
// search over every numerator and denominator (and that both give the same
// text).
//
//   xls_bench [FOLDER]   (the workbook goes to FOLDER, default /tmp)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/office_bench_writer.h"
#include "engine/extract/excel_doc.h"
#include "engine/extract/excel_text.h"
#include "engine/extract/office_conversion.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Record(std::string& s, uint16_t id, const std::string& data) {
  const size_t at = s.size();
  s.resize(at + 4);
  bench::Put16(s, at, id);
  bench::Put16(s, at + 2, static_cast<uint32_t>(data.size()));
  s += data;
}

std::string U16(uint32_t v) {
  std::string s(2, '\0');
  bench::Put16(s, 0, v);
  return s;
}

std::string U32(uint32_t v) {
  std::string s(4, '\0');
  bench::Put32(s, 0, v);
  return s;
}

std::string Cell(uint32_t row, uint32_t column, uint32_t xf) { return U16(row) + U16(column) + U16(xf); }

std::string Double(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

constexpr uint32_t kNumbers = 1'000'000;
constexpr uint32_t kFractions = 100'000;
constexpr uint32_t kStrings = 200'000;
constexpr uint32_t kColumns = 100;
// XF 0 General, then one XF per built-in format of the number cells.
const uint16_t kFormats[] = {0, 2, 4, 10, 11, 14, 15, 18, 21, 44, 47, 13};

std::string Sheet(const std::string& body) {
  std::string s;
  Record(s, 0x0809, U16(0x0600) + U16(0x0010) + std::string(12, '\0'));
  s += body;
  Record(s, 0x000A, "");
  return s;
}

std::string WorkbookStream() {
  std::string numbers;
  const uint32_t plain = kNumbers - kFractions;
  for (uint32_t i = 0; i < kNumbers; ++i) {
    const bool fraction = i >= plain;
    const uint32_t xf = fraction ? 11 : 1 + i % 10;
    const double value = fraction ? (i % 1000) / 997.0 + i % 7 : 1000.0 * std::sin(i) + i / 86400.0;
    Record(numbers, 0x0203, Cell(i / kColumns, i % kColumns, xf) + Double(value));
  }
  std::string labels;
  for (uint32_t i = 0; i < kStrings; ++i) Record(labels, 0x00FD, Cell(i / kColumns, i % kColumns, 0) + U32(i));

  // The SST, cut into records of at most 8224 bytes at string boundaries.
  std::string sst;
  std::string segment = U32(kStrings) + U32(kStrings);
  bool first = true;
  for (uint32_t i = 0; i < kStrings; ++i) {
    const std::string text = "harbour word " + std::to_string(i * 7919u % 1000003u);
    const std::string piece = U16(static_cast<uint32_t>(text.size())) + std::string(1, '\0') + text;
    if (segment.size() + piece.size() > 8224) {
      Record(sst, first ? 0x00FC : 0x003C, segment);
      first = false;
      segment.clear();
    }
    segment += piece;
  }
  Record(sst, first ? 0x00FC : 0x003C, segment);

  const std::vector<std::string> sheets = {Sheet(numbers), Sheet(labels)};
  const std::vector<std::string> names = {"Numbers", "Labels"};
  const auto globals = [&](const std::vector<uint32_t>& positions) {
    std::string g;
    Record(g, 0x0809, U16(0x0600) + U16(0x0005) + std::string(12, '\0'));
    Record(g, 0x0042, U16(1200));
    for (const uint16_t f : kFormats) Record(g, 0x00E0, U16(0) + U16(f) + std::string(16, '\0'));
    for (size_t i = 0; i < names.size(); ++i) {
      Record(g, 0x0085,
             U32(positions[i]) + std::string(2, '\0') + std::string(1, static_cast<char>(names[i].size())) +
                 std::string(1, '\0') + names[i]);
    }
    g += sst;
    Record(g, 0x000A, "");
    return g;
  };
  std::vector<uint32_t> positions(sheets.size(), 0);
  uint32_t at = static_cast<uint32_t>(globals(positions).size());
  for (size_t i = 0; i < sheets.size(); ++i) {
    positions[i] = at;
    at += static_cast<uint32_t>(sheets[i].size());
  }
  std::string stream = globals(positions);
  for (const std::string& s : sheets) stream += s;
  return stream;
}

std::u32string FullSearchFraction(double value) {
  std::u32string out;
  double x = value;
  if (x >= 1) {
    const double whole = std::trunc(x);
    for (const char c : std::to_string(static_cast<long long>(whole))) out.push_back(static_cast<unsigned char>(c));
    x -= whole;
  }
  int num = 1, den = 1;
  double best = 1.0;
  for (int d = 99; d >= 1; --d) {
    for (int n = 99; n >= 0; --n) {
      const double e = std::fabs(static_cast<double>(n) / d - x);
      if (e <= best) {
        best = e;
        num = n;
        den = d;
      }
    }
  }
  if (num != 0) {
    for (const char c : std::to_string(num) + "/" + std::to_string(den)) out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp";
  const std::string path = folder + "/xls_bench.xls";
  const std::string stream = WorkbookStream();
  if (!bench::WriteCompoundFile(path, {{"Workbook", stream}})) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("workbook stream: %.1f MB, %u number cells (%u fractions), %u shared strings\n", stream.size() / 1e6,
              kNumbers, kFractions, kStrings);

  double open = 0, text = 0;
  size_t chars = 0, utf8 = 0;
  for (int round = 0; round < 5; ++round) {
    ExcelDoc doc;
    auto start = std::chrono::steady_clock::now();
    if (doc.Open(path.c_str()) != 0) {
      std::fprintf(stderr, "the workbook does not open\n");
      return 1;
    }
    const double o = Seconds(start);
    std::u32string t;
    start = std::chrono::steady_clock::now();
    doc.GetText(t);
    const double g = Seconds(start);
    if (round == 0 || o < open) open = o;
    if (round == 0 || g < text) text = g;
    chars = t.size();
    if (round == 0) utf8 = OfficeTextToUtf8(t).size();
  }
  std::printf("Open: %.0f ms (%.0f MB/s of stream)\n", open * 1000, stream.size() / open / 1e6);
  std::printf("GetText: %.0f ms, %zu characters (%.1f MB as UTF-8), %.0f MB/s\n", text * 1000, chars, utf8 / 1e6,
              utf8 / text / 1e6);

  // WriteFraction against the full search, on the fraction cells' values.
  std::vector<double> values;
  for (uint32_t i = kNumbers - kFractions; i < kNumbers; ++i) values.push_back((i % 1000) / 997.0 + i % 7);
  size_t mismatches = 0;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::u32string> fast(values.size());
  for (size_t i = 0; i < values.size(); ++i) WriteFraction(2, fast[i], values[i]);
  const double fastSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < values.size(); ++i) mismatches += FullSearchFraction(values[i]) != fast[i];
  const double fullSeconds = Seconds(start);
  std::printf("WriteFraction (2 digits): %.0f ns a cell; full search %.0f ns a cell; %zu differ\n",
              fastSeconds / values.size() * 1e9, fullSeconds / values.size() * 1e9, mismatches);
  std::remove(path.c_str());
  return mismatches == 0 ? 0 : 1;
}
