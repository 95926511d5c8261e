/*
 * Turns a word into its stem through one of two engines, with a cache of earlier answers in front.
 * Stem asks the cache first; on a miss StemUncached turns away guarded words and hands the rest to
 * Snowball or Porter, and the answer, even a refusal, is offered to the cache. Snowball words
 * travel from UTF-32 to the stemmer's encoding and back, through the two UTF-8 routines here or
 * through iconv. Cached answers hold for one buffer capacity, so a call with another capacity
 * empties the cache.
 */
#include "engine/index/stemmer.h"

#include <iconv.h>
#include <libstemmer.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/run_failure.h"
#include "engine/index/porter_stemmer.h"

namespace {

// Characters that keep a word out of the stemmer, besides digits.
constexpr char32_t kGuardChars[] = U"`-=[]\\;',./~!@#$%^&*_+|:\"<>?";

bool IsGuarded(const char32_t* word, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char32_t c = word[i];
    if (c >= U'0' && c <= U'9') return true;
    for (const char32_t* g = kGuardChars; *g != 0; ++g)
      if (c == *g) return true;
  }
  return false;
}

// iconv's name for libstemmer's encoding name.
const char* IconvName(const std::string& encoding) {
  if (encoding == "UTF_8") return "UTF-8";
  if (encoding == "ISO_8859_1") return "ISO-8859-1";
  if (encoding == "ISO_8859_2") return "ISO-8859-2";
  if (encoding == "KOI8_R") return "KOI8-R";
  // Null makes the constructor refuse the encoding, so the names it later gives to iconv_open are
  // not null.
  return nullptr;
}

// The byte order is named because words are handed over as they lie in memory; with plain UTF-32,
// iconv may expect or write a byte order mark.
const char* kUtf32Native = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One whole-buffer conversion; false when any character does not convert
// or the output does not fit.
bool Convert(iconv_t cd, const char* in, size_t inBytes, char* out, size_t outCapacity, size_t* outBytes) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  size_t inLeft = inBytes;
  size_t outLeft = outCapacity;
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
  *outBytes = outCapacity - outLeft;
  return true;
}

// UTF-32 to UTF-8 as iconv does it: false for a surrogate or a value past
// U+10FFFF.
bool EncodeUtf8(const char32_t* word, size_t length, std::string& out) {
  out.clear();
  for (size_t i = 0; i < length; ++i) {
    const char32_t c = word[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) return false;
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

// UTF-8 to UTF-32, refusing what iconv refuses: a cut or over-long sequence,
// a stray continuation byte, a surrogate, a value past U+10FFFF.
bool DecodeUtf8(const unsigned char* s, size_t bytes, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < bytes;) {
    const unsigned char b = s[i];
    size_t more = 0;
    char32_t c = 0;
    // The smallest value this sequence length may carry. C0 80 decodes to 0, below 0x80, and is
    // refused as over-long.
    char32_t least = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, c = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (bytes - i - 1 < more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out += c;
    i += more + 1;
  }
  return true;
}

}  // namespace

uint32_t StemCache::HashOf(std::u32string_view word) {
  uint32_t h = 2166136261u;
  for (char32_t c : word) h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
  return h;
}

// Probes linearly from the hash, wrapping at the end of the table. The mask works because the size
// is a power of two, and the loop ends because Add leaves at least half the slots empty. *stem is
// set for kStemmed alone and points into chars_, so the next Add or Clear can invalidate it.
StemCache::Answer StemCache::Find(std::u32string_view word, std::u32string_view* stem) const {
  if (slots_.empty()) return Answer::kNone;
  const uint32_t hash = HashOf(word);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.state == 0) return Answer::kNone;
    if (slot.hash == hash && slot.wordLength == word.size() &&
        std::u32string_view(chars_.data() + slot.at, slot.wordLength) == word) {
      if (slot.state == 1) return Answer::kUnchanged;
      *stem = std::u32string_view(chars_.data() + slot.at + slot.wordLength, slot.stemLength);
      return Answer::kStemmed;
    }
  }
}

// The word must be one Find does not know: a repeat is not noticed and would take a second slot.
// The limit of 255 comes from the one-byte lengths in Slot.
void StemCache::Add(std::u32string_view word, bool stemmed, std::u32string_view stem) {
  if (count_ >= kMaxCachedStems || word.size() > 255 || stem.size() > 255) return;
  // At most half full, so that a miss ends soon.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  Slot added;
  // An offset, not a pointer, so it survives chars_ growing. 32768 words with at most 510
  // characters each make 16,711,680, well within 32 bits.
  added.at = static_cast<uint32_t>(chars_.size());
  added.hash = HashOf(word);
  added.wordLength = static_cast<uint8_t>(word.size());
  added.stemLength = static_cast<uint8_t>(stem.size());
  added.state = stemmed ? 2 : 1;
  chars_.insert(chars_.end(), word.begin(), word.end());
  chars_.insert(chars_.end(), stem.begin(), stem.end());
  const size_t mask = slots_.size() - 1;
  size_t i = added.hash & mask;
  while (slots_[i].state != 0) i = (i + 1) & mask;
  slots_[i] = added;
  ++count_;
}

// Slots are placed anew because the larger mask uses one more hash bit: hash 1500 starts at slot
// 476 of 1024 but at 1500 of 2048. The stored hashes spare hashing the words again, and chars_ is
// untouched. The 513th word triggers the first doubling; 65536 slots are enough for the full 32768
// words.
void StemCache::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.state == 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].state != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void StemCache::Clear() {
  slots_ = {};
  chars_ = {};
  count_ = 0;
}

Stemmer::Stemmer(bool useSnowball, int algorithm, const char* encoding) {
  if (!useSnowball) {
    // snowball_ stays null, which is how StemUncached knows to use Porter.
    porter_ = std::make_unique<PorterState>();
    return;
  }
  const char* name = StemAlgorithmName(algorithm);
  if (name == nullptr) throw RunFailure("Invalid stemming algorithm selected");
  encoding_ = encoding != nullptr ? encoding : "UTF_8";
  if (IconvName(encoding_) == nullptr) throw RunFailure("Unable to initialize stemmer");
  snowball_ = sb_stemmer_new(name, encoding_.c_str());
  if (snowball_ == nullptr && encoding_ != "UTF_8") {
    // Some algorithms exist only in UTF-8; their stems are the same.
    encoding_ = "UTF_8";
    snowball_ = sb_stemmer_new(name, encoding_.c_str());
  }
  if (snowball_ == nullptr) throw RunFailure("Unable to initialize stemmer");
  // Set after the fallback, which may have changed encoding_.
  utf8_ = encoding_ == "UTF_8";
  const char* charset = IconvName(encoding_);
  toStemmer_ = iconv_open(charset, kUtf32Native);
  fromStemmer_ = iconv_open(kUtf32Native, charset);
  if (toStemmer_ == kNoConverter || fromStemmer_ == kNoConverter) {
    // A constructor that throws gets no destructor call, so what is already open is closed here.
    CloseSnowball();
    throw RunFailure("Unable to initialize stemmer");
  }
}

Stemmer::~Stemmer() { CloseSnowball(); }

// Copes with a half-opened stemmer and with the Porter engine: unopened converters are skipped,
// and sb_stemmer_delete ignores null.
void Stemmer::CloseSnowball() {
  if (toStemmer_ != kNoConverter) iconv_close(toStemmer_);
  if (fromStemmer_ != kNoConverter) iconv_close(fromStemmer_);
  toStemmer_ = fromStemmer_ = kNoConverter;
  sb_stemmer_delete(snowball_);
  snowball_ = nullptr;
}

bool Stemmer::Stem(const char32_t* word, size_t length, char32_t* out, size_t capacity) {
  if (word == nullptr || out == nullptr || length == 0) return false;
  // The capacity decides whether a stem is taken: "generous" is refused at 7 and taken at 8. A
  // stem kept for 8 would overrun a buffer made for 7, and a refusal kept for 7 would be wrong at
  // 8.
  if (capacity != cachedCapacity_) {
    cache_.Clear();
    cachedCapacity_ = capacity;
  }
  // A view of the caller's word, read again when the answer is stored, so out must not overlap
  // word.
  const std::u32string_view key(word, length);
  std::u32string_view cached;
  switch (cache_.Find(key, &cached)) {
    case StemCache::Answer::kUnchanged: return false;
    case StemCache::Answer::kStemmed:
      std::memcpy(out, cached.data(), cached.size() * sizeof(char32_t));
      out[cached.size()] = 0;
      return true;
    case StemCache::Answer::kNone: break;
  }
  const bool stemmed = StemUncached(word, length, out, capacity);
  // The stem's length is found from the zero the engines write. After a refusal out may hold no
  // stem, so an empty one is stored.
  cache_.Add(key, stemmed, stemmed ? std::u32string_view(out) : std::u32string_view());
  return stemmed;
}

bool Stemmer::StemUncached(const char32_t* word, size_t length, char32_t* out, size_t capacity) {
  if (IsGuarded(word, length)) return false;
  if (snowball_ != nullptr) return StemSnowball(word, length, out, capacity);
  return StemPorter(word, length, out, capacity);
}

bool Stemmer::StemSnowball(const char32_t* word, size_t length, char32_t* out, size_t capacity) {
  if (utf8_) {
    if (!EncodeUtf8(word, length, bytes_)) return false;
    // The result belongs to libstemmer and lasts until its next call, so it is copied out at once.
    const sb_symbol* stem = sb_stemmer_stem(snowball_, reinterpret_cast<const sb_symbol*>(bytes_.data()),
                                            static_cast<int>(bytes_.size()));
    if (stem == nullptr) return false;
    const int stemBytes = sb_stemmer_length(snowball_);
    if (stemBytes < 0) return false;
    std::u32string wide;
    if (!DecodeUtf8(stem, static_cast<size_t>(stemBytes), wide) || wide.size() > capacity) return false;
    std::memcpy(out, wide.data(), wide.size() * sizeof(char32_t));
    out[wide.size()] = 0;
    return true;
  }
  // A character takes at most 4 bytes in any of the encodings.
  bytes_.resize(length * 4);
  size_t used = 0;
  if (!Convert(toStemmer_, reinterpret_cast<const char*>(word), length * sizeof(char32_t), bytes_.data(), bytes_.size(),
               &used))
    return false;
  const sb_symbol* stem = sb_stemmer_stem(snowball_, reinterpret_cast<const sb_symbol*>(bytes_.data()),
                                          static_cast<int>(used));
  if (stem == nullptr) return false;
  int stemBytes = sb_stemmer_length(snowball_);
  if (stemBytes < 0) return false;
  // Each stem byte yields at most one character.
  std::vector<char32_t> wide(static_cast<size_t>(stemBytes) + 1);
  size_t wideBytes = 0;
  if (!Convert(fromStemmer_, reinterpret_cast<const char*>(stem), static_cast<size_t>(stemBytes),
               reinterpret_cast<char*>(wide.data()), wide.size() * sizeof(char32_t), &wideBytes))
    return false;
  size_t chars = wideBytes / sizeof(char32_t);
  if (chars > capacity) return false;
  std::memcpy(out, wide.data(), chars * sizeof(char32_t));
  out[chars] = 0;
  return true;
}

// Porter works in place in out, so the whole word has to fit, not just its stem: "hopping" is
// refused at capacity 5 though "hop" would fit. Otherwise the answer is true, even when nothing
// was cut.
bool Stemmer::StemPorter(const char32_t* word, size_t length, char32_t* out, size_t capacity) {
  if (length > capacity) return false;
  std::memcpy(out, word, length * sizeof(char32_t));
  out[length] = 0;
  ptrdiff_t last = static_cast<ptrdiff_t>(length) - 1;
  // PorterStem returns the index of the stem's last character. For "ponies" last is 5 and end is
  // 3, so the zero goes to index 4 and leaves "poni".
  ptrdiff_t end = PorterStem(*porter_, out, last);
  if (end < last) out[end + 1] = 0;
  return true;
}
