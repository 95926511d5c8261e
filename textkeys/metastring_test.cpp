/*
 * Exercises the text buffer for both character types. Typed tests run the shared rules once for
 * char and once for char32_t, while plain tests cover what differs between them: the point of
 * growth, upper-casing and the assertion texts. Buffers are released by hand with
 * DestroyMetaString. Failed allocations abort the process, so they are checked with death tests,
 * which run the statement in a child process.
 */
#include "textkeys/metastring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "textkeys/test_support.h"

namespace {

template <typename Char>
class MetaStringTest : public ::testing::Test {
 protected:
  // The caller owns the returned buffer. Typed tests must write this->Make, because the fixture is
  // a base class that depends on the template parameter.
  metastring<Char>* Make(const char* ascii) {
    text_ = WidenAscii<Char>(ascii);
    return NewMetaString(text_.c_str());
  }
  std::basic_string<Char> text_;
};

using CharTypes = ::testing::Types<char, char32_t>;
TYPED_TEST_SUITE(MetaStringTest, CharTypes);

TYPED_TEST(MetaStringTest, NewBufferCopiesTextWithSevenSpare) {
  metastring<TypeParam>* s = this->Make("KNIGHT");
  EXPECT_EQ(s->length, 6);
  EXPECT_EQ(s->bufsize, 13);
  EXPECT_EQ(s->free_string_on_destroy, 1);
  EXPECT_EQ(std::basic_string<TypeParam>(s->str), WidenAscii<TypeParam>("KNIGHT"));
  DestroyMetaString(s);

  // A null text still gives a usable buffer: 0 + 7 characters allocated and a terminator at
  // position 0.
  metastring<TypeParam>* none = NewMetaString(static_cast<const TypeParam*>(nullptr));
  EXPECT_EQ(none->length, 0);
  EXPECT_EQ(none->bufsize, 7);
  EXPECT_EQ(none->str[0], 0);
  DestroyMetaString(none);
}

TYPED_TEST(MetaStringTest, PositionsOutsideTheTextReadZeroAndIgnoreWrites) {
  metastring<TypeParam>* s = this->Make("AB");
  EXPECT_EQ(GetAt(s, 0), 'A');
  EXPECT_EQ(GetAt(s, -1), 0);
  EXPECT_EQ(GetAt(s, 2), 0);
  // Position 2 holds the terminator of "AB"; storing the Z there would leave the text without an
  // end.
  SetAt(s, 2, TypeParam('Z'));
  SetAt(s, -1, TypeParam('Z'));
  SetAt(s, 1, TypeParam('C'));
  EXPECT_EQ(std::basic_string<TypeParam>(s->str), WidenAscii<TypeParam>("AC"));
  EXPECT_FALSE(IsVowel(s, -1));
  EXPECT_FALSE(IsVowel(s, 2));
  DestroyMetaString(s);
}

TYPED_TEST(MetaStringTest, VowelsAreAEIOUAndY) {
  metastring<TypeParam>* s = this->Make("AEIOUYBW");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(IsVowel(s, i)) << i;
  EXPECT_FALSE(IsVowel(s, 6));
  EXPECT_FALSE(IsVowel(s, 7));
  DestroyMetaString(s);
}

TYPED_TEST(MetaStringTest, AppendGrowsAndKeepsTerminator) {
  metastring<TypeParam>* s = this->Make("");
  // Forty appends of two characters force repeated growth, each time by 2 + 10, so text and
  // terminator must survive several reallocations.
  for (int i = 0; i < 40; ++i) MetaphAdd(s, "KS");
  EXPECT_EQ(s->length, 80);
  EXPECT_GT(s->bufsize, 80);
  EXPECT_EQ(s->str[80], 0);
  // The cast is needed because the text's character type cannot be deduced from a bare nullptr.
  MetaphAdd(s, static_cast<const char*>(nullptr));
  EXPECT_EQ(s->length, 80);
  DestroyMetaString(s);
}

TYPED_TEST(MetaStringTest, IncreaseBufferAddsTenSpare) {
  metastring<TypeParam>* s = this->Make("AB");
  // The 9 is the size Make leaves for "AB", 2 + 7. The text length plays no part in the sum.
  EXPECT_EQ(IncreaseBuffer(s, 5), 9 + 5 + 10);
  EXPECT_EQ(s->bufsize, 24);
  EXPECT_EQ(std::basic_string<TypeParam>(s->str), WidenAscii<TypeParam>("AB"));
  DestroyMetaString(s);
}

TYPED_TEST(MetaStringTest, SlavoGermanicWords) {
  // CZERNY is the row that depends on the CZ test, and "C Z" shows that the two letters must be
  // adjacent. HOROWITZ already matches through its W.
  struct Case {
    const char* word;
    bool slavo;
  } cases[] = {{"KOWALSKI", true}, {"WAGNER", true},   {"CZERNY", true}, {"HOROWITZ", true},
               {"SMITH", false},   {"CHARLES", false}, {"C Z", false},   {"", false}};
  for (const Case& c : cases) {
    metastring<TypeParam>* s = this->Make(c.word);
    EXPECT_EQ(SlavoGermanic(s), c.slavo) << c.word;
    DestroyMetaString(s);
  }
}

TYPED_TEST(MetaStringTest, StringAtMatchesAnyListedString) {
  // Two blanks pad the word to nine characters, so "DT  " from position 5 ends exactly at the end,
  // while three characters from position 7 reach one beyond it.
  metastring<TypeParam>* s = this->Make("SCHMIDT  ");
  EXPECT_TRUE(StringAt(s, 0, 3, "SCH", ""));
  EXPECT_TRUE(StringAt(s, 0, 3, "XYZ", "SCH", ""));
  EXPECT_TRUE(StringAt(s, 5, 4, "DT  ", ""));
  EXPECT_FALSE(StringAt(s, 0, 3, "SCX", ""));
  // The list ends at the empty string; nothing after it is tried.
  EXPECT_FALSE(StringAt(s, 0, 3, "", "SCH"));
  // Starts outside the text never match.
  EXPECT_FALSE(StringAt(s, -1, 3, "SSC", ""));
  EXPECT_FALSE(StringAt(s, 9, 1, "", ""));
  // A test running past the end compares with the zero beyond it.
  EXPECT_FALSE(StringAt(s, 7, 3, "   ", ""));
  DestroyMetaString(s);
}

TYPED_TEST(MetaStringTest, DestroyKeepsTextNotOwned) {
  metastring<TypeParam>* s = this->Make("KEEP");
  s->free_string_on_destroy = 0;
  // Read before the call, because the record holding the pointer is freed even when the text is
  // kept. The test then owns the text and releases it with free(), matching malloc.
  TypeParam* text = s->str;
  DestroyMetaString(s);
  EXPECT_EQ(std::basic_string<TypeParam>(text), WidenAscii<TypeParam>("KEEP"));
  std::free(text);
  DestroyMetaString(static_cast<metastring<TypeParam>*>(nullptr));
}

TEST(MetaStringGrowth, ByteBufferGrowsOnlyPastTheLastFreeSlot) {
  metastring<char>* s = NewMetaString("");  // seven characters
  MetaphAdd(s, "ABCDEF");                   // 0 + 6 > 6 is false: no growth
  EXPECT_EQ(s->bufsize, 7);
  // 6 + 1 > 6 is true: the seven slots would hold the letters but not the terminator.
  MetaphAdd(s, "G");
  EXPECT_EQ(s->bufsize, 7 + 1 + 10);
  EXPECT_STREQ(s->str, "ABCDEFG");
  DestroyMetaString(s);
}

TEST(MetaStringGrowth, WideBufferGrowsWhenTheLastFreeSlotIsReached) {
  metastring<char32_t>* s = NewMetaString(U"");
  MetaphAdd(s, "ABCDEF");  // 0 + 6 >= 6: grows
  EXPECT_EQ(s->bufsize, 7 + 6 + 10);
  // A text of the buffer's own type is copied whole, so U+00C7 is not cut to a byte. 6 + 1 is far
  // below 22, so nothing grows here.
  MetaphAdd(s, U"\u00C7");
  EXPECT_EQ(std::u32string(s->str), U"ABCDEF\u00C7");
  DestroyMetaString(s);
}

TEST(MetaStringUpper, ByteTextUpperCasesAsciiOnly) {
  // Holds e-acute as two UTF-8 bytes and two single bytes from 0x80 up; all must come through
  // unchanged while the ASCII letters around them are raised.
  metastring<char>* s = NewMetaString("caf\xc3\xa9 \xe7\xf1 xyz");
  MakeUpper(s);
  EXPECT_STREQ(s->str, "CAF\xc3\xa9 \xe7\xf1 XYZ");
  DestroyMetaString(s);
}

TEST(MetaStringUpper, WideTextUpperCasesEveryLetter) {
  // Has to be in place before MakeUpper runs, since towupper follows the current LC_CTYPE.
  ScopedUtf8Locale locale;
  if (!locale.ok()) GTEST_SKIP() << "no UTF-8 locale";
  metastring<char32_t>* s = NewMetaString(U"\u00e7a \u00f1o \u00e9t\u00e9 \u0434\u0430");
  MakeUpper(s);
  EXPECT_EQ(std::u32string(s->str), U"\u00c7A \u00d1O \u00c9T\u00c9 \u0414\u0410");
  DestroyMetaString(s);
}

TEST(MetaStringDeathTest, AllocationFailureNamesConditionOperationAndSource) {
  using ::testing::HasSubstr;
  // The failure function is called directly, so no allocation has to fail. "../double_metaphone.c"
  // also contains the byte side's source name, so it is NULL against __null in the condition that
  // tells the two sides apart.
  EXPECT_DEATH(MetaStringAllocFailed<char>(true, "NewMetaString"),
               HasSubstr("double_metaphone.c: NewMetaString: Assertion `s != NULL' failed."));
  EXPECT_DEATH(MetaStringAllocFailed<char>(false, "IncreaseBuffer"),
               HasSubstr("double_metaphone.c: IncreaseBuffer: Assertion `s->str != NULL' failed."));
  EXPECT_DEATH(MetaStringAllocFailed<char32_t>(true, "NewMetaString"),
               HasSubstr("../double_metaphone.c: NewMetaString: Assertion `s != __null' failed."));
  EXPECT_DEATH(MetaStringAllocFailed<char32_t>(false, "NewMetaString"),
               HasSubstr("../double_metaphone.c: NewMetaString: Assertion `s->str != __null' failed."));
}

TEST(MetaStringDeathTest, GrowthBeyondTheSignedSizeIsAnAllocationFailure) {
  // 0x7FFFFFF0 + 100 + 10 is above the largest int32_t. The sum is formed in 64 bits and tested
  // before realloc, so the false bufsize never leads to a huge request.
  EXPECT_DEATH(
      {
        metastring<char>* s = NewMetaString("AB");
        s->bufsize = 0x7FFFFFF0;
        IncreaseBuffer(s, 100);
      },
      ::testing::HasSubstr("double_metaphone.c: IncreaseBuffer: Assertion `s->str != NULL' failed."));
}

}  // namespace
