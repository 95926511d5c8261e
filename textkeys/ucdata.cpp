/*
 * Lower-cases UTF-8 text through a byte trie whose replacement strings sit in a pool. Loading
 * checks a compiled-in image and copies it into one of two process-wide tables; a lookup then
 * walks the trie one byte per level. The text functions share one step: measure the character,
 * look it up in the case table, and fall back to its own bytes when nothing is found. Text
 * therefore passes through unchanged until the case table has been loaded.
 */
#include "textkeys/ucdata.h"

#include <cstring>
#include <new>

#include "textkeys/ucdata_images.h"

namespace {

constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr uint16_t kSwappedMark = 0xFFFE;
constexpr uint16_t kNoReplacement = 0xFFFF;
constexpr uint16_t kHasChildren = 0x100;
constexpr size_t kHeaderSize = 8;

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

int SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

// The sequence length of the character at text, cut at the terminator.
int CharLength(const unsigned char* text) {
  int n = SequenceLength(text[0]);
  // Starting at index 0 makes the terminator itself measure 0, and stopping at a zero byte keeps
  // reads inside the text: E2 84 00 gives 2, not 3.
  for (int i = 0; i < n; ++i) {
    if (text[i] == 0) return i;
  }
  return n;
}

UcTable g_case_table;
UcTable g_type_table;

// The lower-case form of the character at text (n > 0 bytes long), or the
// character itself.
const unsigned char* Lower(const unsigned char* text, int n, int* length) {
  const unsigned char* replacement = nullptr;
  // A found replacement points into the table's pool, so it is valid only until that table is
  // unloaded.
  if (g_case_table.Find(text, n, &replacement, length)) return replacement;
  *length = n;
  return text;
}

}  // namespace

bool UcTable::Load(const unsigned char* image, size_t size) {
  // Dropping the old contents first means that every failure below leaves the table empty.
  Unload();
  if (image == nullptr || size < kHeaderSize) return false;
  uint16_t mark;
  uint16_t words;
  uint32_t total;
  // memcpy reads the fields without requiring the image to be aligned.
  std::memcpy(&mark, image, 2);
  std::memcpy(&words, image + 2, 2);
  std::memcpy(&total, image + 4, 4);
  bool swap = mark == kSwappedMark;
  if (!swap && mark != kByteOrderMark) return false;
  if (swap) {
    words = Swap16(words);
    total = Swap32(total);
  }
  size_t trie_bytes = size_t{words} * 2;
  // The first test keeps total - trie_bytes from wrapping below zero; the size check above does
  // the same for size - kHeaderSize.
  if (total < trie_bytes || total > size - kHeaderSize) return false;

  // The extra element keeps both allocations non-empty, even for an image without trie words.
  std::unique_ptr<uint16_t[]> trie(new (std::nothrow) uint16_t[words + 1]);
  std::unique_ptr<unsigned char[]> pool(new (std::nothrow) unsigned char[total - trie_bytes + 1]);
  if (!trie || !pool) return false;
  std::memcpy(trie.get(), image + kHeaderSize, trie_bytes);
  if (swap) {
    for (size_t i = 0; i < words; ++i) trie[i] = Swap16(trie[i]);
  }
  std::memcpy(pool.get(), image + kHeaderSize + trie_bytes, total - trie_bytes);
  trie_ = std::move(trie);
  words_ = words;
  pool_ = std::move(pool);
  pool_size_ = total - trie_bytes;
  loaded_ = true;
  return true;
}

void UcTable::Unload() {
  trie_.reset();
  pool_.reset();
  words_ = 0;
  pool_size_ = 0;
  loaded_ = false;
}

bool UcTable::Find(const unsigned char* bytes, int n, const unsigned char** replacement, int* length) const {
  if (!loaded_ || n <= 0) return false;
  size_t list = 0;
  size_t entry = 0;
  for (int k = 0; k < n; ++k) {
    // Scan one ascending sibling list; it ends where the bytes stop rising.
    bool found = false;
    // Starting below zero lets a list begin with byte 0.
    int previous = -1;
    for (size_t pos = list; pos + 2 <= words_;) {
      int byte = trie_[pos] & 0xFF;
      size_t entry_words = (trie_[pos] & kHasChildren) ? 3 : 2;
      // Since siblings ascend, a byte above the wanted one ends the search early. The last test
      // guarantees that all words of a matched entry can be read.
      if (byte <= previous || byte > bytes[k] || pos + entry_words > words_) break;
      if (byte == bytes[k]) {
        entry = pos;
        found = true;
        break;
      }
      previous = byte;
      pos += entry_words;
    }
    if (!found) return false;
    if (k + 1 < n) {
      if (!(trie_[entry] & kHasChildren)) return false;
      // An index beyond the trie is harmless: the next scan does not start and the lookup fails.
      list = trie_[entry + 2];
    }
  }
  size_t offset = trie_[entry + 1];
  if (offset == kNoReplacement || offset + 1 >= pool_size_) return false;
  size_t n_bytes = pool_[offset + 1];
  // offset + 1 + n_bytes is the index of the last replacement byte. With offset 10 and length 2
  // that is 13, so the pool needs at least 14 bytes.
  if (n_bytes == 0 || offset + 1 + n_bytes >= pool_size_) return false;
  *replacement = pool_.get() + offset + 2;
  *length = static_cast<int>(n_bytes);
  return true;
}

int ucdata_load(const char* /*folder*/, int mask) {
  int failed = 0;
  // Load would discard the present copy, and with it the pointers already handed out, so a loaded
  // table is skipped.
  if ((mask & UCDATA_CASE) && !g_case_table.loaded() && !g_case_table.Load(casecmp_dat, casecmp_dat_size)) {
    failed |= UCDATA_CASE;
  }
  if ((mask & UCDATA_CTYPE) && !g_type_table.loaded() && !g_type_table.Load(utf8type_dat, utf8type_dat_size)) {
    failed |= UCDATA_CTYPE;
  }
  return -failed;
}

void ucdata_unload(int mask) {
  if (mask & UCDATA_CASE) g_case_table.Unload();
  if (mask & UCDATA_CTYPE) g_type_table.Unload();
}

int ucgetutf8lower(const char* text, const char** replacement) {
  *replacement = text;
  if (text == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  int n = CharLength(bytes);
  if (n == 0) return 0;
  int length = 0;
  *replacement = reinterpret_cast<const char*>(Lower(bytes, n, &length));
  return length;
}

bool ucutf8lower_into(const char* text, char* out, size_t out_size) {
  if (out == nullptr || out_size == 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  size_t used = 0;
  while (*p != 0) {
    int n = CharLength(p);
    int length = 0;
    const unsigned char* lower = Lower(p, n, &length);
    // Using >= reserves room for the terminator: with 1 byte used, a 3-byte form needs out_size 5.
    // It also keeps used below out_size, so out[used] can always be written.
    if (used + static_cast<size_t>(length) >= out_size) {
      out[used] = '\0';
      return false;
    }
    std::memcpy(out + used, lower, static_cast<size_t>(length));
    used += static_cast<size_t>(length);
    p += n;
  }
  out[used] = '\0';
  return true;
}

size_t ucutf8lower_inplace(char* text) {
  if (text == nullptr) return 0;
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  size_t read = 0;
  size_t write = 0;
  while (bytes[read] != 0) {
    int n = CharLength(bytes + read);
    int length = 0;
    const unsigned char* lower = Lower(bytes + read, n, &length);
    // Growing could overwrite bytes not yet read, so the original is kept even if earlier
    // characters left a gap. Source and target may then overlap, which memmove allows.
    if (length > n) {
      lower = bytes + read;
      length = n;
    }
    // write never passes read, and the table's bytes lie outside the text.
    std::memmove(bytes + write, lower, static_cast<size_t>(length));
    write += static_cast<size_t>(length);
    read += static_cast<size_t>(n);
  }
  bytes[write] = 0;
  return write;
}
