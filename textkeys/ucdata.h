// Unicode case data: lower-casing of UTF-8 text one character at a time, by
// the simple lower-case mappings of Unicode 5.0.0, from tables compiled into
// the program (so that a request needs no file for them).
//
// Table image (casecmp_dat, utf8type_dat; little-endian as stored):
//   0  2      byte-order mark 0xFEFF (FF FE); read as 0xFFFE, the count, the
//             size and every trie word are byte-swapped when loaded
//   2  2      N, the number of 16-bit trie words
//   4  4      size of trie and pool together, in bytes
//   8  2N     trie: sibling lists of entries, the top-level list at word 0;
//             an entry is word 0 = byte value (+ 0x100 with children),
//             word 1 = pool offset of the replacement (0xFFFF for a prefix),
//             word 2 (with children only) = word index of the children's list.
//             A list is in strictly ascending byte order and ends where the
//             next entry's byte is not greater than the one before.
//   8+2N ...  pool: for offset v, byte v + 1 is the replacement length L and
//             bytes v + 2 .. v + 1 + L the replacement.
// utf8type_dat has no trie words; its pool is the sequence length of each of
// the 256 lead bytes.
//
// The sequence length of a lead byte: 0x00-0xBF 1 (a stray continuation byte
// is one character), 0xC0-0xDF 2, 0xE0-0xEF 3, 0xF0-0xF7 4, 0xF8-0xFB 5,
// 0xFC-0xFF 6; always cut short at the text's terminator.
//
// The loaded tables are process-wide and not guarded: one thread only (the
// search program is single-threaded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Mask bits of ucdata_load and ucdata_unload.
constexpr int UCDATA_CASE = 0x40;   // the case table (casecmp_dat)
constexpr int UCDATA_CTYPE = 0x80;  // the UTF-8 character-type table (utf8type_dat)

// Makes the tables of the mask ready; a table already loaded stays as it is.
// Answers 0, or the negated sum of the mask bits whose table could not be
// made ready. The folder is not used: the tables are built in.
int ucdata_load(const char* folder, int mask);

// Releases the tables of the mask; other bits release nothing.
void ucdata_unload(int mask);

// For the UTF-8 character at the start of text: answers the length of its
// lower-case form and points *replacement at its bytes; without a mapping (or
// without a loaded case table) answers the character's own sequence length and
// points *replacement at text. At the terminator (or for no text) answers 0.
// The answer can differ from the character's length (U+0130, U+023A, U+023E,
// U+2126, U+212A, U+212B, U+2C62, U+2C64), so copying it over the character in
// place is not safe; use the two forms below.
int ucgetutf8lower(const char* text, const char** replacement);

// Writes the lower-cased text into out, which holds out_size bytes. Answers
// false when the whole result does not fit: out then holds the complete
// characters that fit. out is zero-terminated whenever out_size > 0.
bool ucutf8lower_into(const char* text, char* out, size_t out_size);

// Lower-cases text in place and answers its new length. A lower-case form
// shorter than its character closes the gap; one that is longer (U+023A,
// U+023E) does not fit in place and the character stays as it is.
size_t ucutf8lower_inplace(char* text);

// One loaded table image: the trie in host byte order and the pool.
class UcTable {
 public:
  // Copies the image; false (nothing loaded) when its header does not match
  // its size or the copy cannot be allocated.
  bool Load(const unsigned char* image, size_t size);
  void Unload();
  bool loaded() const { return loaded_; }

  // The replacement of the n bytes at bytes, if the trie holds one.
  bool Find(const unsigned char* bytes, int n, const unsigned char** replacement, int* length) const;

  // The pool (utf8type_dat's lengths).
  const unsigned char* pool() const { return pool_.get(); }
  size_t pool_size() const { return pool_size_; }

 private:
  bool loaded_ = false;
  std::unique_ptr<uint16_t[]> trie_;
  size_t words_ = 0;
  std::unique_ptr<unsigned char[]> pool_;
  size_t pool_size_ = 0;
};
