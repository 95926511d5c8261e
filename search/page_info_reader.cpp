#include "search/page_info_reader.h"

#include <sys/stat.h>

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

int veskSearch::readPageinfo() {
  IndexPath = SetFilePath(PageInfoFileName);
  FilePtr file(myfopen(IndexPath.c_str(), "rb"));
  if (!file) return 1;

  PageInfoImage.reset();
  PageInfoTable.clear();
  if (PageInfoSize < 0 || NumPages < 0) return 1;
  const size_t size = static_cast<size_t>(PageInfoSize);
  // A file shorter than the setting gives the size message whether or not
  // the image could be had, so no block is asked for it.
  struct stat st;
  if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < size) {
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
  const size_t head = PageInfoHeadSize(big);
  // The walk below would stop at the same message; no table is needed to
  // see that NumPages heads cannot fit.
  if (static_cast<uint64_t>(NumPages) > size / head) {
    PrintStr(kCountMismatch);
    return 1;
  }
  try {
    PageInfoTable.resize(static_cast<size_t>(NumPages) + 1);
  } catch (const std::exception&) {
    return 1;
  }

  // Only the length fields are read here: every other field is read where
  // it lies when a page needs it.
  const size_t cat_bytes = UseCats == 1 && NumCatBytes > 0 ? static_cast<size_t>(NumCatBytes) : 0;
  const size_t shortest = head + cat_bytes;
  const uint8_t* image = PageInfoImage.get();
  const size_t pages = static_cast<size_t>(NumPages);
  size_t used = 0;
  for (size_t i = 0; i < pages; ++i) {
    // A record must hold its head and its category bytes, so readers of
    // either never leave it.
    const size_t left = size - used;
    const size_t length = left < head ? 0 : big ? GetLe32Unchecked(image + used) : GetLe16Unchecked(image + used);
    if (length < shortest || length > left) {
      PageInfoTable.clear();
      PrintStr(kCountMismatch);
      return 1;
    }
    PageInfoTable[i] = used;
    used += length;
  }
  PageInfoTable[pages] = used;
  if (used < size) {
    PageInfoTable.clear();
    PrintStr(kBytesLeftOver);
    return 1;
  }
  return 0;
}

bool veskSearch::GetPageInfoHead(int64_t page, PageInfoHead* head) const {
  const uint8_t* record = PageInfoRecord(page);
  if (record == nullptr) return false;
  const size_t length = PageInfoTable[static_cast<size_t>(page) + 1] - PageInfoTable[static_cast<size_t>(page)];
  return DecodePageInfoHead(record, record + length, UseBigPageInfoData != 0, head);
}

const uint8_t* veskSearch::GetPageCategories(int64_t page) const {
  if (UseCats != 1 || NumCatBytes <= 0) return nullptr;
  const uint8_t* record = PageInfoRecord(page);
  return record != nullptr ? record + PageInfoHeadSize(UseBigPageInfoData != 0) : nullptr;
}

bool veskSearch::GetPageMetaValues(int64_t page, std::vector<PageMetaValue>& values) const {
  values.clear();
  if (UseMetaFields != 1) return true;
  const uint8_t* record = PageInfoRecord(page);
  if (record == nullptr) return false;
  const bool big = UseBigPageInfoData != 0;
  const size_t cat_bytes = UseCats == 1 && NumCatBytes > 0 ? static_cast<size_t>(NumCatBytes) : 0;
  const uint8_t* p = record + PageInfoHeadSize(big) + cat_bytes;
  const uint8_t* end = PageInfoImage.get() + PageInfoTable[static_cast<size_t>(page) + 1];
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
