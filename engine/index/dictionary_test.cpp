/*
 * Checks the dictionary through its public calls: dense IDs from 166, lookup under hash collisions
 * and table growth, the word cut, variant lists, iteration and the ID limit. The tests build their
 * own Dictionary objects, so no state passes between them. Where many words are needed, Word()
 * makes distinct ones from a counter, and a word's expected ID follows from its place in the order
 * of adding. The usual path is Add, then Find or a walk over the entries, with returned offsets
 * compared across calls.
 */
#include "engine/index/dictionary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxLen = 99;

// Writes n in base 26 after a "w", lowest digit first: 0 gives "w", 1 gives "wb", 26 gives "wab".
// The last digit written is never an "a", so different n give different words.
std::u32string Word(int n) {
  std::u32string w = U"w";
  for (; n > 0; n /= 26) w.push_back(static_cast<char32_t>(U'a' + n % 26));
  return w;
}

TEST(Dictionary, IdsStartAfterTheReservedTokensWithoutGaps) {
  Dictionary dict(1000, kMaxLen);
  EXPECT_EQ(dict.NextId(), 166);
  EXPECT_EQ(dict.Find(U"apple", nullptr, nullptr), -1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(dict.Add(Word(i), kDictPlainWord, nullptr), 166 + i);
  EXPECT_EQ(dict.NextId(), 266);
  EXPECT_EQ(dict.WordCount(), 100);

  DictEntryRef entry = 0;
  int type = -1;
  // Word(99) is "wvd" (99 = 3 x 26 + 21) and was the hundredth word added, so its ID is 166 + 99 =
  // 265.
  EXPECT_EQ(dict.Find(Word(99), &entry, &type), 265);
  EXPECT_NE(entry, 0u);
  EXPECT_EQ(type, kDictPlainWord);
  const DictEntryView view = dict.Entry(entry);
  EXPECT_EQ(view.id, 265);
  EXPECT_EQ(view.text, Word(99));
  // A miss must also reset entry, which still holds the offset from the hit above.
  EXPECT_EQ(dict.Find(U"absent", &entry, &type), -1);
  EXPECT_EQ(entry, 0u);
}

TEST(Dictionary, FirstEntryAtPoolStartIsNotNone) {
  Dictionary dict(1000, kMaxLen);
  DictEntryRef entry = 0;
  dict.Add(U"a", kDictNormalisedWord, &entry);
  EXPECT_EQ(entry, 1u);
  int type = 0;
  EXPECT_EQ(dict.Find(U"a", &entry, &type), 166);
  EXPECT_EQ(type, kDictNormalisedWord);
}

TEST(Dictionary, HashCollisionsAndLongWords) {
  Dictionary dict(1000, 3);
  // With a hash over three characters these share a bucket.
  EXPECT_EQ(dict.Hash(U"abcx"), dict.Hash(U"abcy"));
  EXPECT_EQ(dict.Hash(U""), 0u);
  // The character at index i is weighted by 37 to the power i: 97 + 98 x 37 = 3723.
  EXPECT_EQ(dict.Hash(U"ab"), uint64_t{'a'} + uint64_t{'b'} * 37);
  const int32_t first = dict.Add(U"abcx", 0, nullptr);
  const int32_t second = dict.Add(U"abcy", 0, nullptr);
  EXPECT_EQ(dict.Find(U"abcx", nullptr, nullptr), first);
  EXPECT_EQ(dict.Find(U"abcy", nullptr, nullptr), second);
  // Compared on the whole text, not on the hashed prefix.
  EXPECT_EQ(dict.Find(U"abcz", nullptr, nullptr), -1);
  EXPECT_EQ(dict.Find(U"abc", nullptr, nullptr), -1);
}

TEST(Dictionary, WordsStayFoundWhileTheBucketTableGrows) {
  // All of the first kind share one hash (three characters hashed); the
  // others spread. Both kinds pass several doublings of the table.
  Dictionary dict(0, 3);
  std::vector<std::u32string> words;
  for (int i = 0; i < 3000; ++i) words.push_back(U"abc" + Word(i));
  // Word() puts its fastest digit first, so neighbouring words differ within the three hashed
  // characters.
  for (int i = 0; i < 20000; ++i) words.push_back(Word(i) + U"z");
  for (size_t i = 0; i < words.size(); ++i) {
    // Add expects a word that is absent, so the lookup comes first, as a caller would do it.
    ASSERT_EQ(dict.Find(words[i], nullptr, nullptr), -1) << i;
    ASSERT_EQ(dict.Add(words[i], kDictPlainWord, nullptr), static_cast<int32_t>(166 + i));
  }
  for (size_t i = 0; i < words.size(); i += 7) {
    EXPECT_EQ(dict.Find(words[i], nullptr, nullptr), static_cast<int32_t>(166 + i)) << i;
  }
  // This shares its hash with the 3000 "abc" words, so the miss is known only after their texts
  // have been compared.
  EXPECT_EQ(dict.Find(U"abcq", nullptr, nullptr), -1);
}

TEST(Dictionary, HashPowersRepeatEveryTenCharacters) {
  Dictionary dict(1000, kMaxLen);
  uint64_t expect = 0, power = 1;
  const std::u32string word = U"abcdefghijkl";
  std::vector<uint64_t> powers;
  for (int i = 0; i < 10; ++i, power *= 37) powers.push_back(power);
  // With 12 characters the powers wrap: "k" at index 10 is weighted by 1 again and "l" by 37.
  for (size_t i = 0; i < word.size(); ++i) expect += uint64_t{word[i]} * powers[i % 10];
  EXPECT_EQ(dict.Hash(word), expect);
  EXPECT_EQ(Dictionary(10, 0).Hash(word), 0u);
}

TEST(Dictionary, WordsAreCutToTheLongestUtf8FormTheSearchProgramKeeps) {
  EXPECT_EQ(FitWordLength(std::u32string(300, U'a')), 254u);
  // 84 x 3 = 252 bytes fit under the limit of 254; an 85th character would need 255.
  EXPECT_EQ(FitWordLength(std::u32string(99, U'\u20AC')), 84u);  // 3 bytes each
  EXPECT_EQ(FitWordLength(U"short"), 5u);

  Dictionary dict(1000, kMaxLen);
  const std::u32string longWord(99, U'\u20AC');
  DictEntryRef entry = 0;
  const int32_t id = dict.Add(longWord, 0, &entry);
  EXPECT_EQ(dict.Entry(entry).text.size(), 84u);
  // The uncut word is found because Find shortens its argument before comparing.
  EXPECT_EQ(dict.Find(longWord, nullptr, nullptr), id);
}

TEST(Dictionary, Variants) {
  Dictionary dict(1000, kMaxLen);
  DictEntryRef entry = 0;
  dict.Add(U"naive", kDictNormalisedWord, &entry);

  // 99 is a marker: the miss on an empty list has to overwrite it with 0.
  DictVariantRef last = 99;
  int index = 0;
  EXPECT_FALSE(dict.FindVariant(entry, U"Naïve", &last, &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(last, 0u);
  const DictVariantRef first = dict.AddVariant(entry, U"Naïve", last);
  EXPECT_NE(first, 0u);

  // The same text again is found, not added.
  EXPECT_TRUE(dict.FindVariant(entry, U"Naïve", &last, &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(dict.FindVariant(entry, U"NAIVE", &last, &index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(last, first);
  dict.AddVariant(entry, U"NAIVE", last);
  EXPECT_FALSE(dict.FindVariant(entry, U"Naive", &last, &index));
  EXPECT_EQ(index, 3);
  dict.AddVariant(entry, U"Naive", last);
  EXPECT_TRUE(dict.FindVariant(entry, U"Naive", &last, &index));
  EXPECT_EQ(index, 3);

  EXPECT_EQ(dict.VariantCountOf(entry), 3);
  EXPECT_EQ(dict.VariantCount(), 3);
  std::vector<std::u32string> texts;
  for (DictVariantRef v = dict.Entry(entry).firstVariant; v != 0; v = dict.NextVariant(v)) {
    texts.push_back(dict.VariantText(v));
  }
  EXPECT_EQ(texts, (std::vector<std::u32string>{U"Naïve", U"NAIVE", U"Naive"}));

  // A stale "last" still appends at the end of the list.
  dict.AddVariant(entry, U"nAive", first);
  EXPECT_TRUE(dict.FindVariant(entry, U"nAive", &last, &index));
  EXPECT_EQ(index, 4);
}

TEST(Dictionary, IterationInIdOrder) {
  Dictionary dict(1000, kMaxLen);
  EXPECT_EQ(dict.FirstEntry(), 0u);
  const std::vector<std::u32string> words = {U"b", U"a", U"a longer word", U"c"};
  // The lengths differ, so NextEntry has to step by the size of the entry it stands on; i % 4 uses
  // the four entry types in turn.
  for (size_t i = 0; i < words.size(); ++i) dict.Add(words[i], static_cast<int>(i % 4), nullptr);
  std::vector<std::u32string> seen;
  int32_t expectId = 166;
  for (DictEntryRef e = dict.FirstEntry(); e != 0; e = dict.NextEntry(e)) {
    const DictEntryView view = dict.Entry(e);
    EXPECT_EQ(view.id, expectId++);
    seen.push_back(view.text);
  }
  EXPECT_EQ(seen, words);
}

TEST(Dictionary, TableSizeBoundsTheIds) {
  Dictionary dict(200, kMaxLen);  // 300 buckets
  // 200 x 1.5 = 300: IDs 166 to 299 fit, which is room for 134 words, and the next word would need
  // ID 300.
  EXPECT_EQ(dict.TableSize(), 300u);
  while (dict.NextId() < 300) dict.Add(Word(dict.NextId()), 0, nullptr);
  EXPECT_EQ(dict.Find(Word(299), nullptr, nullptr), 299);
  try {
    dict.Add(U"overflow", 0, nullptr);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Dictionary exceeded max theoretical unique words limit.");
  }
}

TEST(Dictionary, EntriesSurvivePoolGrowth) {
  Dictionary dict(100000, kMaxLen);
  // 99-character words take 422 bytes each: well past the first reservation.
  const size_t count = 2 * Dictionary::kPoolReserve / 422 + 100;
  std::vector<DictEntryRef> refs;
  const std::u32string base(94, U'x');
  for (size_t i = 0; i < count; ++i) {
    DictEntryRef entry = 0;
    dict.Add(base + Word(static_cast<int>(i)), 0, &entry);
    refs.push_back(entry);
    if (i % 5000 == 0) dict.AddVariant(entry, std::u32string(90, U'v') + Word(static_cast<int>(i)), 0);
  }
  for (size_t i = 0; i < count; i += 997) {
    const std::u32string w = base + Word(static_cast<int>(i));
    DictEntryRef entry = 0;
    EXPECT_EQ(dict.Find(w, &entry, nullptr), static_cast<int32_t>(166 + i));
    // References are offsets, so those taken before the pool grew must still name the same
    // entries.
    EXPECT_EQ(entry, refs[i]);
  }
  DictVariantRef last = 0;
  int index = 0;
  EXPECT_TRUE(dict.FindVariant(refs[5000], std::u32string(90, U'v') + Word(5000), &last, &index));
  size_t walked = 0;
  for (DictEntryRef e = dict.FirstEntry(); e != 0; e = dict.NextEntry(e)) ++walked;
  EXPECT_EQ(walked, count);
}

}  // namespace
