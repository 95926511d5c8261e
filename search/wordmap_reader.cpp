/*
 * Reads one word's row in two steps, the count first and then all its entries in one block, with
 * both checked against the size the file has at that moment. On a false return entries is empty,
 * since it is cleared first and filled only after the last read has succeeded.
 */
#include "search/wordmap_reader.h"

#include <sys/stat.h>

#include "search/vesk_search.h"

int64_t veskSearch::WordmapFileSize() {
  struct stat st;
  if (!WordmapFile || fstat(fileno(WordmapFile.get()), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool veskSearch::ReadWordmapRow(int64_t offset, std::vector<WordmapEntryValue>& entries) {
  entries.clear();
  const int64_t size = WordmapFileSize();
  if (offset < 0 || size < 0 || offset > size - static_cast<int64_t>(kWordmapCountSizeCgi)) return false;
  if (myfseek(WordmapFile.get(), offset) != 0) return false;
  uint8_t count_bytes[kWordmapCountSizeCgi];
  if (std::fread(count_bytes, 1, sizeof count_bytes, WordmapFile.get()) != sizeof count_bytes) return false;
  const int32_t count = static_cast<int32_t>(GetLittleEndianUnchecked(count_bytes, sizeof count_bytes));
  // In a 100-byte file a row at offset 50 has room for (100 - 50 - 4) / 10 = 4 entries, so a count
  // of 5 is refused before memory is taken for it.
  const int64_t room = (size - offset - static_cast<int64_t>(kWordmapCountSizeCgi)) /
                       static_cast<int64_t>(kWordmapEntrySizeCgi);
  if (count < 0 || count > room) return false;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(count) * kWordmapEntrySizeCgi);
    entries.reserve(static_cast<size_t>(count));
  } catch (const std::exception&) {
    return false;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), WordmapFile.get()) != bytes.size()) return false;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    entries.push_back(DecodeWordmapEntryUnchecked(bytes.data() + i * kWordmapEntrySizeCgi, true));
  }
  return true;
}
