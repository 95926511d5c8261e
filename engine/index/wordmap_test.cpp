/*
 * Tests the word map from single hits up to a whole simulated run written through part files. The
 * small tests give a word its row with NewRow, since a hit on a word without one is dropped, then
 * record hits and read the entries back. SimRun replays the same made-up hits for each pass, so
 * that a single-pass file and a merged one can be compared byte by byte. The last tests drive
 * Flush and Merge into their skip, failure and limit paths. A row may move when it grows, so its
 * pointer has to be fetched again with GetRow.
 */
#include "engine/index/wordmap.h"
#include "engine/index/page_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/lib/temp_folder.h"

namespace {

// Handed over as dictNextId. A new row has room for one entry whatever this value is.
constexpr int32_t kSmallDict = 1000;

// Takes a weight, not a score: weight 0 becomes base score 6, on which most expected scores below
// are built.
WordHit Hit(int32_t id, int32_t weight, uint8_t flag, uint32_t page, uint64_t position) {
  WordHit h;
  h.id = id;
  h.baseScore = BaseScore(weight);
  h.flag = flag;
  h.page = page;
  h.position = position;
  return h;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(Wordmap, ScoreWeightBands) {
  const struct {
    int score;
    float weight;
  } cases[] = {{0, 1.0f},    {9, 1.0f},    {10, 0.8f},   {19, 0.8f},   {20, 0.7f},
               {50, 0.6f},   {80, 0.5f},   {100, 0.4f},  {130, 0.2f},  {160, 0.1f},
               {180, 0.08f}, {189, 0.08f}, {190, 0.05f}, {253, 0.05f}, {254, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ScoreWeight(static_cast<uint8_t>(c.score)), c.weight) << c.score;
  EXPECT_EQ(BaseScore(0), 6);
  EXPECT_EQ(BaseScore(-6), 1);
  EXPECT_EQ(BaseScore(-20), 1);
  EXPECT_EQ(BaseScore(3), 9);
}

// Stored 0 takes any bucket at once (r = 0.5 gives 4), a rise of two or more steps is held back,
// and a fall is taken in full, as from 6 to 1.
TEST(Wordmap, BodyBucketRisesAtMostOneStep) {
  const struct {
    int stored;
    double r;
    int expect;
  } cases[] = {{0, 0.0, 1}, {0, 0.5, 4}, {0, 1.5, 7}, {4, 0.7, 5}, {4, 0.9, 4}, {3, 2.0, 3}, {6, 0.0, 1}};
  for (const auto& c : cases) EXPECT_EQ(NextBodyBucket(c.stored, c.r), c.expect) << c.stored << " " << c.r;
}

TEST(Wordmap, RepeatedHitsOnOnePage) {
  Wordmap wm;
  wm.Init(1000, true, 1000);
  WordmapRow* row = wm.NewRow(170, kSmallDict);
  EXPECT_EQ(row->capacity, 1u);

  EXPECT_EQ(wm.RecordHit(Hit(170, 0, ContextFlag(3), 4, 30), kSmallDict), HitResult::kRecorded);
  EXPECT_EQ(wm.RecordHit(Hit(170, 0, ContextFlag(0), 4, 50), kSmallDict), HitResult::kUpdated);
  EXPECT_EQ(wm.RecordHit(Hit(170, 0, ContextFlag(5), 4, 80), kSmallDict), HitResult::kUpdated);
  ASSERT_EQ(row->count, 1u);
  WordmapEntryValue e = wm.EntryAt(row, 0);
  EXPECT_EQ(e.score, 17);  // 6, 6 + 6, 12 + round(6 x 0.8)
  // Buckets 3, 0 and 5 give the bits 0x10, 0x80 and 0x04, which gather in the flags, while the
  // position stays that of the first hit.
  EXPECT_EQ(e.flags, 0x80 | 0x10 | 0x04);
  EXPECT_EQ(e.position, 30u);
  EXPECT_EQ(e.page, 4u);

  // A later page starts a new entry (the row grows, and may move).
  EXPECT_EQ(wm.RecordHit(Hit(170, -9, ContextFlag(1), 5, 99), kSmallDict), HitResult::kRecorded);
  row = wm.GetRow(170, 0);
  ASSERT_EQ(row->count, 2u);
  e = wm.EntryAt(row, 1);
  EXPECT_EQ(e.score, 1);
  EXPECT_EQ(e.flags, 0x40);
}

TEST(Wordmap, ScoresSaturateAt255) {
  Wordmap wm;
  wm.Init(1000, false, 100);
  WordmapRow* row = wm.NewRow(200, kSmallDict);
  for (int i = 0; i < 2000; ++i) wm.RecordHit(Hit(200, 20, ContextFlag(2), 0, 7), kSmallDict);
  EXPECT_EQ(wm.EntryAt(row, 0).score, 255);
  // A repeat near the top still adds at least 1.
  WordmapRow* other = wm.NewRow(201, kSmallDict);
  // Plants an entry with score 253 on page 1, so that the next hit on that page counts as a
  // repeat. The count is set by hand because SetEntry leaves it alone.
  wm.SetEntry(other, 0, {253, 0, 1, 0});
  other->count = 1;
  wm.RecordHit(Hit(201, 0, 0, 1, 0), kSmallDict);
  EXPECT_EQ(wm.EntryAt(other, 0).score, 254);
  wm.RecordHit(Hit(201, 0, 0, 1, 0), kSmallDict);
  EXPECT_EQ(wm.EntryAt(other, 0).score, 255);
  // The position is taken only while it is still 0.
  EXPECT_EQ(wm.EntryAt(other, 0).position, 0u);
}

TEST(Wordmap, SlotsWithoutRows) {
  Wordmap wm;
  wm.Init(4, true, 100);
  // The hit is dropped, yet looking up ID 180 doubles the array from 4 slots to 256. GetRow, by
  // contrast, answers null without growing it.
  EXPECT_EQ(wm.RecordHit(Hit(180, 0, 0, 0, 0), kSmallDict), HitResult::kNotIndexed);
  EXPECT_GE(wm.SlotCapacity(), 181u);
  EXPECT_EQ(wm.GetRow(180, 0), nullptr);
  EXPECT_EQ(wm.GetRow(100000, 0), nullptr);
  EXPECT_THROW(wm[-1], std::invalid_argument);
}

TEST(Wordmap, SlotArrayGrowth) {
  Wordmap wm;
  wm.Init(1000, true, 100);
  wm[1000];
  EXPECT_EQ(wm.SlotCapacity(), 2000u);
  Wordmap big;
  big.Init(600000, true, 100);
  big[600000];
  EXPECT_EQ(big.SlotCapacity(), 900000u);
}

TEST(Wordmap, Synonyms) {
  Wordmap wm;
  wm.Init(1000, true, 100);
  // IDs 0 to 169 can be synonyms, so 170 is the first one refused.
  wm.InitSynonymTable(170);
  WordmapRow* base = wm.NewRow(166, kSmallDict);
  EXPECT_TRUE(wm.SetSynonym(167, 166));
  EXPECT_FALSE(wm.SetSynonym(170, 166));  // beyond the table
  EXPECT_FALSE(wm.SetSynonym(-1, 166));
  EXPECT_FALSE(wm.SetSynonym(168, 5000));  // base beyond the slots
  EXPECT_EQ(wm.SynonymCount(), 1u);
  EXPECT_TRUE(wm.IsSynonym(167));
  EXPECT_FALSE(wm.IsSynonym(166));
  EXPECT_FALSE(wm.IsSynonym(500));
  EXPECT_EQ(wm.GetSynonymBase(167), 166);
  EXPECT_EQ(wm.GetSynonymBase(500), 0);
  EXPECT_EQ(wm.GetRow(167, 1), base);

  // Both hits reach the base's row on the same page, so they share one entry: 6 + 6 = 12, with
  // both bits set.
  wm.RecordHit(Hit(167, 0, ContextFlag(0), 2, 12), kSmallDict);
  wm.RecordHit(Hit(166, 0, ContextFlag(4), 2, 40), kSmallDict);
  ASSERT_EQ(base->count, 1u);
  EXPECT_EQ(wm.EntryAt(base, 0).score, 12);
  EXPECT_EQ(wm.EntryAt(base, 0).flags, 0x80 | 0x08);
}

TEST(Wordmap, PagesBeyondTheLimitAreRefusedAndRowsNeverOutgrowIt) {
  Wordmap wm;
  wm.Init(1000, true, 5);
  const int32_t bigDict = 200000;  // rows start with one entry
  WordmapRow* row = wm.NewRow(300, bigDict);
  EXPECT_EQ(row->capacity, 1u);
  // Capacity goes 1, 2, 4 and then 5 rather than 8, because page 4 is the last one the limit
  // allows.
  for (uint32_t page = 0; page < 5; ++page) {
    EXPECT_EQ(wm.RecordHit(Hit(300, 0, 0, page, page), bigDict), HitResult::kRecorded);
  }
  row = wm.GetRow(300, 0);
  EXPECT_EQ(row->count, 5u);
  EXPECT_EQ(row->capacity, 5u);
  EXPECT_EQ(wm.RecordHit(Hit(300, 0, 0, 5, 0), bigDict), HitResult::kPageRefused);

  // The 8-byte form holds 16-bit page numbers only.
  Wordmap small;
  // The large page limit leaves the entry form to decide: page 65535 still fits and 65536 does
  // not.
  small.Init(1000, false, 100000000);
  small.NewRow(300, kSmallDict);
  EXPECT_EQ(small.RecordHit(Hit(300, 0, 0, 65535, 0), kSmallDict), HitResult::kRecorded);
  EXPECT_EQ(small.RecordHit(Hit(300, 0, 0, 65536, 0), kSmallDict), HitResult::kPageRefused);
}

TEST(Wordmap, AppendRowWritesCountAndEntries) {
  Wordmap wm;
  wm.Init(1000, false, 100);
  wm.NewRow(170, kSmallDict);
  wm.NewRow(171, kSmallDict);
  wm.RecordHit(Hit(170, 0, 0x80, 3, 0x0102), kSmallDict);
  wm.RecordHit(Hit(170, 1, 0x20, 9, 0x0304), kSmallDict);
  FILE* out = std::tmpfile();
  int64_t size = 0;
  EXPECT_EQ(wm.AppendRow(out, 171, 0, &size), -1);  // a row without hits
  EXPECT_EQ(wm.AppendRow(out, 172, 0, &size), -1);  // no row
  EXPECT_EQ(wm.AppendRow(out, 170, 0, &size), 0);
  EXPECT_EQ(size, 2 + 2 * 8);
  std::rewind(out);
  uint8_t bytes[18] = {};
  ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, out), sizeof bytes);
  std::fclose(out);
  // Little-endian: a two-byte count, then for each entry the score, the flags, two bytes of page
  // and four of position. Weight 1 gives the score 7.
  const uint8_t expect[] = {2, 0, 6, 0x80, 3, 0, 0x02, 0x01, 0, 0, 7, 0x20, 9, 0, 0x04, 0x03, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 18), std::vector<uint8_t>(expect, expect + 18));
}

// One simulated run: which word is met where, the same for every pass.
struct SimRun {
  static constexpr int kPages = 23;
  static constexpr int kWords = 60;
  static constexpr int kFirstWord = 166;

  // Word w is added (gets its ID) on page FirstPage(w).
  static int FirstPage(int w) { return w * kPages / kWords; }
  // Words 4, 15, 26, 37, 48 and 59 get no row, so their hits are dropped in every pass.
  static bool Unindexed(int w) { return w % 11 == 4; }
  static bool Synonym(int w) { return w == 7; }  // of word 6
  // Hits of word w on page p: dense for a few words, sparse for most.
  static int HitsOn(int w, int p) {
    if (p < FirstPage(w)) return 0;
    // Every fifth word has 1 to 3 hits on each page from its first one on.
    if (w % 5 == 0) return 1 + (w + p) % 3;
    return ((w * 7 + p * 13) % 9 == 0) ? 1 + p % 2 : 0;
  }

  // Runs the pages; flushFolder empty means a single pass.
  static void Run(Wordmap& wm, const std::string& flushFolder, int interval) {
    // Far fewer slots than IDs, so the array has to grow during the run.
    wm.Init(64, true, 1000);
    wm.SetFlushInterval(interval);
    wm.InitSynonymTable(kFirstWord + kWords);
    int32_t nextId = kFirstWord;
    uint64_t position = 0;
    // FirstPage never falls as w rises, so words get their IDs in order and nextId is one past the
    // newest. Word 6 comes before word 7 for the same reason, so the base has its row when the
    // synonym is set.
    for (int p = 0; p < kPages; ++p) {
      for (int w = 0; w < kWords; ++w) {
        const int32_t id = kFirstWord + w;
        if (FirstPage(w) == p) {
          ++nextId;
          if (Synonym(w)) {
            wm.SetSynonym(id, id - 1);
          } else if (!Unindexed(w)) {
            // Odd words start with one-entry rows, which grow and stay
            // mostly full, so flushes keep them; the others are freed.
            wm.NewRow(id, w % 2 ? 200000 : nextId);
          }
        }
        for (int h = 0; h < HitsOn(w, p); ++h) {
          // Positions start at 4, because 0 would read as not yet set.
          position += 4;
          wm.RecordHit(Hit(id, (w + h) % 4 - 1, ContextFlag((w + h + p) % 8), static_cast<uint32_t>(p), position),
                       nextId);
        }
      }
      const int64_t pageCount = p + 1;
      // Calls Flush after every page from the first interval on; Flush itself decides at which of
      // them to write.
      if (!flushFolder.empty() && pageCount > interval - 1) wm.Flush(flushFolder, false, pageCount, nextId);
    }
  }
};

TEST(Wordmap, FlushAndMergeEqualASinglePass) {
  TempFolder folder;
  const int32_t nextId = SimRun::kFirstWord + SimRun::kWords;

  Wordmap single;
  SimRun::Run(single, "", 5);
  const std::string singlePath = folder.path() + "/single.vdat";
  FILE* out = std::fopen(singlePath.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::vector<int64_t> singleOffsets(static_cast<size_t>(nextId), -1);
  int64_t size = 0;
  for (int32_t id = SimRun::kFirstWord; id < nextId; ++id) {
    if (single.IsSynonym(id)) continue;  // the dictionary writer gives it its base's offset
    singleOffsets[static_cast<size_t>(id)] = single.AppendRow(out, id, 0, &size);
  }
  std::fclose(out);

  Wordmap flushed;
  SimRun::Run(flushed, folder.path(), 5);
  EXPECT_TRUE(flushed.Flushed());
  EXPECT_EQ(flushed.FlushCount(), 4);  // after pages 5, 10, 15 and 20
  // Pages 21 to 23 end before the next interval, so the flush must be forced to get them into a
  // fifth part file.
  ASSERT_TRUE(flushed.Flush(folder.path(), true, SimRun::kPages, nextId));
  EXPECT_TRUE(std::filesystem::exists(Wordmap::PartFilePath(folder.path(), 5)));
  flushed.Free();  // the write-out frees the rows before it merges
  ASSERT_TRUE(flushed.Merge(folder.path(), SimRun::kPages, nextId));

  const std::vector<uint8_t> singleBytes = ReadFile(singlePath);
  ASSERT_GT(singleBytes.size(), 100u);
  EXPECT_EQ(ReadFile(folder.path() + "/vesk_wordmap.tmp"), singleBytes);
  for (int32_t id = SimRun::kFirstWord; id < nextId; ++id) {
    EXPECT_EQ(flushed.MergedOffset(id), singleOffsets[static_cast<size_t>(id)]) << id;
  }
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(std::filesystem::exists(Wordmap::PartFilePath(folder.path(), n)));
}

TEST(Wordmap, FlushActsOnlyOnItsPageCounts) {
  TempFolder folder;
  Wordmap wm;
  wm.Init(1000, true, 1000);
  wm.SetFlushInterval(3);
  wm.NewRow(166, kSmallDict);
  wm.RecordHit(Hit(166, 0, 0, 0, 0), kSmallDict);
  // Page 4 is not the next multiple of 3: nothing is written, the answer is still true and
  // Flushed() is set.
  EXPECT_TRUE(wm.Flush(folder.path(), false, 4, 167));
  EXPECT_TRUE(wm.Flushed());
  EXPECT_EQ(wm.FlushCount(), 0);
  EXPECT_TRUE(wm.Flush(folder.path(), false, 3, 167));
  EXPECT_EQ(wm.FlushCount(), 1);
  // A full row is emptied and kept; one that then takes no hit until the
  // next flush is freed and marked, and the next hit makes a new row.
  ASSERT_FALSE(wm[166].IsFlushed());
  EXPECT_EQ(wm.GetRow(166, 0)->count, 0u);
  // The second flush is due at (1 + 1) x 3 = 6. The row now holds 0 of 1 entries, below the 0.3
  // needed to keep it.
  EXPECT_TRUE(wm.Flush(folder.path(), false, 6, 167));
  EXPECT_EQ(wm.FlushCount(), 2);
  EXPECT_TRUE(wm[166].IsFlushed());
  EXPECT_EQ(wm.RecordHit(Hit(166, 0, 0, 7, 0), kSmallDict), HitResult::kRecorded);
  EXPECT_EQ(wm.GetRow(166, 0)->count, 1u);

  // A part file that cannot be created keeps the rows.
  EXPECT_FALSE(wm.Flush(folder.path() + "/missing", true, 5, 167));
  // The count stays at 2, so the next part written will again be number 3.
  EXPECT_EQ(wm.FlushCount(), 2);
  EXPECT_EQ(wm.GetRow(166, 0)->count, 1u);
}

TEST(Wordmap, MergeFailsOnAMissingPartFile) {
  TempFolder folder;
  Wordmap wm;
  wm.Init(1000, true, 1000);
  wm.NewRow(166, kSmallDict);
  wm.RecordHit(Hit(166, 0, 0, 0, 0), kSmallDict);
  ASSERT_TRUE(wm.Flush(folder.path(), true, 1, 167));
  std::filesystem::remove(Wordmap::PartFilePath(folder.path(), 1));
  // The flush count still says one part, so Merge tries to open it and gives up before it creates
  // the merged file.
  EXPECT_FALSE(wm.Merge(folder.path(), 1, 167));
}

TEST(Wordmap, MergeRefusesAPartRowLongerThanThePages) {
  TempFolder folder;
  Wordmap wm;
  wm.Init(1000, true, 1000);
  wm.NewRow(166, kSmallDict);
  for (uint32_t p = 0; p < 3; ++p) wm.RecordHit(Hit(166, 0, 0, p, 0), kSmallDict);
  // The three entries take 30 bytes, while a merge told of 2 pages has buffers of 2 x 10 + 4 = 24.
  ASSERT_TRUE(wm.Flush(folder.path(), true, 3, 167));
  // Claiming fewer pages than the part file holds must not overrun a buffer.
  EXPECT_FALSE(wm.Merge(folder.path(), 2, 167));
}

TEST(Wordmap, MergeStopsAtThe32BitAddressSpaceLimit) {
  TempFolder folder;
  Wordmap wm;
  wm.Init(1000, true, 1000);
  for (int32_t id = 166; id < 169; ++id) {
    wm.NewRow(id, kSmallDict);
    wm.RecordHit(Hit(id, 0, 0, 0, 0), kSmallDict);
  }
  ASSERT_TRUE(wm.Flush(folder.path(), true, 1, 169));
  // 0 + 9 and 14 + 9 stay below 24, but 28 + 9 does not, so the third row is left out and keeps
  // offset -1.
  g_pageRecords.addressSpaceLimit = 14 + 9 + 1;  // room for two 14-byte rows
  EXPECT_TRUE(wm.Merge(folder.path(), 1, 169));
  // This is a global: left set, it would cut off merges in later tests.
  g_pageRecords.addressSpaceLimit = 0;
  EXPECT_EQ(wm.MergedOffset(166), 0);
  EXPECT_EQ(wm.MergedOffset(167), 14);
  EXPECT_EQ(wm.MergedOffset(168), -1);
  EXPECT_EQ(std::filesystem::file_size(folder.path() + "/vesk_wordmap.tmp"), 28u);
}

}  // namespace
