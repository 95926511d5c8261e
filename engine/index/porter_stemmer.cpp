/*
 * Shortens one English word to its stem in place. The whole state is a buffer with two indexes:
 * z.k marks the word's last character, z.j the last character in front of the suffix matched most
 * recently. Ends sets z.j on a match, and Measure, VowelInStem and SetTo then work from it, so a
 * match has to come before the test or edit that relies on it. PorterStem runs the steps in a
 * fixed order, each taking the word as the step before left it.
 */
#include "engine/index/porter_stemmer.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// A suffix of the reference tables, held as a length-prefixed 32-bit string.
struct Suffix {
  ptrdiff_t length;
  char32_t text[8];
};

constexpr Suffix Make(const char* s) {
  Suffix r{0, {}};
  while (s[r.length] != '\0') {
    r.text[r.length] = static_cast<char32_t>(s[r.length]);
    ++r.length;
  }
  return r;
}

// A y takes the opposite of its left neighbour, found by recursion: it is a vowel in "sky", a
// consonant in "toy" and at index 0.
bool IsConsonant(const PorterState& z, ptrdiff_t i) {
  switch (z.b[i]) {
    case U'a':
    case U'e':
    case U'i':
    case U'o':
    case U'u': return false;
    case U'y': return i == 0 ? true : !IsConsonant(z, i - 1);
    default: return true;
  }
}

// The number of vowel-consonant sequences between 0 and j.
int Measure(const PorterState& z) {
  // For the stem "relat" the r is skipped, then e-l and a-t each complete a pair, giving 2; z.j at
  // -1 gives 0.
  int n = 0;
  ptrdiff_t i = 0;
  for (;;) {
    if (i > z.j) return n;
    if (!IsConsonant(z, i)) break;
    ++i;
  }
  ++i;
  for (;;) {
    for (;;) {
      if (i > z.j) return n;
      if (IsConsonant(z, i)) break;
      ++i;
    }
    ++i;
    ++n;
    for (;;) {
      if (i > z.j) return n;
      if (!IsConsonant(z, i)) break;
      ++i;
    }
    ++i;
  }
}

bool VowelInStem(const PorterState& z) {
  for (ptrdiff_t i = 0; i <= z.j; ++i)
    if (!IsConsonant(z, i)) return true;
  return false;
}

bool DoubleConsonant(const PorterState& z, ptrdiff_t j) {
  if (j < 1) return false;
  if (z.b[j] != z.b[j - 1]) return false;
  return IsConsonant(z, j);
}

// consonant-vowel-consonant ending at i, the last consonant not w, x or y.
bool Cvc(const PorterState& z, ptrdiff_t i) {
  if (i < 2 || !IsConsonant(z, i) || IsConsonant(z, i - 1) || !IsConsonant(z, i - 2)) return false;
  char32_t ch = z.b[i];
  return !(ch == U'w' || ch == U'x' || ch == U'y');
}

// On a match z.j moves in front of the suffix, to -1 when the suffix is the whole word; otherwise
// it keeps its old value. The suffix must not be empty, since its last character is compared
// first.
bool Ends(PorterState& z, const Suffix& s) {
  if (s.text[s.length - 1] != z.b[z.k]) return false;
  // This has to precede the memcmp, which would otherwise start before the buffer.
  if (s.length > z.k + 1) return false;
  if (std::memcmp(z.b + z.k - s.length + 1, s.text, s.length * sizeof(char32_t)) != 0) return false;
  z.j = z.k - s.length;
  return true;
}

void SetTo(PorterState& z, const Suffix& s) {
  std::memmove(z.b + z.j + 1, s.text, s.length * sizeof(char32_t));
  z.k = z.j + s.length;
}

void ReplaceIfMeasure(PorterState& z, const Suffix& s) {
  if (Measure(z) > 0) SetTo(z, s);
}

// A suffix and its replacement, tried in table order.
struct Rule {
  Suffix from;
  Suffix to;
};

constexpr Rule R(const char* from, const char* to) { return Rule{Make(from), Make(to)}; }

// Tries the rules in order; the first suffix that matches decides.
void ApplyFirst(PorterState& z, const Rule* rules, size_t count) {
  // The search ends at a match even when the measure forbids the change: "rational" matches
  // "ational" with stem "r", measure 0, and "tional" is not tried. Longer suffixes therefore stand
  // before those they contain.
  for (size_t i = 0; i < count; ++i) {
    if (Ends(z, rules[i].from)) {
      ReplaceIfMeasure(z, rules[i].to);
      return;
    }
  }
}

void Step1ab(PorterState& z) {
  static constexpr Suffix kSses = Make("sses"), kIes = Make("ies"), kI = Make("i"), kEed = Make("eed"),
                          kEd = Make("ed"), kIng = Make("ing"), kAt = Make("at"), kAte = Make("ate"), kBl = Make("bl"),
                          kBle = Make("ble"), kIz = Make("iz"), kIze = Make("ize"), kE = Make("e");
  if (z.b[z.k] == U's') {
    if (Ends(z, kSses))
      z.k -= 2;
    else if (Ends(z, kIes))
      SetTo(z, kI);
    else if (z.b[z.k - 1] != U's')
      --z.k;
  }
  if (Ends(z, kEed)) {
    // A matched "eed" closes the branch even if nothing is cut, so "feed" is not shortened by the
    // "ed" rule below.
    if (Measure(z) > 0) --z.k;
  } else if ((Ends(z, kEd) || Ends(z, kIng)) && VowelInStem(z)) {
    // z.j and z.k are now equal, so Measure below covers the whole remaining word and SetTo(z, kE)
    // appends.
    z.k = z.j;
    if (Ends(z, kAt))
      SetTo(z, kAte);
    else if (Ends(z, kBl))
      SetTo(z, kBle);
    else if (Ends(z, kIz))
      SetTo(z, kIze);
    else if (DoubleConsonant(z, z.k)) {
      // One of the pair is dropped, then put back for l, s and z: "hopping" gives "hop", "falling"
      // gives "fall".
      --z.k;
      char32_t ch = z.b[z.k];
      if (ch == U'l' || ch == U's' || ch == U'z') ++z.k;
    } else if (Measure(z) == 1 && Cvc(z, z.k)) {
      // "filing" was cut to "fil", a short stem of measure 1, and becomes "file".
      SetTo(z, kE);
    }
  }
}

void Step1c(PorterState& z) {
  static constexpr Suffix kY = Make("y");
  if (Ends(z, kY) && VowelInStem(z)) z.b[z.k] = U'i';
}

void Step2(PorterState& z) {
  static constexpr Rule kA[] = {R("ational", "ate"), R("tional", "tion")};
  static constexpr Rule kC[] = {R("enci", "ence"), R("anci", "ance")};
  static constexpr Rule kE[] = {R("izer", "ize")};
  static constexpr Rule kL[] = {R("bli", "ble"), R("alli", "al"), R("entli", "ent"), R("eli", "e"), R("ousli", "ous")};
  static constexpr Rule kO[] = {R("ization", "ize"), R("ation", "ate"), R("ator", "ate")};
  static constexpr Rule kS[] = {R("alism", "al"), R("iveness", "ive"), R("fulness", "ful"), R("ousness", "ous")};
  static constexpr Rule kT[] = {R("aliti", "al"), R("iviti", "ive"), R("biliti", "ble")};
  static constexpr Rule kG[] = {R("logi", "log")};
  // The last letter but one selects the table, which needs z.k >= 1. "relational" goes to kA and
  // becomes "relate".
  switch (z.b[z.k - 1]) {
    case U'a': ApplyFirst(z, kA, std::size(kA)); break;
    case U'c': ApplyFirst(z, kC, std::size(kC)); break;
    case U'e': ApplyFirst(z, kE, std::size(kE)); break;
    case U'l': ApplyFirst(z, kL, std::size(kL)); break;
    case U'o': ApplyFirst(z, kO, std::size(kO)); break;
    case U's': ApplyFirst(z, kS, std::size(kS)); break;
    case U't': ApplyFirst(z, kT, std::size(kT)); break;
    case U'g': ApplyFirst(z, kG, std::size(kG)); break;
    default: break;
  }
}

void Step3(PorterState& z) {
  static constexpr Rule kE[] = {R("icate", "ic"), R("ative", ""), R("alize", "al")};
  static constexpr Rule kI[] = {R("iciti", "ic")};
  static constexpr Rule kL[] = {R("ical", "ic"), R("ful", "")};
  static constexpr Rule kS[] = {R("ness", "")};
  switch (z.b[z.k]) {
    case U'e': ApplyFirst(z, kE, std::size(kE)); break;
    case U'i': ApplyFirst(z, kI, std::size(kI)); break;
    case U'l': ApplyFirst(z, kL, std::size(kL)); break;
    case U's': ApplyFirst(z, kS, std::size(kS)); break;
    default: break;
  }
}

// True when one of the suffixes ends the word (j then marks the stem).
bool EndsAny(PorterState& z, std::initializer_list<const Suffix*> suffixes) {
  for (const Suffix* s : suffixes)
    if (Ends(z, *s)) return true;
  return false;
}

void Step4(PorterState& z) {
  static constexpr Suffix kAl = Make("al"), kAnce = Make("ance"), kEnce = Make("ence"), kEr = Make("er"),
                          kIc = Make("ic"), kAble = Make("able"), kIble = Make("ible"), kAnt = Make("ant"),
                          kEment = Make("ement"), kMent = Make("ment"), kEnt = Make("ent"), kIon = Make("ion"),
                          kOu = Make("ou"), kIsm = Make("ism"), kAte = Make("ate"), kIti = Make("iti"),
                          kOus = Make("ous"), kIve = Make("ive"), kIze = Make("ize");
  bool matched = false;
  switch (z.b[z.k - 1]) {
    case U'a': matched = Ends(z, kAl); break;
    case U'c': matched = EndsAny(z, {&kAnce, &kEnce}); break;
    case U'e': matched = Ends(z, kEr); break;
    case U'i': matched = Ends(z, kIc); break;
    case U'l': matched = EndsAny(z, {&kAble, &kIble}); break;
    // "ement" goes before "ent": "element" then leaves "el", measure 1, and stays, whereas "ent"
    // would leave "elem", measure 2, and be cut.
    case U'n': matched = EndsAny(z, {&kAnt, &kEment, &kMent, &kEnt}); break;
    case U'o': matched = (Ends(z, kIon) && z.j >= 0 && (z.b[z.j] == U's' || z.b[z.j] == U't')) || Ends(z, kOu); break;
    case U's': matched = Ends(z, kIsm); break;
    case U't': matched = EndsAny(z, {&kAte, &kIti}); break;
    case U'u': matched = Ends(z, kOus); break;
    case U'v': matched = Ends(z, kIve); break;
    case U'z': matched = Ends(z, kIze); break;
    default: break;
  }
  if (matched && Measure(z) > 1) z.k = z.j;
}

void Step5(PorterState& z) {
  z.j = z.k;
  if (z.b[z.k] == U'e') {
    int a = Measure(z);
    // A final e adds nothing to the measure. "probate" (2) loses it, "cease" (1) does too, but
    // "rate" (1) keeps it because "rat" is consonant-vowel-consonant.
    if (a > 1 || (a == 1 && !Cvc(z, z.k - 1))) --z.k;
  }
  if (z.b[z.k] == U'l' && DoubleConsonant(z, z.k) && Measure(z) > 1) --z.k;
}

}  // namespace

ptrdiff_t PorterStem(PorterState& z, char32_t* word, ptrdiff_t last) {
  if (last <= 1) return last;
  z.b = word;
  z.k = last;
  z.j = 0;
  Step1ab(z);
  // Step1ab can leave a single character ("ies" becomes "i"), and Step2 and Step4 read the
  // character before the last.
  if (z.k > 0) {
    Step1c(z);
    Step2(z);
    Step3(z);
    Step4(z);
    Step5(z);
  }
  return z.k;
}
