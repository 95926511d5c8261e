/*
 * Opens a Snowball stemmer for the index's encoding and uses it to reduce query words to their
 * stems. CreateStemmer must run first, because GetStem leaves words alone while no stemmer is
 * open. ToLowerAndStem lowers a word and passes it to GetStem, which calls Stem and replaces the
 * word only on success. After a fallback to UTF-8, Stem converts each word on the way in and its
 * stem on the way out.
 */
#include "search/search_stemmer.h"

#include <iconv.h>
#include <libstemmer.h>

#include <cstring>

#include "search/vesk_search.h"

namespace {

// Words holding one of these (digits included) are never stemmed.
constexpr char kGuardSet[] = "`1234567890-=[]\\;',./~!@#$%^&*_+|:\"<>?";

// iconv_open reports failure with this value, not null. The descriptor members start with it too,
// so the destructor closes only what was opened.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// libstemmer writes encoding names with underscores, iconv with hyphens.
const char* IconvName(const char* encoding) {
  if (std::strcmp(encoding, "ISO_8859_2") == 0) return "ISO-8859-2";
  if (std::strcmp(encoding, "KOI8_R") == 0) return "KOI8-R";
  return "ISO-8859-1";
}

bool Convert(void* handle, const char* in, size_t n, std::string& out) {
  iconv_t cd = static_cast<iconv_t>(handle);
  // The descriptor is reused for word after word; this call resets it, so no state from an earlier
  // or failed conversion carries over.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four output bytes for each input byte, plus four, leave room for the longest UTF-8 form of
  // each character.
  out.assign(n * 4 + 4, '\0');
  char* in_ptr = const_cast<char*>(in);
  char* out_ptr = out.data();
  size_t in_left = n, out_left = out.size();
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0) return false;
  out.resize(out.size() - out_left);
  return true;
}

}  // namespace

std::unique_ptr<SearchStemmer> SearchStemmer::Open(int algorithm, bool utf8) {
  const char* name = StemAlgorithmName(algorithm);
  if (name == nullptr) return nullptr;
  std::unique_ptr<SearchStemmer> s(new SearchStemmer);
  const char* encoding = StemEncodingFor(algorithm, utf8);
  s->encoding_ = encoding;
  s->stemmer_ = sb_stemmer_new(name, encoding);
  if (s->stemmer_ == nullptr && !utf8) {
    s->stemmer_ = sb_stemmer_new(name, "UTF_8");
    if (s->stemmer_ == nullptr) return nullptr;
    s->encoding_ = "UTF_8";
    s->to_utf8_ = iconv_open("UTF-8", IconvName(encoding));
    s->from_utf8_ = iconv_open(IconvName(encoding), "UTF-8");
    // Returning here destroys s, which frees the stemmer and whichever converter did open.
    if (s->to_utf8_ == kNoConverter || s->from_utf8_ == kNoConverter) return nullptr;
  }
  if (s->stemmer_ == nullptr) return nullptr;
  return s;
}

SearchStemmer::~SearchStemmer() {
  if (to_utf8_ != kNoConverter) iconv_close(static_cast<iconv_t>(to_utf8_));
  if (from_utf8_ != kNoConverter) iconv_close(static_cast<iconv_t>(from_utf8_));
  if (stemmer_ != nullptr) sb_stemmer_delete(stemmer_);
}

bool SearchStemmer::Stem(const char* word, size_t n, std::string& stem) {
  const bool converted = to_utf8_ != kNoConverter;
  std::string utf8;
  if (converted) {
    if (!Convert(to_utf8_, word, n, utf8)) return false;
    // From here word points into the local utf8 string, which lives until the stem has been taken.
    word = utf8.data();
    n = utf8.size();
  }
  // The result belongs to the stemmer and lasts only until its next call, so it is copied or
  // converted before returning.
  const sb_symbol* out = sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol*>(word), static_cast<int>(n));
  if (out == nullptr) return false;
  int length = sb_stemmer_length(stemmer_);
  if (length < 0) return false;
  if (!converted) {
    stem.assign(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    return true;
  }
  return Convert(from_utf8_, reinterpret_cast<const char*>(out), static_cast<size_t>(length), stem);
}

// ---- veskSearch members -----------------------------------------------------

int veskSearch::CreateStemmer() {
  if (UseStemming != 1) return 1;
  const bool xml = OutputMode != 0;
  // Tested apart from opening, so that a bad setting gets its own message.
  if (StemAlgorithmName(StemmingAlgo) == nullptr) {
    if (xml) PrintStr("<vesk:error>");
    PrintStr("Invalid stemming algorithm specified in settings file.<br />\n");
    if (xml) PrintStr("</vesk:error>\n");
  } else {
    StemmerHandle = SearchStemmer::Open(StemmingAlgo, UseUTF8 != 0);
    if (StemmerHandle != nullptr) return 1;
    PrintStr(xml ? "<vesk:error>Failed to initialize stemmer.<br /></vesk:error>\n"
                 : "Failed to initialize stemmer.<br />\n");
  }
  return FinishRequest();
}

int veskSearch::GetStem(std::string& word, size_t length) {
  if (StemmerHandle == nullptr) return 0;
  size_t n = std::min(length, word.size());
  // One guarded character is enough to keep the word whole: "mp3" stays as it is because of the
  // digit.
  if (std::strpbrk(word.substr(0, n).c_str(), kGuardSet) != nullptr) return 0;
  if (!StemmerHandle->Stem(word.data(), n, LastStem)) return 0;
  // An empty or overlong stem is dropped and the word keeps its text.
  if (LastStem.empty() || LastStem.size() > kMaxStemBytes) return 0;
  word = LastStem;
  return 1;
}

// Returns 1 only when a stem replaced the word; on 0 the word is still lowered. Lowering comes
// first because the Snowball algorithms expect lower case.
int veskSearch::ToLowerAndStem(std::string& word) {
  if (UseUTF8 == 1) {
    utf8_strlwr(word);
  } else {
    _strlwr(word);
  }
  if (UseStemming != 1) return 0;
  return GetStem(word, word.size());
}
