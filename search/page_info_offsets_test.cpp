#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout/page_info_offsets.h"
#include "search/search_test_support.h"
#include "search/vesk_search.h"
#include "tests/lib/temp_folder.h"

namespace {

constexpr size_t kPages = 200;  // four blocks of offsets, the last one short

// Page-info records of lengths that differ from page to page (as text meta
// values make them), one category byte each; `shift` moves some lengths
// around while keeping their total, as another run of the same site could.
std::string PageInfoBytes(bool big, int shift = 0) {
  std::string bytes;
  for (size_t i = 0; i < kPages; ++i) {
    size_t extra = (i * 7 + 3) % 5;
    if (shift != 0 && i % 50 == 10) extra += shift;
    if (shift != 0 && i % 50 == 12) extra -= shift;
    PageInfoHead h;
    h.length = static_cast<uint32_t>(PageInfoHeadSize(big) + 1 + extra);
    h.pageDataOffset = 1000 + i;
    h.date = static_cast<uint32_t>(1500000000 + i);
    h.boost = static_cast<uint8_t>(i % 19);
    std::string record(h.length, static_cast<char>(i));
    EncodePageInfoHead(reinterpret_cast<uint8_t*>(record.data()), h, big);
    bytes += record;
  }
  return bytes;
}

std::string OneRecord(bool big) {
  PageInfoHead h;
  h.length = static_cast<uint32_t>(PageInfoHeadSize(big) + 1);
  std::string record(h.length, '\0');
  EncodePageInfoHead(reinterpret_cast<uint8_t*>(record.data()), h, big);
  return record;
}

std::string OffsetsFor(const std::string& info, bool big, uint32_t cat_bytes = 1) {
  std::string offsets;
  EXPECT_TRUE(BuildPageOffsetsFile(reinterpret_cast<const uint8_t*>(info.data()), info.size(), big, cat_bytes,
                                   &offsets));
  return offsets;
}

class PageOffsetsTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    info_ = PageInfoBytes(Big());
    Write("vesk_pageinfo.vdat", info_);
  }

  bool Big() const { return GetParam(); }
  void Write(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(folder_.File(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void WriteOffsets(const std::string& bytes) { Write(kPageOffsetsFileName, bytes); }

  // A search with the settings of the page info in the folder.
  std::unique_ptr<veskSearch> Prepared() {
    auto s = MakeSearch();
    s->DataFolder = folder_.path();
    s->UseBigPageInfoData = Big() ? 1 : 0;
    s->NumPages = kPages;
    s->PageInfoSize = static_cast<int64_t>(info_.size());
    s->UseCats = 1;
    s->NumCatBytes = 1;
    return s;
  }

  std::unique_ptr<veskSearch> Loaded(std::string* printed) {
    auto s = Prepared();
    int loaded = -1;
    *printed = Captured([&] { loaded = s->readPageinfo(); });
    EXPECT_EQ(loaded, 0);
    return s;
  }

  // Every page's record (where it starts, its length, its date) and what
  // was printed, read in an order that jumps between the blocks.
  std::string Answer(bool* used_offsets = nullptr) {
    std::string out;
    auto s = Loaded(&out);
    if (used_offsets != nullptr) *used_offsets = s->PageOffsets.IsOpen();
    out += Captured([&] {
      for (size_t k = 0; k <= kPages; ++k) {
        const int64_t page = static_cast<int64_t>((k * 71) % (kPages + 1));
        size_t length = 0;
        const uint8_t* record = s->PageInfoRecord(page, &length);
        std::printf("%lld:", static_cast<long long>(page));
        if (record != nullptr)
          std::printf("%td,%zu,%d;", record - s->PageInfoImage.get(), length, s->GetPageInfoDate(page));
      }
    });
    return out;
  }

  TempFolder folder_{"vesk_offsets_"};
  std::string info_;
};

TEST_P(PageOffsetsTest, OffsetsGiveTheRecordsTheWalkGives) {
  const std::string walked = Answer();
  WriteOffsets(OffsetsFor(info_, Big()));
  bool used = false;
  EXPECT_EQ(Answer(&used), walked);
  EXPECT_TRUE(used);
  EXPECT_NE(walked.find("199:"), std::string::npos);
}

TEST_P(PageOffsetsTest, ADamagedOrForeignFileIsAsNone) {
  const std::string walked = Answer();
  const std::string good = OffsetsFor(info_, Big());
  struct Case {
    const char* what;
    std::string bytes;
    bool read;  // whether the header is taken (the damage shows only in a block)
  };
  std::vector<Case> cases = {
      {"empty", "", false},
      {"header only", good.substr(0, kPageOffsetsHeaderSize), false},
      {"last byte cut", good.substr(0, good.size() - 1), false},
      {"a byte more", good + "x", false},
      {"other category bytes", OffsetsFor(info_, Big(), 0), false},
      {"a longer page info's", OffsetsFor(info_ + OneRecord(Big()), Big()), false},
      // The same count and total, other lengths: only the records show it.
      {"another run's", OffsetsFor(PageInfoBytes(Big(), 2), Big()), true},
  };
  for (const Case& c : cases) {
    WriteOffsets(c.bytes);
    bool used = false;
    EXPECT_EQ(Answer(&used), walked) << c.what;
    if (!c.read) {
      EXPECT_FALSE(used) << c.what;
    }
  }
  // Every bit of the header and the block check values, and bits all
  // through the table.
  const size_t table = kPageOffsetsHeaderSize + PageOffsetsBlocks(kPages, kPageOffsetsBlockEntries) * 8;
  for (size_t bit = 0; bit < good.size() * 8; bit += bit < table * 8 ? 1 : 13) {
    std::string flipped = good;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    WriteOffsets(flipped);
    ASSERT_EQ(Answer(), walked) << "bit " << bit;
  }
}

TEST_P(PageOffsetsTest, ABrokenPageInfoStillFailsAsWithoutTheFile) {
  // A record length cut by one: the walk stops at the count message.
  std::string broken = info_;
  broken[0] = static_cast<char>(broken[0] - 1);
  WriteOffsets(OffsetsFor(info_, Big()));
  Write("vesk_pageinfo.vdat", broken);
  auto s = Prepared();
  ASSERT_EQ(s->readPageinfo(), 0);
  // Page 100's block is whole: it is read through the offsets.
  EXPECT_NE(s->PageInfoRecord(100), nullptr);
  // Page 0's block is not: the walk fails, the request ends with the
  // messages the opening would have given.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        s->PageInfoRecord(0);
      },
      testing::ExitedWithCode(0),
      "Pageinfo file and PageInfoSize does not match NumPages specified.Unable to open vesk_pageinfo.vdat");
}

INSTANTIATE_TEST_SUITE_P(Heads, PageOffsetsTest, testing::Bool());

}  // namespace
