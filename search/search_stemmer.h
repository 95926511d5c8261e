// SearchStemmer: the Snowball stemmer (libstemmer) that stems query words
// exactly as the engine stemmed the indexed words.
//
// Algorithms are numbered 0..15 as the StemmingAlgo setting numbers them.
// The encoding is "UTF_8" for UTF-8 indexes, otherwise "ISO_8859_2"
// (romanian), "KOI8_R" (russian) or "ISO_8859_1". When libstemmer offers an
// algorithm only in UTF-8 the stemmer is opened in UTF-8 and words are
// converted to it and back, as the engine does, so both sides stem alike.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "layout/stem_algorithms.h"

struct sb_stemmer;

inline constexpr size_t kMaxStemBytes = 2084;

class SearchStemmer {
 public:
  // nullptr when the algorithm is out of range or libstemmer refuses it.
  static std::unique_ptr<SearchStemmer> Open(int algorithm, bool utf8);
  ~SearchStemmer();

  SearchStemmer(const SearchStemmer&) = delete;
  SearchStemmer& operator=(const SearchStemmer&) = delete;

  // Stems n bytes of the word's own encoding into stem; false when
  // libstemmer gives no stem or the stem does not convert back.
  bool Stem(const char* word, size_t n, std::string& stem);

  // The encoding libstemmer was opened with.
  const std::string& encoding() const { return encoding_; }

 private:
  SearchStemmer() = default;
  sb_stemmer* stemmer_ = nullptr;
  std::string encoding_;
  // iconv descriptors word encoding <-> UTF-8, only after a UTF-8 fallback.
  void* to_utf8_ = reinterpret_cast<void*>(-1);
  void* from_utf8_ = reinterpret_cast<void*>(-1);
};
