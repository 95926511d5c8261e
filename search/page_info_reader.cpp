#include "search/page_info_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "search/vesk_search.h"

namespace {

constexpr char kShortFile[] = "Pageinfo file does not match PageInfoSize specified.";
constexpr char kCountMismatch[] = "Pageinfo file and PageInfoSize does not match NumPages specified.";
constexpr char kBytesLeftOver[] = "Warning: Pageinfo file and PageInfoSize does not match NumPages specified.";

}  // namespace

void veskSearch::endianAware_memcpy(void* target, const void* source, size_t length, size_t) {
  // The file's byte order is the little-endian order of every build's processor.
  std::memcpy(target, source, length);
}

uint64_t veskSearch::ExpandBytesToInt64(const uint8_t* bytes, int n) {
  if (n <= 0) return 0;
  uint8_t value[8] = {0};
  endianAware_memcpy(value, bytes, static_cast<size_t>(n > 8 ? 8 : n), sizeof value);
  return GetLittleEndianUnchecked(value, sizeof value);
}

namespace {

size_t CategoryBytesOf(int64_t use_cats, int64_t num_cat_bytes) {
  return use_cats == 1 && num_cat_bytes > 0 ? static_cast<size_t>(num_cat_bytes) : 0;
}

template <bool big>
size_t RecordLength(const uint8_t* record) {
  return big ? GetLe32Unchecked(record) : GetLe16Unchecked(record);
}

constexpr size_t kNotWhole = SIZE_MAX;

// The starts of `pages` records from the image's start into starts; the
// bytes they take, or kNotWhole when a record does not hold its head and
// category bytes or runs past the image.
template <bool big>
size_t WalkRecords(const uint8_t* image, size_t size, size_t pages, size_t cat_bytes, size_t* starts) {
  const size_t head = PageInfoHeadSize(big);
  const size_t shortest = head + cat_bytes;
  size_t used = 0;
  for (size_t i = 0; i < pages; ++i) {
    const size_t left = size - used;
    if (left < head) return kNotWhole;
    const size_t length = RecordLength<big>(image + used);
    if (length < shortest || length > left) return kNotWhole;
    starts[i] = used;
    used += length;
  }
  return used;
}

// Whether entries [first, last] of the offsets are the starts of records
// first..last - 1 of the image, each holding its head and category bytes.
template <bool big>
bool RecordsLieAt(const uint8_t* image, const uint64_t* entries, uint64_t first, uint64_t last, uint64_t shortest) {
  for (uint64_t i = first; i < last; ++i) {
    const uint64_t start = entries[i];
    const uint64_t length = entries[i + 1] - start;
    if (entries[i + 1] <= start || length < shortest || RecordLength<big>(image + start) != length) return false;
  }
  return true;
}

}  // namespace

int veskSearch::readPageinfo() {
  IndexPath = SetFilePath(PageInfoFileName);
  FilePtr file(myfopen(IndexPath.c_str(), "rb"));
  if (!file) return 1;

  PageInfoImage.reset();
  PageInfoTable.clear();
  PageOffsets.Close();
  if (PageInfoSize < 0 || NumPages < 0) return 1;
  const size_t size = static_cast<size_t>(PageInfoSize);
  // A file shorter than the setting gives the size message whether or not
  // the image could be had, so no block is asked for it.
  struct stat st;
  const bool regular = fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode);
  if (regular && static_cast<uint64_t>(st.st_size) < size) {
    PrintStr(kShortFile);
    return 1;
  }
  try {
    PageInfoImage.reset(new uint8_t[size > 0 ? size : 1]);
  } catch (const std::exception&) {
    return 1;
  }
  if (std::fread(PageInfoImage.get(), 1, size, file.get()) < size) {
    PrintStr(kShortFile);
    return 1;
  }
  file.reset();
  const bool big = UseBigPageInfoData != 0;
  // The walk would stop at the same message; no table is needed to see
  // that NumPages heads cannot fit.
  if (static_cast<uint64_t>(NumPages) > size / PageInfoHeadSize(big)) {
    PrintStr(kCountMismatch);
    return 1;
  }
  // Offsets written for exactly this page info spare the walk; any record
  // read through them is checked against its own length field.
  if (regular) {
    PageOffsetsHeader expected;
    expected.bigHeads = big;
    expected.records = static_cast<uint64_t>(NumPages);
    expected.recordBytes = size;
    expected.pageInfoFileSize = static_cast<uint64_t>(st.st_size);
    expected.categoryBytes = static_cast<uint32_t>(CategoryBytesOf(UseCats, NumCatBytes));
    if (PageOffsets.Open(SetFilePath(kPageOffsetsFileName), expected)) return 0;
  }
  return WalkPageInfo();
}

int veskSearch::WalkPageInfo() {
  PageInfoTable.clear();
  try {
    PageInfoTable.resize(static_cast<size_t>(NumPages) + 1);
  } catch (const std::exception&) {
    PageInfoTable.clear();
    return 1;
  }
  // Only the length fields are read here: every other field is read where
  // it lies when a page needs it.
  const bool big = UseBigPageInfoData != 0;
  const size_t pages = static_cast<size_t>(NumPages);
  const size_t used = big ? WalkRecords<true>(PageInfoImage.get(), static_cast<size_t>(PageInfoSize), pages,
                                              CategoryBytesOf(UseCats, NumCatBytes), PageInfoTable.data())
                          : WalkRecords<false>(PageInfoImage.get(), static_cast<size_t>(PageInfoSize), pages,
                                               CategoryBytesOf(UseCats, NumCatBytes), PageInfoTable.data());
  if (used == kNotWhole) {
    PageInfoTable.clear();
    PrintStr(kCountMismatch);
    return 1;
  }
  PageInfoTable[pages] = used;
  if (used < static_cast<size_t>(PageInfoSize)) {
    PageInfoTable.clear();
    PrintStr(kBytesLeftOver);
    return 1;
  }
  return 0;
}

bool veskSearch::OffsetsDescribeBlock(uint64_t block) {
  const uint64_t first = block * kPageOffsetsBlockEntries;
  const uint64_t last = std::min<uint64_t>(first + kPageOffsetsBlockEntries, PageOffsets.Records());
  // The end of the block's last record may be the next block's first entry.
  if (!PageOffsets.Load(block) || !PageOffsets.Load(last / kPageOffsetsBlockEntries)) return false;
  const bool big = UseBigPageInfoData != 0;
  const uint64_t shortest = PageInfoHeadSize(big) + CategoryBytesOf(UseCats, NumCatBytes);
  const uint64_t size = static_cast<uint64_t>(PageInfoSize);
  // The records start at the image's start and end at its end; the
  // entries rise from there, so each record lies inside the image.
  if ((first == 0 && PageOffsets.Start(0) != 0) || PageOffsets.Start(last) > size ||
      (last == PageOffsets.Records() && PageOffsets.Start(last) != size))
    return false;
  const uint8_t* image = PageInfoImage.get();
  if (!(big ? RecordsLieAt<true>(image, PageOffsets.Entries(), first, last, shortest)
            : RecordsLieAt<false>(image, PageOffsets.Entries(), first, last, shortest)))
    return false;
  PageOffsets.MarkDescribes(block);
  return true;
}

const uint8_t* veskSearch::PageInfoRecordByOffsets(size_t page, size_t* length) {
  if (OffsetsDescribeBlock(page / kPageOffsetsBlockEntries)) return PageInfoRecord(static_cast<int64_t>(page), length);
  // The offsets do not describe this page info after all: from here on it
  // is read as without them.
  PageOffsets.Close();
  if (WalkPageInfo() != 0) {
    PrintIndexError(
        ("Unable to open " + PageInfoFileName + "<br />Check file permissions and that file exists").c_str(), true);
    FinishRequest();
    std::fflush(stdout);
    std::exit(0);
  }
  return PageInfoRecord(static_cast<int64_t>(page), length);
}

bool veskSearch::GetPageInfoHead(int64_t page, PageInfoHead* head) {
  size_t length = 0;
  const uint8_t* record = PageInfoRecord(page, &length);
  if (record == nullptr) return false;
  return DecodePageInfoHead(record, record + length, UseBigPageInfoData != 0, head);
}

const uint8_t* veskSearch::GetPageCategories(int64_t page) {
  if (UseCats != 1 || NumCatBytes <= 0) return nullptr;
  const uint8_t* record = PageInfoRecord(page);
  return record != nullptr ? record + PageInfoHeadSize(UseBigPageInfoData != 0) : nullptr;
}

bool veskSearch::GetPageMetaValues(int64_t page, std::vector<PageMetaValue>& values) {
  values.clear();
  if (UseMetaFields != 1) return true;
  size_t length = 0;
  const uint8_t* record = PageInfoRecord(page, &length);
  if (record == nullptr) return false;
  const bool big = UseBigPageInfoData != 0;
  const uint8_t* p = record + PageInfoHeadSize(big) + CategoryBytesOf(UseCats, NumCatBytes);
  const uint8_t* end = record + length;
  for (const SearchMetaField& field : MetaFields) {
    PageMetaValue value;
    value.type = field.Type;
    uint64_t v = 0;
    switch (field.Type) {
      case kMetaTypeText: {
        const size_t width = big ? 2 : 1;
        if (!GetLittleEndian(p, end, width, &v)) return false;
        p += width;
        if (static_cast<uint64_t>(end - p) < v) return false;
        value.text.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(v));
        p += v;
        break;
      }
      case kMetaTypeOption:
        if (p >= end) return false;
        value.options.push_back(*p++);
        break;
      case kMetaTypeOptions: {
        if (p >= end) return false;
        const size_t count = *p++;
        if (static_cast<size_t>(end - p) < count) return false;
        value.options.assign(p, p + count);
        p += count;
        break;
      }
      default:
        if (!GetLittleEndian(p, end, 4, &v)) return false;
        value.number = static_cast<int32_t>(static_cast<uint32_t>(v));
        p += 4;
        break;
    }
    values.push_back(std::move(value));
  }
  return true;
}

int veskSearch::CheckBitInByteArray(int n, const uint8_t* bytes) {
  // ceil((n + 1) / 8) - 1, the byte of category n.
  const int b = (n + 8) / 8 - 1;
  if (b >= NumCatBytes || b < 0 || bytes == nullptr) {
    const bool xml = OutputMode == 1;
    if (xml) PrintStr("<vesk:error>");
    PrintStr("Error: Category number is invalid. Incorrect settings file used?");
    if (xml) PrintStr("</vesk:error>");
    PrintStr("\n");
    ShowTemplate();
    cleanup();
    std::fflush(stdout);
    std::exit(1);
  }
  return (bytes[b] >> (n - 8 * b)) & 1;
}
