// metastring: the growable text buffer in which the phonetic key code builds
// its keys, over a character type Char: bytes (char) in the search program,
// 32-bit characters (char32_t) in the engine.
//
// A buffer is one heap record whose text is always zero-terminated. A buffer
// made for a text of n characters allocates n + 7; growing by k characters
// reallocates to the buffer size + k + 10. Positions outside 0 .. length - 1
// read as the character 0 and ignore writes. When the owns-text flag is
// clear, DestroyMetaString frees the record only and the text (allocated with
// malloc) belongs to whoever took it.
//
// Allocation failure is fatal: the process stops with an assertion message
// naming the failed condition, the operation and the source, in the texts of
// its side (MetaStringSide).
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>

template <typename Char>
struct metastring {
  Char* str;                       // zero-terminated
  int32_t length;                  // characters in use
  int32_t bufsize;                 // characters allocated
  int32_t free_string_on_destroy;  // owns-text flag
};

// The assertion texts each side states when an allocation fails.
template <typename Char>
struct MetaStringSide;
template <>
struct MetaStringSide<char> {
  static constexpr const char* kRecordCheck = "s != NULL";
  static constexpr const char* kTextCheck = "s->str != NULL";
  static constexpr const char* kSource = "double_metaphone.c";
};
template <>
struct MetaStringSide<char32_t> {
  static constexpr const char* kRecordCheck = "s != __null";
  static constexpr const char* kTextCheck = "s->str != __null";
  static constexpr const char* kSource = "../double_metaphone.c";
};

// Writes "<source>: <operation>: Assertion `<condition>' failed." to standard
// error and aborts.
[[noreturn]] void MetaStringAssertFailed(const char* source, const char* operation, const char* condition);

template <typename Char>
[[noreturn]] void MetaStringAllocFailed(bool record, const char* operation) {
  using Side = MetaStringSide<Char>;
  MetaStringAssertFailed(Side::kSource, operation, record ? Side::kRecordCheck : Side::kTextCheck);
}

namespace metastring_detail {

template <typename T>
int32_t TextLength(const T* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  // A text that does not fit the signed length cannot be held at all.
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return -1;
  return static_cast<int32_t>(n);
}

// One character of an added text as a character of the buffer; bytes widen
// as unsigned values.
template <typename Char, typename T>
Char Widen(T c) {
  if constexpr (sizeof(T) == 1) {
    return static_cast<Char>(static_cast<unsigned char>(c));
  } else {
    return static_cast<Char>(c);
  }
}

}  // namespace metastring_detail

// A new buffer holding a copy of text (none counts as empty), owning its text.
template <typename Char>
metastring<Char>* NewMetaString(const Char* text) {
  auto* s = static_cast<metastring<Char>*>(std::malloc(sizeof(metastring<Char>)));
  if (s == nullptr) MetaStringAllocFailed<Char>(true, "NewMetaString");
  int32_t n = metastring_detail::TextLength(text);
  if (n < 0) MetaStringAllocFailed<Char>(false, "NewMetaString");
  s->length = n;
  s->bufsize = n + 7;
  s->free_string_on_destroy = 1;
  s->str = static_cast<Char*>(std::malloc(sizeof(Char) * static_cast<size_t>(s->bufsize)));
  if (s->str == nullptr) MetaStringAllocFailed<Char>(false, "NewMetaString");
  if (n > 0) std::memcpy(s->str, text, sizeof(Char) * static_cast<size_t>(n));
  s->str[n] = 0;
  return s;
}

// Grows the text allocation by chars_to_add + 10 characters; answers the new
// buffer size.
template <typename Char>
int32_t IncreaseBuffer(metastring<Char>* s, int32_t chars_to_add) {
  int64_t size = int64_t{s->bufsize} + chars_to_add + 10;
  if (size > std::numeric_limits<int32_t>::max()) MetaStringAllocFailed<Char>(false, "IncreaseBuffer");
  auto* grown = static_cast<Char*>(std::realloc(s->str, sizeof(Char) * static_cast<size_t>(size)));
  if (grown == nullptr) MetaStringAllocFailed<Char>(false, "IncreaseBuffer");
  s->str = grown;
  s->bufsize = static_cast<int32_t>(size);
  return s->bufsize;
}

// Appends text (nothing for none). T is the buffer's own character type, or
// char for the ASCII texts of the key rules.
template <typename Char, typename T>
requires(std::same_as<T, Char> || std::same_as<T, char>) void MetaphAdd(metastring<Char>* s, const T* text) {
  if (text == nullptr) return;
  int32_t add = metastring_detail::TextLength(text);
  if (add < 0) MetaStringAllocFailed<Char>(false, "IncreaseBuffer");
  // The two sides grow at slightly different points; either keeps room for
  // the terminator.
  bool grow = sizeof(Char) == 1 ? (s->length + add > s->bufsize - 1) : (s->length + add >= s->bufsize - 1);
  if (grow) IncreaseBuffer(s, add);
  for (int32_t i = 0; i < add; ++i) s->str[s->length + i] = metastring_detail::Widen<Char>(text[i]);
  s->length += add;
  s->str[s->length] = 0;
}

template <typename Char>
Char GetAt(const metastring<Char>* s, int32_t pos) {
  if (pos < 0 || pos >= s->length) return 0;
  return s->str[pos];
}

template <typename Char>
void SetAt(metastring<Char>* s, int32_t pos, Char c) {
  if (pos < 0 || pos >= s->length) return;
  s->str[pos] = c;
}

// True for A, E, I, O, U and Y.
template <typename Char>
bool IsVowel(const metastring<Char>* s, int32_t pos) {
  if (pos < 0 || pos >= s->length) return false;
  switch (s->str[pos]) {
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
    case 'Y': return true;
    default: return false;
  }
}

namespace metastring_detail {

template <typename Char>
bool Contains(const metastring<Char>* s, const char* what) {
  size_t n = std::strlen(what);
  for (int32_t i = 0; i + static_cast<int64_t>(n) <= s->length; ++i) {
    size_t k = 0;
    while (k < n && s->str[i + k] == Widen<Char>(what[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

template <typename Char>
bool MatchesAt(const metastring<Char>* s, int32_t start, int32_t length, const char* test) {
  bool ended = false;
  for (int32_t i = 0; i < length; ++i) {
    Char want = 0;
    if (!ended) {
      want = Widen<Char>(test[i]);
      ended = want == 0;
    }
    if (GetAt(s, start + i) != want) return false;
  }
  return true;
}

}  // namespace metastring_detail

// True when the text holds W, K, CZ or WITZ (a Slavic or Germanic word).
template <typename Char>
bool SlavoGermanic(const metastring<Char>* s) {
  using metastring_detail::Contains;
  return Contains(s, "W") || Contains(s, "K") || Contains(s, "CZ") || Contains(s, "WITZ");
}

// StringAt(s, start, length, "AB", "CD", ..., ""): true when start lies inside
// the text and the length characters from start equal one of the listed
// strings. The list ends with an empty string, which never matches.
template <typename Char, typename... Strings>
requires(std::convertible_to<Strings, const char*>&&...) bool StringAt(const metastring<Char>* s, int32_t start,
                                                                       int32_t length, Strings... strings) {
  if (start < 0 || start >= s->length) return false;
  bool matched = false;
  bool ended = false;
  auto test = [&](const char* t) {
    if (matched || ended) return;
    if (t == nullptr || *t == '\0') {
      ended = true;
      return;
    }
    matched = metastring_detail::MatchesAt(s, start, length, t);
  };
  (test(strings), ...);
  return matched;
}

// Upper-cases the text in place: the ASCII letters only in byte text (the
// search program's default locale), every character by the platform's wide
// mapping in 32-bit text (so e-acute becomes E-acute).
template <typename Char>
void MakeUpper(metastring<Char>* s) {
  for (int32_t i = 0; i < s->length; ++i) {
    Char& c = s->str[i];
    if constexpr (sizeof(Char) == 1) {
      if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
    } else {
      c = static_cast<Char>(std::towupper(static_cast<wint_t>(c)));
    }
  }
}

// Frees the text when the buffer owns it, then the record; none is ignored.
template <typename Char>
void DestroyMetaString(metastring<Char>* s) {
  if (s == nullptr) return;
  if (s->free_string_on_destroy && s->str != nullptr) std::free(s->str);
  std::free(s);
}
