#include "search/dictionary_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/index_files.h"
#include "search/vesk_search.h"

namespace {

// Field separators: a space, and for the last field of a line CR and LF too.
enum class Separators { kSpace, kSpaceOrLineEnd };

inline bool IsSeparator(char c, Separators which) {
  return c == ' ' || (which == Separators::kSpaceOrLineEnd && (c == '\r' || c == '\n'));
}

// The next field of `*p` that ends at a separator; leading separators are
// skipped. Null when none is left. Cuts the line in place.
char* NextField(char** p, Separators which) {
  char* s = *p;
  while (*s != '\0' && IsSeparator(*s, which)) ++s;
  if (*s == '\0') {
    *p = s;
    return nullptr;
  }
  char* start = s;
  while (*s != '\0' && !IsSeparator(*s, which)) ++s;
  if (*s != '\0') *s++ = '\0';
  *p = s;
  return start;
}

// The file from its current offset up to its end or a read error, NUL
// terminated, with *filled bytes before the NUL. It is read once, in large
// blocks, rather than through a small window.
std::unique_ptr<char[]> ReadWholeFile(int fd, size_t* filled) {
  struct stat st;
  size_t capacity = 1 << 16;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) capacity = static_cast<size_t>(st.st_size) + 1;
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

int veskSearch::addDictionaryEntry(char* line, int64_t index) {
  // Fields split at runs of spaces: "word offset [count]", read in one pass
  // up to the line's terminator (its LF, or a NUL inside it). The word stays
  // in the file's bytes, cut after it; the numbers are read where they stand
  // (their parse stops at the separator after them).
  char* s = line;
  while (*s == ' ') ++s;
  char* word = s;
  while (*s != '\0' && *s != ' ') ++s;
  if (*s == '\0' && word == line) return -2;  // no space at all
  // A file that grew after it was measured: the lines past its old end are not read.
  if (index < 0 || static_cast<uint64_t>(index) >= Dictionary.size()) return 0;
  if (s == word) return 0;
  const size_t bytes = static_cast<size_t>(s - word) + 1;
  if (BasewordPool.size - BasewordPool.used < bytes) {
    PrintIndexError("Error: Out of memory for storing base words. Settings file have been modified or invalid.",
                    false);
    return -1;
  }
  BasewordPool.used += bytes;
  dictstruct& entry = Dictionary[static_cast<size_t>(index)];
  entry.word = word;
  if (*s == '\0') return 1;
  *s++ = '\0';
  while (*s == ' ') ++s;
  if (*s == '\0') return 1;
  entry.wordmapOffset = ASCII_to_Int64(s);
  while (*s != '\0' && *s != ' ') ++s;
  if (*s == '\0') return 1;  // no count field: no variants
  while (*s == ' ' || *s == '\r' || *s == '\n') ++s;
  entry.variantCount = *s != '\0' ? ASCII_to_Integer(s) : 0;
  return 1;
}

int veskSearch::addVariantEntry(char* line, const unsigned char** record) {
  *record = nullptr;
  char* rest = line;
  char* text = NextField(&rest, Separators::kSpaceOrLineEnd);
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  if (length > kMaxVariantTextBytes) return 0;
  if (VariantPool.size - VariantPool.used < length + 2) {
    PrintIndexError("Error: Out of memory for storing word variants. Settings file have been modified or invalid.",
                    false);
    return -1;
  }
  unsigned char* at = VariantPool.data.get() + VariantPool.used;
  at[0] = static_cast<unsigned char>(length + 1);
  std::memcpy(at + 1, text, length + 1);
  VariantPool.used += length + 2;
  *record = at;
  return 0;
}

int veskSearch::readDictionary() {
  IndexPath = SetFilePath("vesk_dictionary.vdat");
  FdCloser file{open(IndexPath.c_str(), O_RDONLY)};
  if (file.fd < 0) {
    PrintStr(kCannotFindIndex);
    return 1;
  }

  try {
    if (NumKeywords < 0) throw std::bad_alloc();
    // Entries past what the file can fill stay empty either way; a count
    // from a damaged settings file must not claim memory for them.
    uint64_t entries = static_cast<uint64_t>(NumKeywords);
    struct stat st;
    if (fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const uint64_t room = static_cast<uint64_t>(st.st_size) / kShortestBaseLine;
      // A file too short for the promised base lines (a 0-byte one, say)
      // is a damaged index, not one in which nothing matches.
      if (room < entries) {
        const std::string message = "Error: Dictionary data (entry " + std::to_string(room) +
                                    ") does not match NumKeywords (" + std::to_string(NumKeywords) +
                                    ") specified in settings.vdat<br />";
        PrintIndexError(message.c_str(), false);
        return 1;
      }
    }
    Dictionary.assign(static_cast<size_t>(entries) + 1, dictstruct{});
  } catch (const std::exception&) {
    PrintIndexError("Error: out of memory", false);
    return 1;
  }
  BasewordPool.Release();
  VariantPool.Release();
  const int32_t baseword_size = static_cast<int32_t>(OutputBasewordBufferSize);
  try {
    if (baseword_size <= 0) throw std::bad_alloc();
    BasewordPool.data.reset(new unsigned char[static_cast<size_t>(baseword_size)]);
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
    VariantPool.data.reset(new unsigned char[static_cast<size_t>(variant_size)]);
    VariantPool.size = static_cast<size_t>(variant_size);
  } catch (const std::exception&) {
    PrintIndexError("Error: Out of memory for storing word variants.", false);
    return 1;
  }

  size_t filled = 0;
  try {
    DictionaryText = ReadWholeFile(file.fd, &filled);
  } catch (const std::exception&) {
    PrintIndexError("Error: out of memory", false);
    return 1;
  }
  char* const data = DictionaryText.get();

  int64_t n = 0;             // base lines stored
  int64_t awaited = 0;       // variant lines still due to entry `current`
  int64_t current = 0;
  size_t start = 0;
  for (;;) {
    char* begin = data + start;
    // A line longer than the reader's window (LF included) ends the reading,
    // as does a last line without LF.
    const size_t span = std::min(filled - start, kDictionaryWindowData);
    char* lf = static_cast<char*>(std::memchr(begin, '\n', span));
    if (lf == nullptr) break;
    *lf = '\0';
    start = static_cast<size_t>(lf - data) + 1;

    if (awaited > 0) {
      const unsigned char* record = nullptr;
      if (addVariantEntry(begin, &record) != 0) return 1;
      dictstruct& entry = Dictionary[static_cast<size_t>(current)];
      if (awaited == entry.variantCount) entry.firstVariant = record;
      --awaited;
      continue;
    }
    const int stored = addDictionaryEntry(begin, n);
    if (stored == -2) {
      const std::string message = "Error: Corrupted dictionary data. Invalid dictionary entry at record #" +
                                  std::to_string(n) + "<br />";
      PrintIndexError(message.c_str(), false);
      return 1;
    }
    if (stored < 0) return 1;
    if (stored == 0) continue;
    const int32_t variants = Dictionary[static_cast<size_t>(n)].variantCount;
    if (variants > 0) {
      awaited = variants;
      current = n;
    }
    ++n;
    if (n > NumKeywords) {
      const std::string message = "Error: Dictionary data (entry " + std::to_string(n) +
                                  ") does not match NumKeywords (" + std::to_string(NumKeywords) +
                                  ") specified in settings.vdat<br />";
      PrintIndexError(message.c_str(), false);
      return 1;
    }
  }
  return 0;
}

int veskSearch::LoadDictionary(veskSearchSetup&, int) {
  if (readDictionary() == 0) return 1;
  const bool xml = OutputMode == 1;
  if (xml) PrintStr("<vesk:error>");
  PrintStr("Failed to load dictionary file.<br />\n");
  if (xml) PrintStr("</vesk:error>\n");
  ShowTemplate();
  cleanup();
  return 0;
}

uint32_t veskSearch::GetDictID(const char* word) const {
  if (word == nullptr) return UINT32_MAX;
  for (size_t i = 0; i < Dictionary.size(); ++i) {
    const char* entry = Dictionary[i].word;
    if (entry != nullptr && std::strcmp(entry, word) == 0) return static_cast<uint32_t>(i);
  }
  return UINT32_MAX;
}

const char* veskSearch::DictWord(uint64_t id) const {
  if (id >= Dictionary.size() || Dictionary[id].word == nullptr) return "";
  return Dictionary[id].word;
}

const char* veskSearch::DictVariant(uint64_t id, uint32_t n) const {
  if (id >= Dictionary.size() || n == 0) return nullptr;
  const dictstruct& entry = Dictionary[id];
  if (entry.firstVariant == nullptr || entry.variantCount <= 0 || n > static_cast<uint32_t>(entry.variantCount) ||
      static_cast<int64_t>(n) > NumVariants) {
    return nullptr;
  }
  const unsigned char* pool = VariantPool.data.get();
  const unsigned char* end = pool + VariantPool.used;
  const unsigned char* record = entry.firstVariant;
  for (uint32_t k = 1; k < n; ++k) {
    record += 1 + record[0];
    if (record >= end) return nullptr;
  }
  return reinterpret_cast<const char*>(record + 1);
}
