#include "engine/index/word_indexer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <new>
#include <string>

#include "engine/core/char_class.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/core/utf8.h"
#include "engine/index/page_records.h"
#include "engine/index/word_adder.h"
#include "layout/index_layout.h"

WordIndexerState g_wordIndexer;

namespace {

constexpr uint16_t kWhiteSpaceKind = 8;

struct CharInfo {
  char32_t c = 0;
  int cls = 0;
  uint16_t kind = 0;
  size_t bytes = 0;  // bytes the character took in the text
};

// Punctuation group from white space before and after.
int32_t Group(bool spaceBefore, bool notSpaceAfter) { return (spaceBefore ? 0 : 1) + (notSpaceAfter ? 2 : 0); }

bool IsSpace(uint16_t kind) { return kind == kWhiteSpaceKind; }

// '#' is class 4 when it is a join character, and so is '+' when it is not.
bool IsJoinChar(const CharInfo& c) { return c.cls == 3 || (c.cls == 4 && c.c == U'#'); }

// Bytes of the UTF-8 sequence a lead byte starts (extended forms included),
// 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xF8 && lead <= 0xFB) return 5;
  if (lead >= 0xFC && lead <= 0xFD) return 6;
  return 0;
}

// The character at text; a byte that starts no valid sequence is one
// character of its own (sign-extended, a separator), so no byte is read twice.
char32_t DecodeOneChar(const char* text, size_t available, size_t* bytes) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t n = SequenceLength(lead);
  if (n == 1) {
    *bytes = 1;
    return lead;
  }
  char32_t c = 0;
  size_t used = 0;
  if (n != 0 && n <= available && DecodeUtf8ToUcs4(text, n, &c, 1, 0, &used) == 1 && used == n) {
    *bytes = n;
    return c;
  }
  *bytes = 1;
  return static_cast<char32_t>(static_cast<int32_t>(static_cast<signed char>(text[0])));
}

// The classes of the ASCII characters, as CharWordClass gives them for the
// join characters they were taken with: most text is ASCII, and the full
// classification asks the locale for every character.
class AsciiClasses {
 public:
  // Before each text: rebuilds the table when the join characters changed.
  void Follow() {
    if (std::equal(std::begin(joinChars_), std::end(joinChars_), std::begin(g_config.WORDJOINCHARS))) return;
    std::copy(std::begin(g_config.WORDJOINCHARS), std::end(g_config.WORDJOINCHARS), std::begin(joinChars_));
    for (char32_t c = 0; c < 128; ++c) {
      uint16_t kind = 0;
      classes_[c] = static_cast<int8_t>(CharWordClass(c, &kind));
      kinds_[c] = kind;
    }
  }

  int Of(char32_t c, uint16_t* kind) const {
    if (c >= 128) return CharWordClass(c, kind);
    *kind = kinds_[c];
    return classes_[c];
  }

 private:
  // Never a configured value (-1 is no character), so the first text builds.
  char32_t joinChars_[kCfgWordJoinChars + 1] = {static_cast<char32_t>(-1)};
  int8_t classes_[128] = {};
  uint16_t kinds_[128] = {};
};

AsciiClasses g_asciiClasses;

class Tokenizer {
 public:
  Tokenizer(char* text, int64_t length, int32_t weight, bool applyLimit)
      : text_(text),
        length_(static_cast<size_t>(length)),
        weight_(weight),
        applyLimit_(applyLimit),
        maxLength_(g_config.MAXWORDLENGTH_LIMIT > 0 ? static_cast<size_t>(g_config.MAXWORDLENGTH_LIMIT) : 1) {
    word_.reserve(maxLength_ + 1);
    g_asciiClasses.Follow();
  }

  void Run();

 private:
  CharInfo Read(size_t at) const;
  // The next character after `at` that is not the filler 2, and where it ends.
  CharInfo LookAhead(size_t at, size_t* end) const;
  // Whether the run of join characters from `at` on ends at a word character.
  bool JoinRunMeetsWord(size_t at) const;
  void Flush(int32_t group);
  // Flush that first cuts a full buffer to maxLength - 1 characters.
  void FlushCut(int32_t group);
  bool OverPageLimit() const { return applyLimit_ && g_runStats.pageWords > g_config.MAXWORDS_PER_PAGE_LIMIT; }
  void SetAfter(const CharInfo& c, bool prevWasPunct) {
    S_ = IsSpace(c.kind) || prevWasPunct;
    P_ = c.cls;
    K_ = c.kind;
  }
  // Where to go on after the break character d that ends at dEnd: past it,
  // except for a weight marker, which the loop still has to apply.
  size_t ConsumeBreak(const CharInfo& d, size_t dEnd) const {
    if (d.c == static_cast<char32_t>(kWeightOpen) || d.c == static_cast<char32_t>(kWeightClose)) return dEnd - d.bytes;
    return dEnd;
  }
  void ClassJoin(const CharInfo& c);
  bool ClassPlusHash(const CharInfo& c);
  void ClassWord(const CharInfo& c);
  void ClassBreak(const CharInfo& c);

  char* text_;
  size_t length_;
  size_t pos_ = 0;
  int32_t weight_;
  bool applyLimit_;
  size_t maxLength_;
  std::u32string word_;
  bool S_ = true;                 // white space before the current punctuation
  int P_ = 0;                     // class of the previous character
  uint16_t K_ = kWhiteSpaceKind;  // kind of the previous character
  int R_ = 0;                     // repeats of a join character
};

CharInfo Tokenizer::Read(size_t at) const {
  CharInfo info;
  if (at >= length_) {
    info.c = 0;
    info.cls = g_asciiClasses.Of(0, &info.kind);
    return info;
  }
  info.c = DecodeOneChar(text_ + at, length_ - at, &info.bytes);
  info.c = NormalizeQuoteChar(info.c);
  info.cls = g_asciiClasses.Of(info.c, &info.kind);
  return info;
}

bool Tokenizer::JoinRunMeetsWord(size_t at) const {
  for (;;) {
    size_t end = 0;
    const CharInfo d = LookAhead(at, &end);
    if (d.cls != 3 || at >= length_) return d.cls == 1;
    at = end;
  }
}

CharInfo Tokenizer::LookAhead(size_t at, size_t* end) const {
  CharInfo d = Read(at);
  while (at < length_ && d.c == static_cast<char32_t>(kFillJoined)) {
    at += d.bytes;
    d = Read(at);
  }
  *end = at + d.bytes;
  return d;
}

void Tokenizer::Flush(int32_t group) {
  if (word_.empty()) return;
  AddWord(word_.data(), static_cast<int32_t>(word_.size()), weight_, group);
  word_.clear();
}

void Tokenizer::FlushCut(int32_t group) {
  if (word_.size() < maxLength_) {
    Flush(group);
    return;
  }
  // A full buffer is cut, not shortened: what is past the cut starts the
  // next piece, so the page text keeps every character.
  std::u32string rest = word_.substr(maxLength_ - 1);
  word_.resize(maxLength_ - 1);
  Flush(group);
  word_ = std::move(rest);
}

void Tokenizer::ClassJoin(const CharInfo& c) {
  size_t dEnd = 0;
  CharInfo d = LookAhead(pos_, &dEnd);
  const bool prevWasPunct = P_ == 2;
  if (d.cls == 0) {
    Flush(0);
    AddWord(&c.c, 1, weight_, Group(S_, !IsSpace(d.kind)));
  } else {
    if (d.c == c.c) ++R_;
    if (R_ < 4 && d.cls == 3 && !JoinRunMeetsWord(dEnd)) {
      // A run of join characters that ends the word ("writer...") is not
      // part of it: each character of the run stands alone.
      Flush(Group(S_, true));
      AddWord(&c.c, 1, weight_, Group(S_, true));
    } else if (R_ < 4) {
      if (word_.size() + 2 < maxLength_ && (d.cls == 1 || d.cls == 3)) {
        word_.push_back(c.c);
        if (d.cls == 1) {
          word_.push_back(d.c);
          ++g_wordIndexer.charsRead;
          pos_ = dEnd;
        }
      } else {
        Flush(Group(S_, !IsSpace(d.kind)));
        word_.push_back(c.c);
      }
    } else {
      // The rest of a long run of join characters is dropped.
      Flush(Group(S_, !IsSpace(d.kind)));
    }
  }
  S_ = IsSpace(d.kind) || prevWasPunct;
  P_ = 3;
  K_ = d.kind;
}

// "c++" and "c#" before a break; false when the character is an ordinary one.
bool Tokenizer::ClassPlusHash(const CharInfo& c) {
  if (word_.size() >= maxLength_) return false;
  size_t nextEnd = 0;
  CharInfo next = LookAhead(pos_, &nextEnd);
  if (c.c == U'#') {
    if (next.cls != 0) return false;
    word_.push_back(U'#');
    Flush(0);
    pos_ = ConsumeBreak(next, nextEnd);
    SetAfter(CharInfo{next.c, 0, next.kind, next.bytes}, P_ == 2);
    return true;
  }
  if (next.c != U'+') return false;
  size_t afterEnd = 0;
  CharInfo after = LookAhead(nextEnd, &afterEnd);
  if (after.cls != 0) return false;
  word_.push_back(U'+');
  if (word_.size() < maxLength_) word_.push_back(U'+');
  Flush(0);
  g_wordIndexer.charsRead += 1;  // the second '+'
  pos_ = ConsumeBreak(after, afterEnd);
  SetAfter(CharInfo{after.c, 0, after.kind, after.bytes}, P_ == 2);
  return true;
}

void Tokenizer::ClassWord(const CharInfo& c) {
  R_ = 0;
  if (word_.size() >= maxLength_) {
    ClassBreak(c);
    return;
  }
  if (K_ == c.kind && c.cls != 2 && !(c.cls == 3 && P_ == 2)) {
    word_.push_back(c.c);
  } else {
    Flush((P_ == 2 || P_ == 3) ? Group(S_, !IsJoinChar(c)) : 0);
    word_.push_back(c.c);
  }
  if (c.cls == 2) {
    P_ = 2;
    K_ = c.kind;
  } else {
    SetAfter(c, P_ == 2);
  }
}

void Tokenizer::ClassBreak(const CharInfo& c) {
  R_ = 0;
  if (c.c == static_cast<char32_t>(kWeightOpen) || c.c == static_cast<char32_t>(kWeightClose)) {
    FlushCut(Group(S_, true));
    Flush(Group(S_, true));
    // pos_ is past the marker; its parameter byte follows.
    size_t markerAt = pos_ - 1;
    text_[markerAt] = kFillBlank;
    if (pos_ < length_) {
      int m = static_cast<unsigned char>(text_[pos_]);
      text_[pos_] = kFillBlank;
      ++pos_;
      if (m >= 1 && m <= 5) weight_ += c.c == static_cast<char32_t>(kWeightOpen) ? m : -m;
    }
    return;
  }
  if (c.c == static_cast<char32_t>(kFillJoined)) return;
  FlushCut(Group(S_, !IsSpace(c.kind)));
  if (c.cls == 1)
    word_.push_back(c.c);  // a word character that met a full buffer
  else
    Flush(Group(S_, !IsSpace(c.kind)));
  SetAfter(c, P_ == 2);
}

void Tokenizer::Run() {
  while (pos_ < length_ && !g_stopAddingWords && text_[pos_] != '\0') {
    if (OverPageLimit()) {
      LogFormat(kLogWarning, "Max. number of words to index for this page has been reached: %s",
                g_currentPage.location ? g_currentPage.location.get() : "");
      WritePageTextToken(kSpaceToken, 0);
      return;
    }
    CharInfo c = Read(pos_);
    pos_ += c.bytes;
    if (c.c != static_cast<char32_t>(kFillBlank) && c.c != static_cast<char32_t>(kFillJoined))
      ++g_wordIndexer.charsRead;
    const bool lastByte = pos_ >= length_;
    if (c.cls == 3 && !lastByte && P_ != 2) {
      ClassJoin(c);
    } else if (c.cls == 4 && !lastByte && ClassPlusHash(c)) {
      // handled
    } else if (c.cls == 0) {
      ClassBreak(c);
    } else {
      ClassWord(c);
    }
  }
  if (!g_stopAddingWords) Flush(0);
  WritePageTextToken(kSpaceToken, 0);
}

void IndexInContext(int32_t context, bool autocomplete, char* text, int64_t length, int32_t weight, bool applyLimit) {
  g_wordIndexer.wordContext = context;
  g_currentPage.blankedBytes = 0;
  g_wordIndexer.autocompleteMark = autocomplete && g_config.USEAUTOCOMPLETE;
  IndexDocument(text, length, weight, applyLimit);
  g_wordIndexer.autocompleteMark = false;
  g_wordIndexer.wordContext = -1;
}

}  // namespace

void IndexDocument(char* text, int64_t length, int32_t weight, bool applyPageLimit) {
  if (g_stopAddingWords) return;
  if (applyPageLimit && g_runStats.pageWords > g_config.MAXWORDS_PER_PAGE_LIMIT) return;
  g_wordIndexer.textLength = length;
  g_wordIndexer.charsRead = 0;
  g_wordIndexer.storedBucket = 0;
  if (text == nullptr || length < 1 || text[0] == '\0') {
    WritePageTextToken(kSpaceToken, 0);
    return;
  }
  try {
    Tokenizer tokenizer(text, length, weight, applyPageLimit);
    tokenizer.Run();
  } catch (const std::bad_alloc&) {
    LogMessage("Error: Could not allocate memory for word buffer in IndexDocument.", kLogError);
  }
}

void IndexTitleText(char* text, int64_t length, int32_t weight, bool applyPageLimit) {
  IndexInContext(0, g_config.AUTOCOMPLETE_USEPAGETITLE, text, length, weight, applyPageLimit);
}

void IndexMetaText(char* text, int64_t length, int32_t weight, bool applyPageLimit) {
  IndexInContext(1, g_config.AUTOCOMPLETE_USEMETADESC, text, length, weight, applyPageLimit);
}

void IndexUrlWords(const char* url) {
  const bool domain = g_config.INDEXOPTIONS.URLDOMAIN;
  const bool path = g_config.INDEXOPTIONS.URLPATH;
  if ((!domain && !path) || url == nullptr || !HasKnownScheme(url)) return;

  std::string copy(url);
  size_t start = 0;
  if (size_t scheme = copy.find("://"); scheme != std::string::npos) start = scheme + 3;

  size_t endMark = std::string::npos;
  if (domain) {
    size_t hostEnd = copy.find('/', start);
    size_t hostLength = (hostEnd == std::string::npos ? copy.size() : hostEnd) - start;
    char* host = copy.data() + start;
    // A country ending ".xx" goes, and so do the usual prefix and endings.
    if (hostLength > 3 && host[hostLength - 3] == '.' &&
        std::isalpha(static_cast<unsigned char>(host[hostLength - 2])) &&
        std::isalpha(static_cast<unsigned char>(host[hostLength - 1])))
      std::memset(host + hostLength - 3, kFillBlank, 3);
    for (const char* noise : {"www.", ".com", ".edu", ".org", ".net"}) {
      std::string_view hostView(host, hostLength);
      size_t at = hostView.find(noise);
      if (at != std::string_view::npos) std::memset(host + at, kFillBlank, std::strlen(noise));
    }
    endMark = hostEnd;
  } else {
    size_t slash = copy.find('/', start);
    if (slash == std::string::npos) return;  // no path
    start = slash + 1;
    endMark = copy.find('/', start);
  }
  if (path) {
    if (endMark == std::string::npos) return;
  } else if (endMark != std::string::npos) {
    copy.resize(endMark);
  }

  std::string part = copy.substr(start);
  size_t lastSlash = part.rfind('/');
  if (lastSlash != std::string::npos) {
    size_t q = part.rfind('?');
    if (q != std::string::npos && q > lastSlash) part.resize(q);
    size_t dot = part.rfind('.');
    if (dot != std::string::npos && dot > lastSlash) part.resize(dot);
  }
  for (char& ch : part)
    if (ch == '-' || ch == '_') ch = kFillBlank;

  int32_t piece = 0;
  size_t from = 0;
  for (;;) {
    size_t to = part.find('/', from);
    size_t n = (to == std::string::npos ? part.size() : to) - from;
    std::string text = part.substr(from, n);
    IndexMetaText(text.data(), static_cast<int64_t>(text.size()), piece, false);
    ++piece;
    if (to == std::string::npos) break;
    from = to + 1;
  }
}
