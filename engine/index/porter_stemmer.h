// The Porter stemming algorithm on 32-bit characters.
//
// Follows the author's reference implementation, including its two
// departures from the paper (step 2 maps "bli" to "ble" and "logi" to "log").
// Only 'a'..'z' take part in the vowel and consonant tests (y is a vowel
// after a consonant); every other character counts as a consonant. Words of
// two characters or fewer are left alone.
#pragma once

#include <cstddef>

struct PorterState {
  char32_t* b = nullptr;  // the word being stemmed, changed in place
  ptrdiff_t k = 0;        // index of its last character
  ptrdiff_t j = 0;        // secondary index used by the steps
};

// Stems word[0..last] in place and returns the index of the stem's last
// character (never larger than last). REQUIRES: last >= 0.
ptrdiff_t PorterStem(PorterState& state, char32_t* word, ptrdiff_t last);
