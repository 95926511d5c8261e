// The dictionary read through its lookup file answers as the whole file
// does, and a lookup file that is cut, damaged or of another dictionary
// changes no answer.
#include "search/dictionary_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layout/dictionary_lookup.h"
#include "search/search_test_support.h"
#include "tests/lib/temp_folder.h"

namespace {

// The lines the engine writes: reserved ones, then "word offset count" with
// the count's variant lines.
std::string EngineDictionary(const std::string& prefix = "w") {
  std::string text = "  -1\n  -1\n";
  for (int i = 2; i < 166; ++i) text += "p" + std::to_string(i % 20) + " -1\n";  // reserved words repeat
  for (int i = 0; i < 40; ++i) {
    const int variants = i % 4 == 1 ? 2 : i % 7 == 3 ? 1 : 0;
    text += prefix + std::to_string(i) + " " + std::to_string(i % 9 == 5 ? -1 : 100 * i) + " " +
            std::to_string(variants) + "\n";
    for (int v = 0; v < variants; ++v) text += "W" + std::to_string(i) + std::string(v + 1, 'x') + "\n";
  }
  text += "w3 4242 0\n";  // a word written twice: the first one answers
  return text;
}

int64_t BaseLines(const std::string& text) {
  const std::string lookup = vesk::BuildDictionaryLookup(text);
  vesk::DictLookupHeader h;
  EXPECT_TRUE(vesk::DecodeLookupHeader(reinterpret_cast<const uint8_t*>(lookup.data()), &h));
  return static_cast<int64_t>(h.baseLines);
}

class DictionaryLookupFile : public ::testing::Test {
 protected:
  void Write(const char* name, const std::string& bytes) { dir_.Write(name, bytes); }
  void WriteLookup(const std::string& bytes) { Write(vesk::kDictLookupFileName, bytes); }
  void RemoveLookup() { std::filesystem::remove(dir_.File(vesk::kDictLookupFileName)); }

  // A request's view of the dictionary: what loading printed, then every
  // entry's word, word-map offset and variants, and where each word is found.
  std::string Answers(int64_t keywords, bool* active = nullptr) {
    auto s = MakeSearch();
    s->DataFolder = dir_.path();
    s->NumKeywords = keywords;
    s->NumVariants = 5;
    s->OutputBasewordBufferSize = 1 << 16;
    s->OutputVariantBufferSize = 1 << 16;
    int failed = 0;
    std::string out = Captured([&] { failed = s->readDictionary(); });
    out += " " + std::to_string(failed);
    if (active != nullptr) *active = s->DictLookup.Active();
    for (uint64_t id = 0; id < static_cast<uint64_t>(keywords) + 2; ++id) {
      out += "\n" + std::to_string(id) + "=" + s->DictWord(id) + "|" + std::to_string(s->DictWordmapOffset(id));
      for (uint32_t n = 1; n <= 3; ++n) {
        const char* v = s->DictVariant(id, n);
        out += std::string("|") + (v != nullptr ? v : "-");
      }
    }
    for (const char* w : {"w0", "w1", "w3", "w5", "w39", "p3", "-1", "W1x", "nothing", "w"}) {
      out += std::string("\n") + w + " " + std::to_string(s->GetDictID(w)) + " " +
             std::to_string(s->FindBaseWord(w, 166, static_cast<uint64_t>(keywords)));
    }
    out += "\nsize " + std::to_string(s->DictSize());
    return out;
  }

  TempFolder dir_{"vesk_dictlookup_"};
};

TEST_F(DictionaryLookupFile, AnswersAsTheWholeFile) {
  const std::string dict = EngineDictionary();
  const int64_t keywords = BaseLines(dict);
  ASSERT_EQ(keywords, 166 + 41);
  Write("vesk_dictionary.vdat", dict);
  const std::string whole = Answers(keywords);
  WriteLookup(vesk::BuildDictionaryLookup(dict));
  bool active = false;
  EXPECT_EQ(Answers(keywords, &active), whole);
  EXPECT_TRUE(active);
  // Settings that the file does not match: the whole file answers, with its message.
  EXPECT_EQ(Answers(keywords - 1, &active), [&] {
    RemoveLookup();
    return Answers(keywords - 1);
  }());
}

TEST_F(DictionaryLookupFile, OnlyPlainLinesMakeAUsableFile) {
  const std::string reserved = "  -1\nab -1\n";
  struct Case {
    std::string lines;
    bool usable;
  } cases[] = {
      {"w 5 1\nv\n", true},
      {"w 5\n", true},
      {"w -5 0\n", true},
      {"w\n", false},        // a damaged entry
      {"w 5 1\n\n", false},  // a variant line that makes no record
      {"w 5 1\n" + std::string(300, 'v') + "\n", false},
      {"w 5 1\nv x\n", false},
      {"w 5\r\n", false},
      {"w  5\n", false},
      {"   \n", false},       // a line of spaces takes no ID
      {"w 5", false},         // no LF: not read
      {"w 5 2\nv\n", false},  // the file ends before its variants
      {std::string("w\0 5\n", 5), false},
      {"w 5 x\n", false},
      {"w " + std::string(5000, '1') + "\n", false},
  };
  for (const Case& c : cases) {
    vesk::DictLookupHeader h;
    const std::string lookup = vesk::BuildDictionaryLookup(reserved + c.lines);
    ASSERT_TRUE(vesk::DecodeLookupHeader(reinterpret_cast<const uint8_t*>(lookup.data()), &h)) << c.lines;
    EXPECT_EQ(h.usable, c.usable) << c.lines;
    EXPECT_EQ(lookup.size(), h.FileBytes());
  }
}

// Cuts and flipped bits of the lookup file, and a lookup file of another
// dictionary, answer as no lookup file.
TEST_F(DictionaryLookupFile, DamagedOrForeignFilesChangeNoAnswer) {
  const std::string dict = EngineDictionary();
  const int64_t keywords = BaseLines(dict);
  Write("vesk_dictionary.vdat", dict);
  const std::string whole = Answers(keywords);
  const std::string lookup = vesk::BuildDictionaryLookup(dict);
  for (size_t cut = 0; cut < lookup.size(); cut += cut < 200 ? 1 : 97) {
    WriteLookup(lookup.substr(0, cut));
    ASSERT_EQ(Answers(keywords), whole) << "cut at " << cut;
  }
  // Every byte of the header and the first entries, then a spread over the rest.
  for (size_t i = 0; i < lookup.size(); i += i < 200 ? 1 : 11) {
    std::string bad = lookup;
    bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
    WriteLookup(bad);
    ASSERT_EQ(Answers(keywords), whole) << "byte " << i;
  }
  // Another dictionary of the same size: other words in the same places.
  std::string other = EngineDictionary("v");
  ASSERT_EQ(other.size(), dict.size());
  WriteLookup(vesk::BuildDictionaryLookup(other));
  bool active = true;
  EXPECT_EQ(Answers(keywords, &active), whole);
  EXPECT_FALSE(active);
  // The dictionary changed in an entry that a request reads (same size,
  // both ends unchanged): seen there.
  std::string changed = dict;
  changed[changed.find("\nw5 ") + 1] = 'q';
  Write("vesk_dictionary.vdat", changed);
  RemoveLookup();
  const std::string changed_whole = Answers(keywords);
  ASSERT_NE(changed_whole, whole);
  WriteLookup(lookup);
  EXPECT_EQ(Answers(keywords), changed_whole);
}

}  // namespace
