// The stemming algorithms by number. The engine stems the index with
// algorithm n and writes n into the settings file; the search program stems
// the query words with the same n, so the names and the encodings below are
// one contract between the two programs.
//
// n  0 danish   1 dutch    2 english     3 finnish    4 french   5 german
//    6 hungarian 7 italian 8 norwegian   9 porter    10 portuguese
//   11 romanian 12 russian 13 spanish   14 swedish   15 turkish
#pragma once

inline constexpr int kStemAlgorithmCount = 16;

inline constexpr const char* kStemAlgorithmNames[kStemAlgorithmCount] = {
    "danish",    "dutch",  "english",    "finnish",  "french",  "german",  "hungarian", "italian",
    "norwegian", "porter", "portuguese", "romanian", "russian", "spanish", "swedish",   "turkish"};

// The libstemmer name of algorithm n, or nullptr outside 0..15.
inline const char* StemAlgorithmName(int n) {
  return n >= 0 && n < kStemAlgorithmCount ? kStemAlgorithmNames[n] : nullptr;
}

// The libstemmer encoding for algorithm n: UTF-8 output stems in UTF_8;
// otherwise Romanian in ISO_8859_2, Russian in KOI8_R, the rest ISO_8859_1.
inline const char* StemEncodingFor(int n, bool utf8Output) {
  if (utf8Output) return "UTF_8";
  if (n == 11) return "ISO_8859_2";
  if (n == 12) return "KOI8_R";
  return "ISO_8859_1";
}
