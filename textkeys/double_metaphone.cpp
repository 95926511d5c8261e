#include "textkeys/double_metaphone.h"

#include <cstdint>
#include <memory>

#include "textkeys/metastring.h"

namespace {

constexpr int32_t kMaxCode = 4;

template <typename Char>
struct MetaStringDeleter {
  void operator()(metastring<Char>* s) const { DestroyMetaString(s); }
};
template <typename Char>
using MetaStringPtr = std::unique_ptr<metastring<Char>, MetaStringDeleter<Char>>;

// The two letters outside A to Z that the rules know, as each side sees them.
template <typename Char>
constexpr Char kCCedilla = static_cast<Char>(0xC7);
template <typename Char>
constexpr Char kNTilde = static_cast<Char>(0xD1);

// One word's coding: the upper-cased word padded with blanks, the two codes
// and the position of the rule being applied.
template <typename Char>
class Coder {
 public:
  explicit Coder(const Char* word)
      : word_(NewMetaString(word)),
        primary_(NewMetaString(static_cast<const Char*>(nullptr))),
        alternate_(NewMetaString(static_cast<const Char*>(nullptr))) {
    length_ = word_->length;
    last_ = length_ - 1;
    // The blanks let the rules look past the end ("VAN ", "SAN ", "IER ").
    MetaphAdd(word_.get(), "     ");
    MakeUpper(word_.get());
    primary_->free_string_on_destroy = 0;
    alternate_->free_string_on_destroy = 0;
  }

  void Run(Char** codes) {
    // An initial GN, KN, PN, WR or PS has a silent first letter.
    if (Is(0, 2, "GN", "KN", "PN", "WR", "PS")) current_ = 1;
    // An initial X sounds as S (Xavier).
    if (At(0) == 'X') {
      Add("S");
      current_ += 1;
    }
    while ((primary_->length < kMaxCode || alternate_->length < kMaxCode) && current_ < length_) {
      Step();
    }
    if (primary_->length > kMaxCode) SetAt(primary_.get(), kMaxCode, Char{0});
    if (alternate_->length > kMaxCode) SetAt(alternate_.get(), kMaxCode, Char{0});
    codes[0] = primary_->str;
    codes[1] = alternate_->str;
  }

 private:
  Char At(int32_t pos) const { return GetAt(word_.get(), pos); }
  bool Vowel(int32_t pos) const { return IsVowel(word_.get(), pos); }
  bool Slavo() const { return SlavoGermanic(word_.get()); }
  template <typename... Strings>
  bool Is(int32_t start, int32_t n, Strings... strings) const {
    return StringAt(word_.get(), start, n, strings..., "");
  }
  // Words of Germanic origin: VAN or VON followed by a blank, or an initial SCH.
  bool Germanic() const { return Is(0, 4, "VAN ", "VON ") || Is(0, 3, "SCH"); }

  void Add(const char* both) { Add(both, both); }
  void Add(const char* main, const char* alt) {
    MetaphAdd(primary_.get(), main);
    MetaphAdd(alternate_.get(), alt);
  }
  // Skips one letter, or two when the next one repeats `doubled`.
  void SkipDoubled(char doubled) { current_ += At(current_ + 1) == static_cast<Char>(doubled) ? 2 : 1; }

  void Step() {
    Char c = At(current_);
    if (c == kCCedilla<Char>) {
      Add("S");
      current_ += 1;
      return;
    }
    if (c == kNTilde<Char>) {
      Add("N");
      current_ += 1;
      return;
    }
    switch (c) {
      case 'A':
      case 'E':
      case 'I':
      case 'O':
      case 'U':
      case 'Y':
        // Vowels count only at the start.
        if (current_ == 0) Add("A");
        current_ += 1;
        break;
      case 'B':
        Add("P");
        SkipDoubled('B');
        break;
      case 'C': CodeC(); break;
      case 'D': CodeD(); break;
      case 'F':
        Add("F");
        SkipDoubled('F');
        break;
      case 'G': CodeG(); break;
      case 'H':
        // Kept only at the start or between vowels before a vowel.
        if ((current_ == 0 || Vowel(current_ - 1)) && Vowel(current_ + 1)) {
          Add("H");
          current_ += 2;
        } else {
          current_ += 1;
        }
        break;
      case 'J': CodeJ(); break;
      case 'K':
        Add("K");
        SkipDoubled('K');
        break;
      case 'L': CodeL(); break;
      case 'M':
        // Silent B of "thumb", "dumber".
        if ((Is(current_ - 1, 3, "UMB") && (current_ + 1 == last_ || Is(current_ + 2, 2, "ER"))) ||
            At(current_ + 1) == 'M') {
          current_ += 2;
        } else {
          current_ += 1;
        }
        Add("M");
        break;
      case 'N':
        Add("N");
        SkipDoubled('N');
        break;
      case 'P':
        if (At(current_ + 1) == 'H') {
          Add("F");
          current_ += 2;
          break;
        }
        // "campbell", "raspberry"
        current_ += Is(current_ + 1, 1, "P", "B") ? 2 : 1;
        Add("P");
        break;
      case 'Q':
        Add("K");
        SkipDoubled('Q');
        break;
      case 'R':
        // French final -IER ("rogier"), but not "hochmeier".
        if (current_ == last_ && !Slavo() && Is(current_ - 2, 2, "IE") && !Is(current_ - 4, 2, "ME", "MA")) {
          Add("", "R");
        } else {
          Add("R");
        }
        SkipDoubled('R');
        break;
      case 'S': CodeS(); break;
      case 'T': CodeT(); break;
      case 'V':
        Add("F");
        SkipDoubled('V');
        break;
      case 'W': CodeW(); break;
      case 'X':
        // French final -AUX, -EAUX, -OUX ("breaux") is silent.
        if (!(current_ == last_ && (Is(current_ - 3, 3, "IAU", "EAU") || Is(current_ - 2, 2, "AU", "OU")))) {
          Add("KS");
        }
        current_ += Is(current_ + 1, 1, "C", "X") ? 2 : 1;
        break;
      case 'Z': CodeZ(); break;
      default: current_ += 1; break;
    }
  }

  void CodeC() {
    // Germanic -ACH- ("bacher", "macher"), but not "bachi" or "bache".
    if (current_ > 1 && !Vowel(current_ - 2) && Is(current_ - 1, 3, "ACH") && At(current_ + 2) != 'I' &&
        (At(current_ + 2) != 'E' || Is(current_ - 2, 6, "BACHER", "MACHER"))) {
      Add("K");
      current_ += 2;
      return;
    }
    if (current_ == 0 && Is(current_, 6, "CAESAR")) {
      Add("S");
      current_ += 2;
      return;
    }
    // Italian "chianti"
    if (Is(current_, 4, "CHIA")) {
      Add("K");
      current_ += 2;
      return;
    }
    if (Is(current_, 2, "CH")) {
      CodeCH();
      current_ += 2;
      return;
    }
    // "czerny", but not "wicz"
    if (Is(current_, 2, "CZ") && !Is(current_ - 2, 4, "WICZ")) {
      Add("S", "X");
      current_ += 2;
      return;
    }
    // "focaccia"
    if (Is(current_ + 1, 3, "CIA")) {
      Add("X");
      current_ += 3;
      return;
    }
    // Double C, but not "McClellan".
    if (Is(current_, 2, "CC") && !(current_ == 1 && At(0) == 'M')) {
      // "bellocchio", but not "bacchus"
      if (Is(current_ + 2, 1, "I", "E", "H") && !Is(current_ + 2, 2, "HU")) {
        // "accident", "accede", "succeed"
        if ((current_ == 1 && At(current_ - 1) == 'A') || Is(current_ - 1, 5, "UCCEE", "UCCES")) {
          Add("KS");
        } else {
          // "bacci", "bertucci" and other Italian words
          Add("X");
        }
        current_ += 3;
        return;
      }
      Add("K");
      current_ += 2;
      return;
    }
    if (Is(current_, 2, "CK", "CG", "CQ")) {
      Add("K");
      current_ += 2;
      return;
    }
    if (Is(current_, 2, "CI", "CE", "CY")) {
      // Italian against English
      if (Is(current_, 3, "CIO", "CIE", "CIA")) {
        Add("S", "X");
      } else {
        Add("S");
      }
      current_ += 2;
      return;
    }
    Add("K");
    // "mac caffrey", "mac gregor"
    if (Is(current_ + 1, 2, " C", " Q", " G")) {
      current_ += 3;
    } else if (Is(current_ + 1, 1, "C", "K", "Q") && !Is(current_ + 1, 2, "CE", "CI")) {
      current_ += 2;
    } else {
      current_ += 1;
    }
  }

  // CH: the caller advances past both letters.
  void CodeCH() {
    // "michael"
    if (current_ > 0 && Is(current_, 4, "CHAE")) {
      Add("K", "X");
      return;
    }
    // Greek roots at the start: "chemistry", "chorus", but not "chore".
    if (current_ == 0 && (Is(current_ + 1, 5, "HARAC", "HARIS") || Is(current_ + 1, 3, "HOR", "HYM", "HIA", "HEM")) &&
        !Is(0, 5, "CHORE")) {
      Add("K");
      return;
    }
    // Germanic, Greek or otherwise a KH sound: "architect" but not "arch",
    // "orchestra", "orchid", "wachtler", "wechsler", but not "tichner".
    if (Germanic() || Is(current_ - 2, 6, "ORCHES", "ARCHIT", "ORCHID") || Is(current_ + 2, 1, "T", "S") ||
        ((Is(current_ - 1, 1, "A", "O", "U", "E") || current_ == 0) &&
         Is(current_ + 2, 1, "L", "R", "N", "M", "B", "H", "F", "V", "W", " "))) {
      Add("K");
      return;
    }
    if (current_ > 0) {
      // "McHugh"
      if (Is(0, 2, "MC")) {
        Add("K");
      } else {
        Add("X", "K");
      }
    } else {
      Add("X");
    }
  }

  void CodeD() {
    if (Is(current_, 2, "DG")) {
      if (Is(current_ + 2, 1, "I", "E", "Y")) {
        // "edge"
        Add("J");
        current_ += 3;
      } else {
        // "edgar"
        Add("TK");
        current_ += 2;
      }
      return;
    }
    current_ += Is(current_, 2, "DT", "DD") ? 2 : 1;
    Add("T");
  }

  void CodeG() {
    if (At(current_ + 1) == 'H') {
      CodeGH();
      return;
    }
    if (At(current_ + 1) == 'N') {
      if (current_ == 1 && Vowel(0) && !Slavo()) {
        Add("KN", "N");
      } else if (!Is(current_ + 2, 2, "EY") && At(current_ + 1) != 'Y' && !Slavo()) {
        // not "cagney"
        Add("N", "KN");
      } else {
        Add("KN");
      }
      current_ += 2;
      return;
    }
    // "tagliaro"
    if (Is(current_ + 1, 2, "LI") && !Slavo()) {
      Add("KL", "L");
      current_ += 2;
      return;
    }
    // -GES-, -GEP-, -GEL-, -GIE- and the like at the start
    if (current_ == 0 && (At(current_ + 1) == 'Y' ||
                          Is(current_ + 1, 2, "ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"))) {
      Add("K", "J");
      current_ += 2;
      return;
    }
    // -GER-, -GY-
    if ((Is(current_ + 1, 2, "ER") || At(current_ + 1) == 'Y') && !Is(0, 6, "DANGER", "RANGER", "MANGER") &&
        !Is(current_ - 1, 1, "E", "I") && !Is(current_ - 1, 3, "RGY", "OGY")) {
      Add("K", "J");
      current_ += 2;
      return;
    }
    // Italian "biaggi"
    if (Is(current_ + 1, 1, "E", "I", "Y") || Is(current_ - 1, 4, "AGGI", "OGGI")) {
      if (Germanic() || Is(current_ + 1, 2, "ET")) {
        Add("K");
      } else if (Is(current_ + 1, 4, "IER ")) {
        // always soft in a French ending
        Add("J");
      } else {
        Add("J", "K");
      }
      current_ += 2;
      return;
    }
    SkipDoubled('G');
    Add("K");
  }

  void CodeGH() {
    if (current_ > 0 && !Vowel(current_ - 1)) {
      Add("K");
      current_ += 2;
      return;
    }
    // "ghislane", "ghiradelli"
    if (current_ == 0) {
      Add(At(current_ + 2) == 'I' ? "J" : "K");
      current_ += 2;
      return;
    }
    // Parker's rule: "hugh", "bough", "broughton"
    if ((current_ > 1 && Is(current_ - 2, 1, "B", "H", "D")) || (current_ > 2 && Is(current_ - 3, 1, "B", "H", "D")) ||
        (current_ > 3 && Is(current_ - 4, 1, "B", "H"))) {
      current_ += 2;
      return;
    }
    // "laugh", "McLaughlin", "cough", "gough", "rough", "tough"
    if (current_ > 2 && At(current_ - 1) == 'U' && Is(current_ - 3, 1, "C", "G", "L", "R", "T")) {
      Add("F");
    } else if (current_ > 0 && At(current_ - 1) != 'I') {
      Add("K");
    }
    current_ += 2;
  }

  void CodeJ() {
    // Obvious Spanish: "jose", "san jacinto"
    if (Is(current_, 4, "JOSE") || Is(0, 4, "SAN ")) {
      if ((current_ == 0 && At(current_ + 4) == ' ') || Is(0, 4, "SAN ")) {
        Add("H");
      } else {
        Add("J", "H");
      }
      current_ += 1;
      return;
    }
    if (current_ == 0 && !Is(current_, 4, "JOSE")) {
      // Yankelovich / Jankelowicz
      Add("J", "A");
    } else if (Vowel(current_ - 1) && !Slavo() && (At(current_ + 1) == 'A' || At(current_ + 1) == 'O')) {
      // Spanish "bajador"
      Add("J", "H");
    } else if (current_ == last_) {
      Add("J", "");
    } else if (!Is(current_ + 1, 1, "L", "T", "K", "S", "N", "M", "B", "Z") && !Is(current_ - 1, 1, "S", "K", "L")) {
      Add("J");
    }
    SkipDoubled('J');
  }

  void CodeL() {
    if (At(current_ + 1) == 'L') {
      // Spanish "cabrillo", "gallegos"
      if ((current_ == length_ - 3 && Is(current_ - 1, 4, "ILLO", "ILLA", "ALLE")) ||
          ((Is(last_ - 1, 2, "AS", "OS") || Is(last_, 1, "A", "O")) && Is(current_ - 1, 4, "ALLE"))) {
        Add("L", "");
        current_ += 2;
        return;
      }
      current_ += 2;
    } else {
      current_ += 1;
    }
    Add("L");
  }

  void CodeS() {
    // "island", "isle", "carlisle", "carlysle"
    if (Is(current_ - 1, 3, "ISL", "YSL")) {
      current_ += 1;
      return;
    }
    // "sugar-"
    if (current_ == 0 && Is(current_, 5, "SUGAR")) {
      Add("X", "S");
      current_ += 1;
      return;
    }
    if (Is(current_, 2, "SH")) {
      // Germanic
      if (Is(current_ + 1, 4, "HEIM", "HOEK", "HOLM", "HOLZ")) {
        Add("S");
      } else {
        Add("X");
      }
      current_ += 2;
      return;
    }
    // Italian and Armenian
    if (Is(current_, 3, "SIO", "SIA") || Is(current_, 4, "SIAN")) {
      if (!Slavo()) {
        Add("S", "X");
      } else {
        Add("S");
      }
      current_ += 3;
      return;
    }
    // German and anglicised forms: "smith" matches "schmidt", "snider"
    // "schneider"; also the Slavic -SZ- (an S in Hungarian).
    if ((current_ == 0 && Is(current_ + 1, 1, "M", "N", "L", "W")) || Is(current_ + 1, 1, "Z")) {
      Add("S", "X");
      SkipDoubled('Z');
      return;
    }
    if (Is(current_, 2, "SC")) {
      CodeSC();
      current_ += 3;
      return;
    }
    // French "resnais", "artois"
    if (current_ == last_ && Is(current_ - 2, 2, "AI", "OI")) {
      Add("", "S");
    } else {
      Add("S");
    }
    current_ += Is(current_ + 1, 1, "S", "Z") ? 2 : 1;
  }

  // SC: the caller advances past three letters.
  void CodeSC() {
    // Schlesinger's rule
    if (At(current_ + 2) == 'H') {
      // Dutch origin: "school", "schooner"
      if (Is(current_ + 3, 2, "OO", "ER", "EN", "UY", "ED", "EM")) {
        // "schermerhorn", "schenker"
        if (Is(current_ + 3, 2, "ER", "EN")) {
          Add("X", "SK");
        } else {
          Add("SK");
        }
        return;
      }
      if (current_ == 0 && !Vowel(3) && At(3) != 'W') {
        Add("X", "S");
      } else {
        Add("X");
      }
      return;
    }
    if (Is(current_ + 2, 1, "I", "E", "Y")) {
      Add("S");
      return;
    }
    Add("SK");
  }

  void CodeT() {
    if (Is(current_, 4, "TION")) {
      Add("X");
      current_ += 3;
      return;
    }
    if (Is(current_, 3, "TIA", "TCH")) {
      Add("X");
      current_ += 3;
      return;
    }
    if (Is(current_, 2, "TH") || Is(current_, 3, "TTH")) {
      // "thomas", "thames", or Germanic
      if (Is(current_ + 2, 2, "OM", "AM") || Germanic()) {
        Add("T");
      } else {
        Add("0", "T");
      }
      current_ += 2;
      return;
    }
    current_ += Is(current_ + 1, 1, "T", "D") ? 2 : 1;
    Add("T");
  }

  void CodeW() {
    // WR anywhere in the word
    if (Is(current_, 2, "WR")) {
      Add("R");
      current_ += 2;
      return;
    }
    if (current_ == 0 && (Vowel(current_ + 1) || Is(current_, 2, "WH"))) {
      // "Wasserman" matches "Vasserman"
      if (Vowel(current_ + 1)) {
        Add("A", "F");
      } else {
        // "Uomo" matches "Womo"
        Add("A");
      }
    }
    // "Arnow" matches "Arnoff"
    if ((current_ == last_ && Vowel(current_ - 1)) || Is(current_ - 1, 5, "EWSKI", "EWSKY", "OWSKI", "OWSKY") ||
        Is(0, 3, "SCH")) {
      Add("", "F");
      current_ += 1;
      return;
    }
    // Polish "filipowicz"
    if (Is(current_, 4, "WICZ", "WITZ")) {
      Add("TS", "FX");
      current_ += 4;
      return;
    }
    current_ += 1;
  }

  void CodeZ() {
    // Chinese pinyin "zhao"
    if (At(current_ + 1) == 'H') {
      Add("J");
      current_ += 2;
      return;
    }
    if (Is(current_ + 1, 2, "ZO", "ZI", "ZA") || (Slavo() && current_ > 0 && At(current_ - 1) != 'T')) {
      Add("S", "TS");
    } else {
      Add("S");
    }
    SkipDoubled('Z');
  }

  MetaStringPtr<Char> word_;
  MetaStringPtr<Char> primary_;
  MetaStringPtr<Char> alternate_;
  int32_t length_ = 0;
  int32_t last_ = -1;
  int32_t current_ = 0;
};

}  // namespace

void DoubleMetaphone(const char* word, char** codes) { Coder<char>(word).Run(codes); }

void DoubleMetaphone(const char32_t* word, char32_t** codes) { Coder<char32_t>(word).Run(codes); }
