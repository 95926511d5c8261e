#include "engine/index/stemmer.h"

#include <iconv.h>
#include <libstemmer.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/index/porter_stemmer.h"

namespace {

constexpr const char* kAlgorithmNames[kStemAlgorithmCount] = {
    "danish",  "dutch",      "english",  "finnish", "french",  "german",
    "hungarian", "italian",  "norwegian", "porter", "portuguese", "romanian",
    "russian", "spanish",    "swedish",  "turkish"};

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
  return nullptr;
}

const char* kUtf32Native = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// One whole-buffer conversion; false when any character does not convert
// or the output does not fit.
bool Convert(iconv_t cd, const char* in, size_t inBytes, char* out, size_t outCapacity,
             size_t* outBytes) {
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

}  // namespace

const char* StemAlgorithmName(int n) {
  if (n < 0 || n >= kStemAlgorithmCount) return nullptr;
  return kAlgorithmNames[n];
}

const char* StemEncodingFor(int n, bool utf8Output) {
  if (utf8Output) return "UTF_8";
  if (n == 11) return "ISO_8859_2";
  if (n == 12) return "KOI8_R";
  return "ISO_8859_1";
}

Stemmer::Stemmer(bool useSnowball, int algorithm, const char* encoding) {
  if (!useSnowball) {
    porter_ = std::make_unique<PorterState>();
    return;
  }
  const char* name = StemAlgorithmName(algorithm);
  if (name == nullptr) throw "Invalid stemming algorithm selected";
  encoding_ = encoding != nullptr ? encoding : "UTF_8";
  if (IconvName(encoding_) == nullptr) throw "Unable to initialize stemmer";
  snowball_ = sb_stemmer_new(name, encoding_.c_str());
  if (snowball_ == nullptr && encoding_ != "UTF_8") {
    // Some algorithms exist only in UTF-8; their stems are the same.
    encoding_ = "UTF_8";
    snowball_ = sb_stemmer_new(name, encoding_.c_str());
  }
  if (snowball_ == nullptr) throw "Unable to initialize stemmer";
  const char* charset = IconvName(encoding_);
  toStemmer_ = iconv_open(charset, kUtf32Native);
  fromStemmer_ = iconv_open(kUtf32Native, charset);
  if (toStemmer_ == kNoConverter || fromStemmer_ == kNoConverter) {
    CloseSnowball();
    throw "Unable to initialize stemmer";
  }
}

Stemmer::~Stemmer() { CloseSnowball(); }

void Stemmer::CloseSnowball() {
  if (toStemmer_ != kNoConverter) iconv_close(toStemmer_);
  if (fromStemmer_ != kNoConverter) iconv_close(fromStemmer_);
  toStemmer_ = fromStemmer_ = kNoConverter;
  sb_stemmer_delete(snowball_);
  snowball_ = nullptr;
}

bool Stemmer::Stem(const char32_t* word, size_t length, char32_t* out, size_t capacity) {
  if (word == nullptr || out == nullptr || length == 0) return false;
  if (IsGuarded(word, length)) return false;
  if (snowball_ != nullptr) return StemSnowball(word, length, out, capacity);
  return StemPorter(word, length, out, capacity);
}

bool Stemmer::StemSnowball(const char32_t* word, size_t length, char32_t* out,
                           size_t capacity) {
  // A character takes at most 4 bytes in any of the encodings.
  bytes_.resize(length * 4);
  size_t used = 0;
  if (!Convert(toStemmer_, reinterpret_cast<const char*>(word),
               length * sizeof(char32_t), bytes_.data(), bytes_.size(), &used))
    return false;
  const sb_symbol* stem =
      sb_stemmer_stem(snowball_, reinterpret_cast<const sb_symbol*>(bytes_.data()),
                      static_cast<int>(used));
  if (stem == nullptr) return false;
  int stemBytes = sb_stemmer_length(snowball_);
  if (stemBytes < 0) return false;
  // Each stem byte yields at most one character.
  std::vector<char32_t> wide(static_cast<size_t>(stemBytes) + 1);
  size_t wideBytes = 0;
  if (!Convert(fromStemmer_, reinterpret_cast<const char*>(stem),
               static_cast<size_t>(stemBytes), reinterpret_cast<char*>(wide.data()),
               wide.size() * sizeof(char32_t), &wideBytes))
    return false;
  size_t chars = wideBytes / sizeof(char32_t);
  if (chars > capacity) return false;
  std::memcpy(out, wide.data(), chars * sizeof(char32_t));
  out[chars] = 0;
  return true;
}

bool Stemmer::StemPorter(const char32_t* word, size_t length, char32_t* out, size_t capacity) {
  if (length > capacity) return false;
  std::memcpy(out, word, length * sizeof(char32_t));
  out[length] = 0;
  ptrdiff_t last = static_cast<ptrdiff_t>(length) - 1;
  ptrdiff_t end = PorterStem(*porter_, out, last);
  if (end < last) out[end + 1] = 0;
  return true;
}
