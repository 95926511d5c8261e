#include "search/dictionary_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/dictionary_lookup.h"
#include "search/index_files.h"
#include "search/vesk_search.h"

namespace {

// The file from its current offset up to its end or a read error, NUL
// terminated, with *filled bytes before the NUL. It is read once, in large
// blocks, rather than through a small window.
std::unique_ptr<char[]> ReadWholeFile(int fd, size_t* filled) {
  struct stat st;
  size_t capacity = 1 << 16;
  // Room past the measured size, so that the read that meets the end needs
  // no larger copy.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) capacity = static_cast<size_t>(st.st_size) + 4097;
  std::unique_ptr<char[]> data(new char[capacity]);
  *filled = 0;
  for (;;) {
    if (*filled + 1 >= capacity) {
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::memcpy(larger.get(), data.get(), *filled);
      data = std::move(larger);
      capacity *= 2;
    }
    ssize_t got = read(fd, data.get() + *filled, capacity - 1 - *filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    *filled += static_cast<size_t>(got);
  }
  data[*filled] = '\0';
  return data;
}

// The first space or NUL at or after `s`, eight bytes at a time while they
// lie within the line. REQUIRES: *end == '\0' (the line's cut LF), s <= end.
inline char* SkipToSpaceOrNul(char* s, const char* end) {
  static_assert(std::endian::native == std::endian::little, "the first match is the lowest byte");
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  constexpr uint64_t kSpaces = 0x2020202020202020u;
  while (end - s >= 7) {
    uint64_t x;
    std::memcpy(&x, s, sizeof x);
    const uint64_t y = x ^ kSpaces;
    // The lowest flagged byte is the first zero of x or y; flags above it may be false.
    const uint64_t hits = (((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kHigh;
    if (hits != 0) return s + (std::countr_zero(hits) >> 3);
    s += sizeof x;
  }
  while (*s != '\0' && *s != ' ') ++s;
  return s;
}

// The base lines counted do not match the settings' count.
std::string KeywordCountMessage(int64_t entry, int64_t keywords) {
  return "Error: Dictionary data (entry " + std::to_string(entry) + ") does not match NumKeywords (" +
         std::to_string(keywords) + ") specified in settings.vdat<br />";
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int32_t veskSearch::ASCII_to_Integer(const char* text) {
  return static_cast<int32_t>(static_cast<uint32_t>(ASCII_to_Int64(text)));
}

int64_t veskSearch::ASCII_to_Int64(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ') ++text;
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  // Unsigned arithmetic: an over-long number wraps instead of overflowing.
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// ---- The table ---------------------------------------------------------------

void DictionaryTable::Reserve(size_t entries) {
  Clear();
  words_.reserve(entries);
}

void DictionaryTable::Clear() {
  text_.reset();
  words_ = {};
  variants_ = {};
  variant_texts_ = {};
}

dictstruct DictionaryTable::operator[](uint64_t id) const {
  dictstruct e;
  if (id >= words_.size()) return e;
  e.word = WordUnchecked(id);
  if ((words_[id] & 1) == 0) return e;
  // The fields after the word's cut, up to the line's end (its LF, or a NUL
  // inside it): " offset [count]", split at runs of spaces.
  const char* s = e.word + std::strlen(e.word) + 1;
  while (*s == ' ') ++s;
  if (*s == '\0') return e;
  e.wordmapOffset = veskSearch::ASCII_to_Int64(s);
  while (*s != '\0' && *s != ' ') ++s;
  if (*s == '\0') return e;  // no count field: no variants
  while (*s == ' ' || *s == '\r' || *s == '\n') ++s;
  e.variantCount = *s != '\0' ? veskSearch::ASCII_to_Integer(s) : 0;
  return e;
}

DictionaryTable::Variants DictionaryTable::VariantsOf(uint64_t id) const {
  auto it = std::lower_bound(variants_.begin(), variants_.end(), id,
                             [](const VariantEntry& e, uint64_t key) { return e.id < key; });
  if (it == variants_.end() || it->id != id) return {};
  return {it->first, it->count};
}

// ---- Loading -------------------------------------------------------------------

bool ParseDictionaryText(DictionaryTable& table, DictionaryPool& words, DictionaryPool& variant_pool,
                         int64_t num_keywords, std::unique_ptr<char[]> text, size_t filled, size_t entries,
                         int64_t* base_lines, std::string* error) {
  table.SetText(std::move(text));
  char* const data = table.Text();

  int64_t n = 0;        // base lines stored
  int64_t awaited = 0;  // variant lines still due to the newest entry with variants
  int32_t count = 0;    // that entry's variant count
  size_t start = 0;
  for (;;) {
    char* const begin = data + start;
    // A line longer than the reader's window (LF included) ends the reading,
    // as does a last line without LF.
    const size_t span = std::min(filled - start, kDictionaryWindowData);
    char* lf = static_cast<char*>(std::memchr(begin, '\n', span));
    if (lf == nullptr) break;
    *lf = '\0';
    start = static_cast<size_t>(lf - data) + 1;
    char* s = begin;

    if (awaited > 0) {
      // A variant line: its text is the first field up to a space, CR or LF
      // (a NUL inside the line ends it too).
      while (*s == ' ' || *s == '\r') ++s;
      size_t record = DictionaryTable::kNoRecord;
      if (*s != '\0') {
        char* const t = s;
        while (*s != '\0' && *s != ' ' && *s != '\r') ++s;
        *s = '\0';
        const size_t length = static_cast<size_t>(s - t);
        if (length <= kMaxVariantTextBytes) {
          if (variant_pool.size - variant_pool.used < length + 2) {
            *error = "Error: Out of memory for storing word variants. Settings file have been modified or invalid.";
            return false;
          }
          variant_pool.used += length + 2;
          record = table.AddVariantText(static_cast<size_t>(t - data));
        }
      }
      if (awaited == count) table.SetFirstVariant(record);
      --awaited;
      continue;
    }

    // A base line: "word offset [count]", split at runs of spaces; leading
    // spaces are skipped.
    while (*s == ' ') ++s;
    char* const word = s;
    s = SkipToSpaceOrNul(s, lf);
    if (*s == '\0' && word == begin) {
      *error = "Error: Corrupted dictionary data. Invalid dictionary entry at record #" + std::to_string(n) + "<br />";
      return false;
    }
    // A file that grew after it was measured: the lines past its old end are
    // not read. A line of spaces stores nothing.
    if (static_cast<uint64_t>(n) >= entries || s == word) continue;
    const size_t bytes = static_cast<size_t>(s - word) + 1;
    if (words.size - words.used < bytes) {
      *error = "Error: Out of memory for storing base words. Settings file have been modified or invalid.";
      return false;
    }
    words.used += bytes;
    const bool fields = *s != '\0';
    int32_t variants = 0;
    if (fields) {
      // Only the count is read now: the variant lines that follow depend on it.
      *s++ = '\0';
      while (*s == ' ') ++s;
      if (*s != '\0') {
        s = SkipToSpaceOrNul(s, lf);
        if (*s != '\0') {
          while (*s == ' ' || *s == '\r' || *s == '\n') ++s;
          const auto digit = [](char c) { return c >= '0' && c <= '9'; };
          if (digit(s[0]) && !digit(s[1])) {
            variants = s[0] - '0';  // the usual one-digit count
          } else if (*s != '\0') {
            variants = veskSearch::ASCII_to_Integer(s);
          }
        }
      }
    }
    table.AddWord(static_cast<size_t>(word - data), fields);
    if (variants > 0) {
      table.AddVariants(variants);
      awaited = count = variants;
    }
    ++n;
    if (n > num_keywords) {
      *error = KeywordCountMessage(n, num_keywords);
      return false;
    }
  }
  *base_lines = n;
  return true;
}

int veskSearch::ParseDictionary(std::unique_ptr<char[]> text, size_t filled, size_t entries) {
  std::string error;
  if (ParseDictionaryText(Dictionary, BasewordPool, VariantPool, NumKeywords, std::move(text), filled, entries,
                          &DictionaryBaseLines, &error)) {
    return 0;
  }
  PrintIndexError(error.c_str(), false);
  return 1;
}

int veskSearch::readDictionary() {
  IndexPath = SetFilePath("vesk_dictionary.vdat");
  FdCloser file{open(IndexPath.c_str(), O_RDONLY)};
  if (file.fd < 0) {
    PrintStr(kCannotFindIndex);
    return 1;
  }

  size_t entries = 0;
  try {
    if (NumKeywords < 0) throw std::bad_alloc();
    // Entries past what the file can fill stay empty either way; a count
    // from a damaged settings file must not claim memory for them.
    const uint64_t fill = static_cast<uint64_t>(NumKeywords);
    struct stat st;
    if (fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const uint64_t room = static_cast<uint64_t>(st.st_size) / kShortestBaseLine;
      // A file too short for the promised base lines (a 0-byte one, say)
      // is a damaged index, not one in which nothing matches.
      if (room < fill) {
        PrintIndexError(KeywordCountMessage(static_cast<int64_t>(room), NumKeywords).c_str(), false);
        return 1;
      }
    }
    // One spare entry takes the line that exceeds NumKeywords.
    entries = static_cast<size_t>(fill) + 1;
    Dictionary.Reserve(entries);
  } catch (const std::exception&) {
    PrintIndexError("Error: out of memory", false);
    return 1;
  }
  BasewordPool.Release();
  VariantPool.Release();
  // The words stay in the file's bytes; the pools are only budgets. Each is
  // still claimed once, so that a size this machine cannot hold fails here.
  const int32_t baseword_size = static_cast<int32_t>(OutputBasewordBufferSize);
  try {
    if (baseword_size <= 0) throw std::bad_alloc();
    std::unique_ptr<unsigned char[]> probe(new unsigned char[static_cast<size_t>(baseword_size)]);
    BasewordPool.size = static_cast<size_t>(baseword_size);
  } catch (const std::exception&) {
    PrintStr("Error: Could not allocate memory for storing base words.<br />");
    return 1;
  }
  try {
    int64_t variant_size = OutputVariantBufferSize;
    if (variant_size == 0) {
      if (NumVariants < 0 || NumVariants > INT64_MAX / kVariantBytesPerVariant) throw std::bad_alloc();
      variant_size = NumVariants * kVariantBytesPerVariant;
    }
    if (variant_size < 0) throw std::bad_alloc();
    std::unique_ptr<unsigned char[]> probe(new unsigned char[static_cast<size_t>(variant_size)]);
    VariantPool.size = static_cast<size_t>(variant_size);
  } catch (const std::exception&) {
    PrintIndexError("Error: Out of memory for storing word variants.", false);
    return 1;
  }

  // The lookup file answers for the dictionary when it belongs to it and
  // the whole file would load without a message: same base lines, pools
  // within their sizes.
  struct stat st;
  if (fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    IndexPath = SetFilePath(vesk::kDictLookupFileName);
    const int lookup = open(IndexPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (lookup >= 0 && DictLookup.Open(file.fd, lookup, static_cast<uint64_t>(st.st_size))) {
      const vesk::DictLookupHeader& h = DictLookup.Header();
      if (h.baseLines == static_cast<uint64_t>(NumKeywords) && h.basewordBytes <= BasewordPool.size &&
          h.variantBytes <= VariantPool.size) {
        file.fd = -1;  // the lookup keeps it
        DictionaryBaseLines = NumKeywords;
        return 0;
      }
    }
    if (lookup >= 0) file.fd = DictLookup.Release();
  }
  return ReadWholeDictionary(file.fd, entries);
}

int veskSearch::ReadWholeDictionary(int fd, size_t entries) {
  size_t filled = 0;
  std::unique_ptr<char[]> text;
  try {
    text = ReadWholeFile(fd, &filled);
  } catch (const std::exception&) {
    PrintIndexError("Error: out of memory", false);
    return 1;
  }
  if (ParseDictionary(std::move(text), filled, entries) != 0) return 1;
  // A cut file holds fewer base lines than the settings promise.
  if (DictionaryBaseLines < NumKeywords) {
    PrintIndexError(KeywordCountMessage(DictionaryBaseLines, NumKeywords).c_str(), false);
    return 1;
  }
  return 0;
}

void veskSearch::LeaveDictionaryLookup() const {
  // The request's own object (never a const one): reading the whole file is
  // the cache the lookup stood in for.
  auto* self = const_cast<veskSearch*>(this);
  FdCloser file{self->DictLookup.Release()};
  if (file.fd < 0 || lseek(file.fd, 0, SEEK_SET) != 0) {
    self->Dictionary.Clear();
    return;
  }
  self->BasewordPool.used = self->VariantPool.used = 0;
  if (self->ReadWholeDictionary(file.fd, static_cast<size_t>(std::max<int64_t>(NumKeywords, 0)) + 1) != 0)
    self->Dictionary.Clear();
}

uint64_t veskSearch::DictSize() const {
  return DictLookup.Active() ? DictLookup.Header().baseLines : Dictionary.size();
}

void veskSearch::UseWholeDictionary() {
  if (DictLookup.Active()) LeaveDictionaryLookup();
}

int veskSearch::LoadDictionary(veskSearchSetup&, int) {
  if (readDictionary() == 0) return 1;
  const bool xml = OutputMode == 1;
  if (xml) PrintStr("<vesk:error>");
  PrintStr("Failed to load dictionary file.<br />\n");
  if (xml) PrintStr("</vesk:error>\n");
  return FinishRequest();
}

uint64_t veskSearch::FindBaseWord(const char* word, uint64_t from, uint64_t to) const {
  if (DictLookup.Active()) {
    uint64_t id;
    if (DictLookup.Find(word, from, to, &id)) return id;
    LeaveDictionaryLookup();
  }
  to = std::min<uint64_t>(to, Dictionary.size());
  for (uint64_t i = from; i < to; ++i) {
    const char* entry = Dictionary.WordUnchecked(i);
    if (entry[0] == word[0] && std::strcmp(entry, word) == 0) return i;
  }
  return DictionaryLookup::kNone;
}

uint32_t veskSearch::GetDictID(const char* word) const {
  if (word == nullptr) return UINT32_MAX;
  const uint64_t id = FindBaseWord(word, 0, UINT64_MAX);
  return id == DictionaryLookup::kNone ? UINT32_MAX : static_cast<uint32_t>(id);
}

const DictionaryTable* veskSearch::DictEntry(uint64_t* id) const {
  if (DictLookup.Active()) {
    if (*id >= DictLookup.Header().baseLines) return nullptr;
    if (const DictionaryTable* entry = DictLookup.Entry(*id)) {
      *id = 0;
      return entry;
    }
    LeaveDictionaryLookup();
  }
  return *id < Dictionary.size() ? &Dictionary : nullptr;
}

const char* veskSearch::DictWord(uint64_t id) const {
  const DictionaryTable* table = DictEntry(&id);
  return table != nullptr ? table->WordUnchecked(id) : "";
}

int64_t veskSearch::DictWordmapOffset(uint64_t id) const {
  const DictionaryTable* table = DictEntry(&id);
  return table != nullptr ? table->WordmapOffset(id) : 0;
}

const char* veskSearch::DictVariant(uint64_t id, uint32_t n) const {
  if (n == 0) return nullptr;
  const DictionaryTable* table = DictEntry(&id);
  if (table == nullptr) return nullptr;
  const DictionaryTable::Variants v = table->VariantsOf(id);
  if (v.first == DictionaryTable::kNoRecord || v.count <= 0 || n > static_cast<uint32_t>(v.count) ||
      static_cast<int64_t>(n) > NumVariants) {
    return nullptr;
  }
  return table->VariantText(v.first + (n - 1));
}
