// Stemmer: reduces a word (32-bit characters) to its stem.
//
// Two engines: the built-in Porter stemmer (PHP and ASP output) and the
// Snowball stemmers of libstemmer (CGI output, whose search program stems
// queries with the same algorithm). Snowball algorithms are numbered 0..15
// (STEMALGO); words are handed to libstemmer in the encoding named at
// construction ("UTF_8", "ISO_8859_1", "ISO_8859_2" or "KOI8_R"). Where
// libstemmer offers an algorithm only in UTF-8, the stemmer opens it in UTF-8
// instead: the stems are the same, the search program does likewise.
//
// Words holding a digit or one of the guard characters are never stemmed.
// One Stemmer per run, used by the run thread only. A page's words repeat
// across a site, so each word's answer is kept (up to kMaxCachedStems words
// per Stemmer) and a word met again is not stemmed again. UTF-8 words go to
// libstemmer without iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "layout/stem_algorithms.h"

struct sb_stemmer;
struct PorterState;

// The most words one Stemmer keeps answers for; past it, new words are
// stemmed each time (the frequent ones come early and are kept).
inline constexpr size_t kMaxCachedStems = 32768;

// The answers a Stemmer has given, in one open-addressed table over one
// character arena (a few bytes per word beyond its characters).
class StemCache {
 public:
  enum class Answer { kNone, kUnchanged, kStemmed };
  Answer Find(std::u32string_view word, std::u32string_view* stem) const;
  // Keeps nothing past kMaxCachedStems words, or for words over 255 characters.
  void Add(std::u32string_view word, bool stemmed, std::u32string_view stem);
  void Clear();
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint32_t at = 0;  // word, then stem, in chars_
    uint32_t hash = 0;
    uint8_t wordLength = 0;
    uint8_t stemLength = 0;
    uint8_t state = 0;  // 0 empty, else 1 + stemmed
  };
  static uint32_t HashOf(std::u32string_view word);
  void Grow();
  std::vector<Slot> slots_;
  std::vector<char32_t> chars_;
  size_t count_ = 0;
};

class Stemmer {
 public:
  // useSnowball false: the Porter engine (algorithm and encoding unused).
  // Throws "Invalid stemming algorithm selected" (algorithm outside 0..15)
  // or "Unable to initialize stemmer" (libstemmer refused) as const char*.
  Stemmer(bool useSnowball, int algorithm, const char* encoding);
  virtual ~Stemmer();

  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  // Writes the zero-terminated stem into out and answers true, or answers
  // false when the word stays as it is (guarded, not representable in the
  // encoding, or a stem longer than capacity characters).
  // REQUIRES: out has room for capacity + 1 characters.
  bool Stem(const char32_t* word, size_t length, char32_t* out, size_t capacity);

  // The encoding libstemmer was opened with (after any UTF-8 fallback);
  // empty for the Porter engine.
  const std::string& Encoding() const { return encoding_; }

 private:
  bool StemUncached(const char32_t* word, size_t length, char32_t* out, size_t capacity);
  bool StemSnowball(const char32_t* word, size_t length, char32_t* out, size_t capacity);
  bool StemPorter(const char32_t* word, size_t length, char32_t* out, size_t capacity);
  void CloseSnowball();

  sb_stemmer* snowball_ = nullptr;
  std::unique_ptr<PorterState> porter_;
  std::string encoding_;
  // iconv descriptors between 32-bit characters and the stemmer's encoding.
  void* toStemmer_ = reinterpret_cast<void*>(-1);
  void* fromStemmer_ = reinterpret_cast<void*>(-1);
  std::string bytes_;  // the word in the stemmer's encoding, reused per call
  bool utf8_ = false;  // libstemmer works in UTF-8: no iconv needed
  StemCache cache_;
  size_t cachedCapacity_ = 0;  // the capacity the cached answers were made for
};
