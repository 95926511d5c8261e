/*
 * Checks the low-level index readers on data built in memory or in temporary files: number
 * parsing, page-info bytes, the page-text window, the dictionary and page-data lines. Dictionary
 * loads put 166 filler lines before their own, so the first word under test gets ID 166. Messages
 * of failed loads and seeks are captured and compared whole, so a change of wording breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "search/search_test_support.h"
#include "search/vesk_search.h"

namespace {

// Leading spaces are skipped and a minus sign is taken, but a plus sign or a tab gives 0. Parsing
// stops at the first byte that is no digit, as in "-42x".
TEST(DictionaryNumbers, AsciiToInteger) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"  -42x", -42}, {"+5", 0}, {"", 0}, {"123", 123}, {"-", 0}, {"\t7", 0}, {"-1\r", -1}, {"4294967297", 4294967297},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(veskSearch::ASCII_to_Int64(c.text), c.expected) << c.text;
    // The 32-bit result is the low half of the 64-bit one: 4294967297 is 2^32 + 1 and gives 1.
    EXPECT_EQ(veskSearch::ASCII_to_Integer(c.text), static_cast<int32_t>(static_cast<uint32_t>(c.expected))) << c.text;
  }
  // 2^64 + 3 wraps instead of overflowing.
  EXPECT_EQ(veskSearch::ASCII_to_Int64("18446744073709551619"), 3);
}

TEST(PageInfoBytes, ExpandBytesToInt64) {
  // The first byte is the lowest. The 0xFF bytes after the fifth would show in the result if more
  // bytes than asked for were used.
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(veskSearch::ExpandBytesToInt64(bytes, 5), 0x0504030201u);
  EXPECT_EQ(veskSearch::ExpandBytesToInt64(bytes, 1), 1u);
  EXPECT_EQ(veskSearch::ExpandBytesToInt64(bytes, 0), 0u);
}

TEST(PageInfoBytes, CategoryBits) {
  veskSearch s;
  s.NumCatBytes = 2;
  // Category n is bit n % 8 of byte n / 8. 0x81 has bits 0 and 7 set, so the second byte holds
  // categories 8 and 15.
  const uint8_t bytes[2] = {0x01, 0x81};
  EXPECT_EQ(s.CheckBitInByteArray(0, bytes), 1);
  EXPECT_EQ(s.CheckBitInByteArray(1, bytes), 0);
  EXPECT_EQ(s.CheckBitInByteArray(8, bytes), 1);
  EXPECT_EQ(s.CheckBitInByteArray(15, bytes), 1);
  EXPECT_EQ(s.CheckBitInByteArray(9, bytes), 0);
}

TEST(PageInfoBytesDeathTest, CategoryBeyondTheBytesEndsTheProcess) {
  veskSearch s;
  s.NumCatBytes = 1;
  const uint8_t bytes[1] = {0xFF};
  // One byte holds categories 0 to 7, so 8 is the first one outside. The call exits with code 1
  // instead of answering, which EXPECT_EXIT observes in a child process; the empty pattern accepts
  // any error output.
  EXPECT_EXIT(s.CheckBitInByteArray(8, bytes), testing::ExitedWithCode(1), "");
}

// The page-text window over a temporary file of tokens.
class PageTextWindowTest : public testing::Test {
 protected:
  // Gives a stream positioned at the start of the bytes. file_ owns it, so the pointer holds until
  // the next call or the end of the test.
  FILE* Stream(const std::vector<uint8_t>& bytes) {
    file_.reset(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file_.get());
    std::rewind(file_.get());
    return file_.get();
  }
  FilePtr file_;
};

TEST_F(PageTextWindowTest, SplitTokenIsDeliveredWholeAndTheEndStaysTheEnd) {
  veskSearch s;
  // A token here is two ID bytes, low byte first, and one variant byte. For i = 1 the bytes are
  // 167, 1, 1, which make ID 167 + 256 = 423 and variant 1.
  s.DictIDLen = 3;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 50; ++i) {
    bytes.push_back(static_cast<uint8_t>(166 + i));
    bytes.push_back(static_cast<uint8_t>(i));
    bytes.push_back(static_cast<uint8_t>(i % 7));
  }
  bytes.push_back(0xAA);  // half a token at the end
  FILE* f = Stream(bytes);
  uint64_t id = 0;
  uint32_t variant = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(s.GetNextDictWord(f, &id, &variant), 3u) << i;
    EXPECT_EQ(id, static_cast<uint64_t>((166 + i) | (i << 8))) << i;
    EXPECT_EQ(variant, static_cast<uint32_t>(i % 7)) << i;
  }
  // Asking again at the end has to keep giving 0. Presetting the ID to 99 shows that it is set to
  // 0 and not left alone.
  for (int k = 0; k < 3; ++k) {
    id = 99;
    EXPECT_EQ(s.GetNextDictWord(f, &id, &variant), 0u);
    EXPECT_EQ(id, 0u);
  }
}

TEST_F(PageTextWindowTest, ResetAfterSeekReadsFromTheNewPosition) {
  veskSearch s;
  // With length 4 a token has three ID bytes and one variant byte, so offset 8 is the start of the
  // third token, ID 168.
  s.DictIDLen = 4;
  FILE* f = Stream({0xA6, 0, 0, 1, 0xA7, 0, 0, 2, 0xA8, 0, 0, 3});
  uint64_t id = 0;
  uint32_t variant = 0;
  ASSERT_EQ(s.GetNextDictWord(f, &id, &variant), 4u);
  EXPECT_EQ(id, 166u);
  ASSERT_EQ(s.myfseek(f, 8), 0);
  // Without the reset the window still holds the old bytes.
  ASSERT_EQ(s.GetNextDictWord(f, &id, &variant), 4u);
  EXPECT_EQ(id, 167u);
  ASSERT_EQ(s.myfseek(f, 8), 0);
  // Seeking moves the stream alone; the window has to be emptied too before reading follows the
  // new position.
  s.TextWindow.Reset();
  ASSERT_EQ(s.GetNextDictWord(f, &id, &variant), 4u);
  EXPECT_EQ(id, 168u);
  EXPECT_EQ(variant, 3u);
}

// IDs 0 to 165 are reserved lines; lines of spaces take no ID.
std::string ReservedLines() {
  std::string text;
  for (int i = 0; i < 166; ++i) text += "r" + std::to_string(i) + " -1\n";
  return text;
}

TEST(DictionaryLookup, GetDictIdFindsTheFirstEqualBaseWord) {
  auto s = MakeSearch();
  s->NumKeywords = 200;
  s->NumVariants = 5;
  // The count of 2 makes the next two lines variants of berry, so the IDs run apple 166, berry
  // 167, apple 168.
  ASSERT_EQ(LoadDictionaryText(*s, ReservedLines() + "apple 10 0\n   \nberry -1 2\nBerry\nBERRY\napple 20\n"), 0);
  // The lookup is case-sensitive and gives the earlier of two equal words; UINT32_MAX means not
  // found.
  EXPECT_EQ(s->GetDictID("apple"), 166u);
  EXPECT_EQ(s->GetDictID("berry"), 167u);
  EXPECT_EQ(s->GetDictID("Apple"), UINT32_MAX);
  EXPECT_EQ(s->GetDictID("Berry"), UINT32_MAX);  // a variant, not a base word
  EXPECT_EQ(s->GetDictID(""), UINT32_MAX);
  EXPECT_STREQ(s->DictWord(168), "apple");
  // An ID past the last entry gives an empty word, whereas a variant number beyond the entry's
  // count gives null.
  EXPECT_STREQ(s->DictWord(169), "");
  EXPECT_STREQ(s->DictWord(5000), "");
  EXPECT_EQ(s->DictVariant(166, 1), nullptr);
  EXPECT_STREQ(s->DictVariant(167, 1), "Berry");
  EXPECT_STREQ(s->DictVariant(167, 2), "BERRY");
  EXPECT_EQ(s->DictVariant(167, 3), nullptr);
  EXPECT_EQ(s->Dictionary[168].wordmapOffset, 20);
}

// Each line as the reader takes it: the entry it makes (word|offset|count
// then its variants), or the message that ends the load.
TEST(DictionaryLoad, LinesAndLimits) {
  // Too long to be stored: the entry keeps its count but no record is made. Records are numbered
  // across entries, so where x is record 0, c becomes record 1, which is both the second variant
  // of a and the first of b.
  const std::string long_variant(400, 'v');
  // With 168 keywords the last valid ID is 167. A third word would get ID 168, which the message
  // counts as entry 169, while the message for a corrupt line gives the ID itself. Texts holding a
  // NUL are built with an explicit length, since the plain constructor would stop at it.
  struct Case {
    std::string lines;
    int64_t keywords;
    std::string expected;  // the entries after the reserved ones, or the message
  } cases[] = {
      {"a 5\nb 6 0\n", 200, "a|5|0 b|6|0"},
      {"  a   5   2\nx y\nz\nb 7\n", 200, "a|5|2|x|z b|7|0"},
      {"a 5 1\n" + long_variant + "\nb 6 1\nc\n", 200, "a|5|1|(none) b|6|1|c"},
      // A line that made no record: the entry's next variant is the next record.
      {"a 5 2\nx\n" + long_variant + "\nb 6 1\nc\n", 200, "a|5|2|x|c b|6|1|c"},
      {"a 5 1\r\n  v\r\nb 6\r\n", 200, "a|5|1|v b|6|0"},
      {"a 5\nb 6", 200, "a|5|0"},  // a last line without LF
      // A NUL inside a line ends its fields.
      {"a 5\n    \n" + std::string(" b\0 9 1\n", 8) + "c 1\n", 200, "a|5|0 b|0|0 c|1|0"},
      // Fields longer than eight bytes, a NUL or bytes of 0xA0 inside them.
      {"wordlongerthaneight 123456789012 1\nvariantvariant\nb 6\n", 200,
       "wordlongerthaneight|123456789012|1|variantvariant b|6|0"},
      {std::string(" abcdefghij\0klm 5 1\n", 20) + "c 1\n", 200, "abcdefghij|0|0 c|1|0"},
      {"\xc3\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0x 77777777777   3\ny\nz\nw\n", 200,
       "\xc3\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0x|77777777777|3|y|z|w"},
      {"a -1\nb 6\n", 168, "a|-1|0 b|6|0"},
      {"a -1\nb 6\nc 7\n", 168,
       "Error: Dictionary data (entry 169) does not match NumKeywords (168) specified in settings.vdat<br />"},
      {"a 5\nbroken\n", 200, "Error: Corrupted dictionary data. Invalid dictionary entry at record #167<br />"},
  };
  for (const Case& c : cases) {
    auto s = MakeSearch();
    s->NumKeywords = c.keywords;
    s->NumVariants = 5;
    int failed = 0;
    const std::string out = Captured([&] { failed = LoadDictionaryText(*s, ReservedLines() + c.lines); });
    std::string got;
    for (uint64_t id = 166; id < s->Dictionary.size(); ++id) {
      const dictstruct e = s->Dictionary[id];
      got += (got.empty() ? "" : " ") + std::string(e.word) + "|" + std::to_string(e.wordmapOffset) + "|" +
             std::to_string(e.variantCount);
      for (int32_t n = 1; n <= e.variantCount; ++n) {
        const char* v = s->DictVariant(id, static_cast<uint32_t>(n));
        got += std::string("|") + (v != nullptr ? v : "(none)");
      }
    }
    // A failed load is judged by its message, a successful one by its entries.
    EXPECT_EQ(failed ? out : got, c.expected) << c.lines;
  }
}

// The pools get exactly the bytes the text needs, then one byte less in turn. With 6 bytes for
// base words, cde no longer fits after the 3 bytes of ab; with 6 for variants, the 3-byte record
// of z no longer fits after the 4 bytes of xy.
TEST(DictionaryLoad, PoolsFull) {
  struct Case {
    size_t baseword, variant;
    const char* expected;
  } cases[] = {
      {7, 7, ""},
      {6, 7, "Error: Out of memory for storing base words. Settings file have been modified or invalid."},
      {7, 6, "Error: Out of memory for storing word variants. Settings file have been modified or invalid."},
  };
  for (const Case& c : cases) {
    auto s = MakeSearch();
    s->NumKeywords = 10;
    s->NumVariants = 5;
    const std::string text = "ab 1 2\nxy\nz\ncde 2\n";  // words 3 + 4 bytes, records 4 + 3 bytes
    std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
    // The copy includes the terminator, while the length passed on leaves it out. ParseDictionary
    // then takes ownership of the buffer.
    std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
    s->BasewordPool = {c.baseword, 0};
    s->VariantPool = {c.variant, 0};
    // ParseDictionary is called directly, so pools and entries are set up by hand; its last
    // argument equals the 11 entries reserved here.
    s->Dictionary.Reserve(11);
    int failed = 0;
    const std::string out = Captured([&] { failed = s->ParseDictionary(std::move(bytes), text.size(), 11); });
    EXPECT_EQ(out, c.expected) << c.baseword << " " << c.variant;
    EXPECT_EQ(failed != 0, *c.expected != '\0');
  }
}

}  // namespace

namespace {

TEST(PageDataSeek, FailedSeekMessages) {
  veskSearch s;
  int fds[2];
  // A pipe cannot seek, so each seek below fails. The read end belongs to pipe_end and the write
  // end is closed at once.
  ASSERT_EQ(pipe(fds), 0);
  FilePtr pipe_end(fdopen(fds[0], "r"));
  close(fds[1]);
  testing::internal::CaptureStdout();
  EXPECT_NE(s.myfseek(pipe_end.get(), 100), 0);
  // 3000000000 is above 2^31 - 1 (2147483647), which selects the message about large files.
  EXPECT_NE(s.myfseek(pipe_end.get(), 3000000000LL), 0);
  s.OutputMode = 1;
  EXPECT_NE(s.myfseek(pipe_end.get(), 5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error seeking in file. This may be due to an incompatible CGI build for your operating system. Please "
            "contact Tanvrel for help."
            "Error seeking in file. This CGI build does not support files larger than 2GB in size. Please contact "
            "Tanvrel for help."
            "<vesk:error>Error seeking in file. This may be due to an incompatible CGI build for your operating "
            "system. Please contact Tanvrel for help.");
}

TEST(PageDataLine, FieldsAreCutToTheirBuffers) {
  veskSearch s;
  s.UseBigPageInfoData = 1;
  s.PageDataFile.reset(std::tmpfile());
  const char kLines[] = "## header\nhttps://a.test/page|A long title|Some description|img.png|extra\n";
  std::fputs(kLines, s.PageDataFile.get());
  std::fflush(s.PageDataFile.get());  // the reader reads the file, not the stream's buffer
  PageInfoHead head;
  head.length = static_cast<uint32_t>(kPageInfoBigHeadSize);
  // The line "## header" and its line end take 10 bytes, so the offset points at the start of the
  // URL.
  head.pageDataOffset = 10;
  s.PageInfoImage.reset(new uint8_t[kPageInfoBigHeadSize]);
  EncodePageInfoHead(s.PageInfoImage.get(), head, true);
  // One page: its record runs from the first table value to the second, so page 1 is the first
  // index outside.
  s.PageInfoTable = {0, head.length};

  std::string url, title, description, image;
  // Sizes include the terminator: 7 leaves 6 characters of the title and 1 leaves none of the
  // description. A null output leaves its field out.
  ASSERT_EQ(s.GetPageData(0, &url, 100, &title, 7, &description, 1, nullptr, 0), 1);
  EXPECT_EQ(url, "https://a.test/page");
  EXPECT_EQ(title, "A long");
  EXPECT_EQ(description, "");
  // Eight bytes are just enough for the 7 characters of img.png; the field ends at the next '|'.
  ASSERT_EQ(s.GetPageData(0, nullptr, 0, nullptr, 0, nullptr, 0, &image, 8), 1);
  EXPECT_EQ(image, "img.png");
  ASSERT_EQ(s.GetUrlFromPageData(0, &url), 1);
  EXPECT_EQ(url, "https://a.test/page");
  // Pages beyond the table give nothing.
  url = "x";
  // Besides answering 0, the call has to empty the string, which held "x".
  EXPECT_EQ(s.GetPageData(1, &url, 100, nullptr, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(url, "");
  EXPECT_EQ(s.GetUrlFromPageData(-1, &url), 0);
}

}  // namespace
