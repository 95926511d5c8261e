/*
 * Checks the engine's shared-memory link by driving its functions and then reading the raw mapped
 * bytes at offsets written out as numbers, so a wrong offset constant shows up as a failure. A
 * fixture makes the status block and the log buffer anew for each of its tests and takes them down
 * afterwards; the tests take lock word 0 before they call a status-block accessor. Further tests
 * look the segments up by key to see whether they exist, and one runs a Python front-end double as
 * a second process and compares its printed report. The last two tests need no segments: one
 * covers the key files, the other runs the logger over an ordinary vector.
 */
#include "engine/core/shared_memory.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/threads.h"
#include "tests/lib/temp_folder.h"

namespace {

// Puts the value together byte by byte, so it also works at odd addresses: a log record can start
// at any offset, such as 21. The top byte is cast before its shift because a byte of 0x80 or more
// would not fit a signed int.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Reads up to the first zero byte, so the field must be terminated and the status block mapped.
std::string FieldText(size_t offset) {
  return std::string(reinterpret_cast<const char*>(SharedStatusBlock() + offset));
}

// A program folder of its own (so its key files have their own inodes) with
// the status block and the log buffer created in it.
class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ftok needs a file that exists, and CreateIpcKeyFiles creates just the two dot-files, so the
    // program file is made here first.
    std::string program = folder_.File(kProgramFileName);
    int fd = open(program.c_str(), O_WRONLY | O_CREAT, 0700);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(CreateIpcKeyFiles(folder_.path().c_str()));
    // ftok uses only the low eight bits of the id and wants them non-zero; the sum stays within 1
    // to 250. Process 1234 gives 234 + 1 = 235.
    id_ = 1 + static_cast<int32_t>(getpid() % 250);
    CreateSharedStatus(id_);
    CreateSharedLogBuffer(id_, kLogBufferSize);
  }

  // System V segments outlive the process that made them, so whatever a test leaves is removed
  // here. The answers go unchecked because a test may have removed some of them already.
  void TearDown() override {
    RemoveSharedPageData();
    RemoveSharedStatus();
    RemoveSharedLogBuffer();
  }

  // Size 0 without IPC_CREAT only looks the key up: the result is negative when no segment has it,
  // which the tests use as proof of removal.
  int ShmIdOf(const char* keyPath) { return shmget(ftok(keyPath, id_), 0, 0); }

  TempFolder folder_{"vesk_shm_"};
  int32_t id_ = 0;
};

TEST_F(SharedMemoryTest, SegmentsAreZeroFilledOwnerOnlyAndOfTheirSizes) {
  struct shmid_ds info;
  ASSERT_EQ(shmctl(ShmIdOf(StatusKeyPath()), IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, kStatusBlockSize);
  // The mask drops the status flags that Linux keeps in the same mode field.
  EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
  ASSERT_EQ(shmctl(ShmIdOf(LogBufferKeyPath()), IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, kLogBufferSize);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0600u);
  for (size_t i = 0; i < kStatusBlockSize; ++i) ASSERT_EQ(SharedStatusBlock()[i], 0) << i;
}

TEST_F(SharedMemoryTest, LockWordsAreTakenOnceAndReleasedOnlyByTheirHolder) {
  unsigned char* block = SharedStatusBlock();
  ASSERT_TRUE(TryLockStatusBlock());
  EXPECT_EQ(Le32(block + 0), 1u);
  // The lock does not nest: a second attempt fails even though the engine itself is the holder.
  EXPECT_FALSE(TryLockStatusBlock());
  EXPECT_TRUE(HoldsStatusBlock());
  UnlockStatusBlock();
  EXPECT_EQ(Le32(block + 0), 0u);
  EXPECT_FALSE(HoldsStatusBlock());

  // The front end holds word 0: the engine neither takes nor clears it.
  block[0] = 1;
  EXPECT_FALSE(TryLockStatusBlock());
  UnlockStatusBlock();
  EXPECT_EQ(block[0], 1);
  // The word reads 1 here, just as it would if the engine had taken it, so the refusal must come
  // from the engine's own record of what it holds.
  EXPECT_FALSE(PublishStatistics(g_runStats));
  block[0] = 0;

  // Word 1 is independent of word 0.
  LockLogBuffer();
  EXPECT_EQ(Le32(block + 4), 1u);
  EXPECT_TRUE(TryLockStatusBlock());
  UnlockStatusBlock();
  UnlockLogBuffer();
  EXPECT_EQ(Le32(block + 4), 0u);
}

TEST_F(SharedMemoryTest, BlockingTakeWaitsForTheOtherHolder) {
  // The waiter exchanges this word from another thread, so the test has to reach it atomically as
  // well.
  std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(SharedStatusBlock()));
  word.store(1);
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    LockStatusBlock();
    taken = true;
  });
  // Long enough for several of the 10 ms polls to find the word still taken.
  SleepMs(50);
  EXPECT_FALSE(taken.load());
  word.store(0);
  waiter.join();
  EXPECT_TRUE(taken.load());
  // This 1 comes from the waiter's exchange, since the test's own value was cleared just before
  // the join.
  EXPECT_EQ(word.load(), 1u);
  // The waiter took the lock and this thread releases it: the holding record belongs to the engine
  // as a whole, not to a thread.
  UnlockStatusBlock();
  EXPECT_EQ(word.load(), 0u);
}

TEST_F(SharedMemoryTest, WordsAndTextGoToTheirOffsets) {
  ASSERT_TRUE(TryLockStatusBlock());
  unsigned char* block = SharedStatusBlock();
  WriteStatusCommand(5);
  EXPECT_EQ(Le32(block + 16), 5u);
  EXPECT_EQ(TakeStatusCommand(), 5u);
  EXPECT_EQ(Le32(block + 16), 0u);
  SetStatusState(16);
  EXPECT_EQ(Le32(block + 36), 16u);
  BumpHeartbeat();
  BumpHeartbeat();
  EXPECT_EQ(Le32(block + 12), 2u);
  // Plays the front end writing its options. One byte is enough because the words are
  // little-endian and the block began zero-filled.
  block[20] = 1;
  block[24] = 7;
  EXPECT_EQ(StatusStartOption(1), 1u);
  EXPECT_EQ(StatusStartOption(2), 7u);
  SetStatusPageList(12, 3456);
  EXPECT_EQ(Le32(block + 28), 12u);
  EXPECT_EQ(Le32(block + 32), 3456u);

  // 3,000 characters are cut to 2,083, which with the zero byte fill the 2,084-byte field.
  std::string longText(3000, 'x');
  SetStatusText(longText.c_str());
  EXPECT_EQ(FieldText(48), std::string(2083, 'x'));
  // A short text after a long one must read back without the old tail, so its own zero byte has to
  // be written too.
  SetStatusText("/a/b.html");
  EXPECT_EQ(FieldText(48), "/a/b.html");
  // The last byte of the field, 2131, lies directly before the thread count at 2132.
  EXPECT_EQ(block[48 + 2083], 0);
  UnlockStatusBlock();
}

TEST_F(SharedMemoryTest, TenLongThreadUrlsFillTheUrlAreaExactly) {
  ASSERT_TRUE(TryLockStatusBlock());
  unsigned char* block = SharedStatusBlock();
  SetStatusThreadCount(10);
  size_t offset = 0;
  for (int i = 0; i < 10; ++i) {
    std::string url(2083, static_cast<char>('a' + i));
    // Each call's answer is the next call's start. A URL takes 2,083 + 1 = 2,084 bytes, so the
    // second begins at 2256 + 2084 and ten of them take 20,840.
    offset = SetStatusThreadUrl(offset, url.c_str());
    SetStatusThreadEntry(i, 100 + i, 200 + i, 2);
  }
  EXPECT_EQ(offset, kStatusThreadUrlsSize);
  // The area's last byte is at 23095, and the statistics begin at 23096.
  EXPECT_EQ(block[2256 + 20840 - 1], 0);
  EXPECT_EQ(block[2256 + 2083], 0);
  EXPECT_EQ(block[2256 + 2084], 'b');
  EXPECT_EQ(Le32(block + 2132), 10u);
  EXPECT_EQ(Le32(block + 2136 + 4 * 9), 109u);
  EXPECT_EQ(Le32(block + 2176 + 4 * 9), 209u);
  EXPECT_EQ(Le32(block + 2216 + 4 * 9), 2u);
  // A full area takes nothing more; the statistics behind it stay untouched.
  EXPECT_EQ(SetStatusThreadUrl(offset, "http://more"), offset);
  EXPECT_EQ(block[kStatusStatistics], 0);
  UnlockStatusBlock();
}

TEST_F(SharedMemoryTest, StatisticsBeforeAnyRunShowNoStartAndZeroAverages) {
  RunStatistics stats;
  ASSERT_TRUE(TryLockStatusBlock());
  ASSERT_TRUE(PublishStatisticsAt(stats, 1000));
  EXPECT_EQ(FieldText(23662), "N/A");
  EXPECT_EQ(FieldText(23694), "00:00:00");
  EXPECT_EQ(FieldText(23626), "0");
  EXPECT_EQ(FieldText(23878), "0");
  EXPECT_EQ(FieldText(23770), "0");

  stats.startTime = 1000;
  stats.uniqueWords = 50;
  stats.dictionaryWordsAtSetup = 166;
  stats.wordsAdded = 0x100000000ull + 34;  // published as its low 32 bits
  // 27 hours and 62 seconds give 27:01:02, so the hours run on past 24 instead of starting a new
  // day.
  ASSERT_TRUE(PublishStatisticsAt(stats, 1000 + 3600 * 27 + 62));
  EXPECT_EQ(FieldText(23694), "27:01:02");
  // There are 50 unique words but no indexed files, so the average stays 0 and nothing is divided
  // by zero.
  EXPECT_EQ(FieldText(23626), "0");
  EXPECT_EQ(FieldText(23854), "34");
  // The total is the 34 words left after the cut to 32 bits plus the 166 dictionary words.
  EXPECT_EQ(FieldText(23866), "200");
  UnlockStatusBlock();
}

// The engine publishes distinct values in every field; the front-end double,
// whose offsets come from the protocol tables, reads them back.
TEST_F(SharedMemoryTest, FrontEndDoubleReadsEveryPublishedField) {
  // Two fields that changed places would show, because their values differ. Some also test the
  // width or sign: the byte count and the virtual peak exceed 32 bits, the last extension count
  // exceeds a signed int, and the recommended links are negative.
  RunStatistics stats;
  stats.filesIndexed = 7;
  stats.errors = 2;
  stats.warnings = 3;
  stats.brokenLinks = 4;
  stats.urlsVisited = 5;
  stats.urlsInQueue = 6;
  stats.bytesScanned = 5000000000ull;
  for (int i = 0; i < kStatExtensionSlots; ++i) stats.extensionCounts[i] = 1000u + i;
  stats.extensionCounts[99] = 0xFFFFFFF0u;
  stats.filesNoExtension = 8;
  stats.emailsIndexed = 9;
  stats.uniqueWords = 75;
  stats.startPointsIndexed = 10;
  stats.startPointsTotal = 11;
  time_t start = 1700000000;
  stats.startTime = start;
  stats.peakPhysicalMB = 12;
  stats.peakVirtualMB = 9000000000ll;
  stats.pagesProcessed = 13;
  stats.variantWords = 14;
  stats.variantWarnings = 15;
  stats.filesSkipped = 16;
  stats.filesFiltered = 17;
  stats.filesDownloaded = 18;
  stats.wordsAdded = 1234;
  stats.dictionaryWordsAtSetup = 200;
  stats.startPointPages = 19;
  stats.pageWords = 20;
  stats.spellingEntries = 21;
  stats.configuredExtensions = 22;
  stats.recommendedLinks = -23;
  stats.skipReason = 24;

  ASSERT_TRUE(TryLockStatusBlock());
  // 3,723 seconds are 3600 + 2 * 60 + 3, reported as 01:02:03.
  ASSERT_TRUE(PublishStatisticsAt(stats, start + 3723));
  SetStatusState(16);
  BumpHeartbeat();
  SetStatusThreadCount(2);
  SetStatusThreadEntry(0, 11, 22, 3);
  SetStatusThreadEntry(1, 33, 44, 7);
  // The inner call runs first and answers 12, the 11 characters of the first URL plus its zero
  // byte, which is where the outer call writes the second.
  SetStatusThreadUrl(SetStatusThreadUrl(0, "http://one/"), "http://two/x");
  SetStatusText("C:/site/page.html");
  // Word 0 has to be free before the next step, because CreateSharedPageData takes it itself.
  UnlockStatusBlock();
  // The second page has an empty title and an empty description, so three zero bytes follow its
  // URL. The literal's own ending zero is counted as well, which makes 38 bytes.
  const char pages[] = "http://a/\0Title A\0Desc A\0http://b/\0\0\0";
  ASSERT_TRUE(CreateSharedPageData(id_, sizeof pages));
  memcpy(SharedPageData(), pages, sizeof pages);
  ASSERT_TRUE(TryLockStatusBlock());
  SetStatusPageList(2, sizeof pages);
  UnlockStatusBlock();
  int32_t offset = 0;
  // The record takes 16 header bytes and 12 text bytes, so the second one starts at 28, as the
  // expected log lines show.
  WriteSharedLogRecord(SharedLogBuffer(), kLogBufferUsable, &offset, "first record", 2, 1234567);
  WriteSharedLogRecord(SharedLogBuffer(), kLogBufferUsable, &offset, "second", 12, 1234568);

  char startText[32];
  // ctime_r gives local time, so the expected text follows the time zone of the machine running
  // the test.
  ctime_r(&start, startText);
  startText[strcspn(startText, "\n")] = '\0';  // the lines form drops the line feed

  // The double gets the same folder and id, from which it can form the same keys and find the
  // segments from a separate process.
  std::string command = std::string("python3 ") + VESK_SOURCE_DIR +
                        "/tests/lib/vesk_frontend.py dump --lines --folder '" + folder_.path() + "' --id " +
                        std::to_string(id_);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  // The pipe has been read to its end by now; a status of 0 means that the script ran and exited
  // without an error.
  ASSERT_EQ(pclose(pipe), 0) << out;

  // The first 99 counts carry a comma each and the last has none.
  std::string ext;
  for (int i = 0; i < 99; ++i) ext += std::to_string(1000 + i) + ",";
  ext += std::to_string(0xFFFFFFF0u);
  // Three lines are computed by the publisher: 75 unique words over 7 indexed files give 10, 1234
  // added plus 200 dictionary words give 1434, and 1434 over 7 gives 204. Fractions are dropped.
  std::string expected =
      "files_indexed=7\n"
      "errors=2\n"
      "warnings=3\n"
      "broken_links=4\n"
      "urls_visited=5\n"
      "urls_in_queue=6\n"
      "bytes_scanned=5000000000\n"
      "extension_counts=" +
      ext +
      "\n"
      "files_no_extension=8\n"
      "emails_indexed=9\n"
      "unique_words=75\n"
      "avg_unique_words=10\n"
      "start_points_indexed=10\n"
      "start_points_total=11\n"
      "start_time=" +
      std::string(startText) +
      "\n"
      "elapsed_time=01:02:03\n"
      "peak_physical_mb=12\n"
      "peak_virtual_mb=9000000000\n"
      "reserved=0\n"
      "pages_processed=13\n"
      "variant_words=14\n"
      "variant_warnings=15\n"
      "files_skipped=16\n"
      "files_filtered=17\n"
      "files_downloaded=18\n"
      "words_added=1234\n"
      "total_words=1434\n"
      "avg_words=204\n"
      "dictionary_words=200\n"
      "start_point_pages=19\n"
      "page_words=20\n"
      "spelling_entries=21\n"
      "configured_extensions=22\n"
      "recommended_links=-23\n"
      "skip_reason=24\n"
      "lock_status=1\n"  // the double reads the block while it holds word 0
      "lock_log=0\n"
      "heartbeat=1\n"
      "command=0\n"
      "start_option_1=0\n"
      "start_option_2=0\n"
      "page_count=2\n"
      "page_data_size=" +
      std::to_string(sizeof pages) +
      "\n"
      "state=16\n"
      "text=C:/site/page.html\n"
      "thread_count=2\n"
      "thread0=11,22,3,http://one/\n"
      "thread1=33,44,7,http://two/x\n"
      "log=0|2|1234567|first record\n"
      "log=28|12|1234568|second\n"
      "page=http://a/|Title A|Desc A\n"
      "page=http://b/||\n";
  // Comparing the whole report also catches a line that is missing, extra or out of order.
  EXPECT_EQ(out, expected);
  // The double emptied the log buffer and released both lock words.
  EXPECT_EQ(Le32(SharedLogBuffer()), 0u);
  EXPECT_EQ(Le32(SharedStatusBlock()), 0u);
  EXPECT_EQ(Le32(SharedStatusBlock() + 4), 0u);
  EXPECT_TRUE(RemoveSharedPageData());
  EXPECT_LT(ShmIdOf(PageDataKeyPath()), 0);
}

// One write near the end of the buffer: where the writer stands, how long the text is, and what
// must be found afterwards.
struct LogCase {
  const char* name;
  int32_t offsetBefore;
  size_t textLength;
  int32_t offsetAfter;  // where the record ends
  bool terminator;      // a u32 0 follows it
};

// A record takes 16 bytes plus its text, and the terminator needs 4 more below 15,000. From
// 14,000, a text of 980 ends at 14,996 and leaves exactly those 4; 981 leaves 3, so none is
// written. 984 ends at 15,000, while 985 would end at 15,001 and so starts over at 0, ending at
// 1,001.
TEST_F(SharedMemoryTest, LogRecordsWrapAndTerminateAtTheUsableEnd) {
  const LogCase cases[] = {
      {"fits from the start", 0, 10, 26, true},
      {"ends at 14,996 keeps its terminator", 14000, 980, 14996, true},
      {"ends at 14,997 has no room for one", 14000, 981, 14997, false},
      {"ends exactly at the usable end", 14000, 984, 15000, false},
      {"one byte too long starts over", 14000, 985, 1001, true},
  };
  unsigned char* buffer = SharedLogBuffer();
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill must not be zero: a first word of 0 would mean an emptied buffer and send every
    // case back to offset 0. It also makes untouched bytes recognizable.
    memset(buffer, 0xEE, kLogBufferSize);
    int32_t offset = c.offsetBefore;
    std::string text(c.textLength, 'm');
    WriteSharedLogRecord(buffer, kLogBufferUsable, &offset, text.c_str(), 9, 42);
    EXPECT_EQ(offset, c.offsetAfter);
    // Worked back from the expected end, this also covers the case that starts over: 1,001 - 16 -
    // 985 = 0.
    size_t start = static_cast<size_t>(c.offsetAfter) - 16 - c.textLength;
    EXPECT_EQ(Le32(buffer + start), c.textLength);
    EXPECT_EQ(Le32(buffer + start + 4), 9u);
    EXPECT_EQ(Le32(buffer + start + 8), 42u);
    EXPECT_EQ(Le32(buffer + start + 12), 100u);
    if (c.terminator) {
      EXPECT_EQ(Le32(buffer + c.offsetAfter), 0u);
    } else if (c.offsetAfter < kLogBufferUsable) {
      // Too few bytes remain for a terminator, and the writer must not put part of one there.
      EXPECT_EQ(buffer[c.offsetAfter], 0xEE);
    }
    EXPECT_EQ(buffer[kLogBufferUsable], 0xEE);  // the last byte is never written
  }
}

TEST_F(SharedMemoryTest, LogWriterRestartsWhenTheReaderEmptiedTheBuffer) {
  unsigned char* buffer = SharedLogBuffer();
  int32_t offset = 0;
  WriteSharedLogRecord(buffer, kLogBufferUsable, &offset, "one", 2, 1);
  WriteSharedLogRecord(buffer, kLogBufferUsable, &offset, "two", 2, 1);
  // Two records of 16 + 3 bytes each.
  EXPECT_EQ(offset, 38);
  memset(buffer, 0, 4);  // what the reader does after reading
  WriteSharedLogRecord(buffer, kLogBufferUsable, &offset, "three", 2, 1);
  // The cleared first word sends the writer back to 0 although there was ample room at 38; 16 + 5
  // = 21.
  EXPECT_EQ(offset, 21);
  EXPECT_EQ(Le32(buffer), 5u);

  // A text longer than the whole buffer is cut to what an empty one holds.
  std::string huge(20000, 'h');
  WriteSharedLogRecord(buffer, kLogBufferUsable, &offset, huge.c_str(), 2, 1);
  // The cut text of 14,984 bytes cannot follow offset 21, so the record starts at 0 and fills the
  // usable bytes exactly.
  EXPECT_EQ(offset, kLogBufferUsable);
  EXPECT_EQ(Le32(buffer), static_cast<uint32_t>(kLogBufferUsable - 16));
}

TEST_F(SharedMemoryTest, OrphanCleanUpRemovesOnlyUnattachedSegmentsOfItsOwnShape) {
  // Leave the running segments: the attached ones must survive.
  EXPECT_FALSE(RemoveOrphanSegments(id_));
  EXPECT_GE(ShmIdOf(StatusKeyPath()), 0);
  EXPECT_GE(ShmIdOf(LogBufferKeyPath()), 0);

  // A stale page-data buffer (any size) goes.
  key_t pageKey = ftok(PageDataKeyPath(), id_);
  // shmget creates without attaching, so this segment has no users and counts as an orphan.
  ASSERT_GE(shmget(pageKey, 777, IPC_CREAT | IPC_EXCL | 0600), 0);
  // The answer is true for this one segment alone, as the other two are still attached.
  EXPECT_TRUE(RemoveOrphanSegments(id_));
  EXPECT_LT(ShmIdOf(PageDataKeyPath()), 0);

  // A log-buffer key segment of another size is some other program's.
  RemoveSharedLogBuffer();
  // The exclusive creations below need this key to be free, which is why the fixture's own log
  // buffer went first.
  key_t logKey = ftok(LogBufferKeyPath(), id_);
  int foreign = shmget(logKey, 4096, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(foreign, 0);
  EXPECT_FALSE(RemoveOrphanSegments(id_));
  EXPECT_GE(ShmIdOf(LogBufferKeyPath()), 0);
  // The test has to remove this one itself, or the next exclusive creation under the same key
  // would fail.
  shmctl(foreign, IPC_RMID, nullptr);

  // One of the engine's own size with nothing attached is stale.
  int stale = shmget(logKey, kLogBufferSize, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(stale, 0);
  EXPECT_TRUE(RemoveOrphanSegments(id_));
  EXPECT_LT(ShmIdOf(LogBufferKeyPath()), 0);
}

TEST_F(SharedMemoryTest, PageDataBufferIsMadeOnceUnderTheStatusLock) {
  key_t pageKey = ftok(PageDataKeyPath(), id_);
  ASSERT_TRUE(CreateSharedPageData(id_, 321));
  ASSERT_NE(SharedPageData(), nullptr);
  EXPECT_EQ(SharedPageDataSize(), 321u);
  EXPECT_EQ(Le32(SharedStatusBlock()), 0u);  // lock released
  // The refused second creation is logged as an error, which the run statistics count; hence the
  // comparison before and after.
  int errorsBefore = g_runStats.errors;
  EXPECT_FALSE(CreateSharedPageData(id_, 321));
  EXPECT_EQ(g_runStats.errors, errorsBefore + 1);
  // The refusal must release word 0 as well, or later takers would wait on it.
  EXPECT_EQ(Le32(SharedStatusBlock()), 0u);
  EXPECT_TRUE(RemoveSharedPageData());
  EXPECT_EQ(SharedPageData(), nullptr);
  EXPECT_LT(shmget(pageKey, 0, 0), 0);
}

TEST_F(SharedMemoryTest, RemovalDetachesAndMarksTheSegmentsForRemoval) {
  // Confirms that the segment exists first, so that the failed lookup below can only mean that it
  // was removed.
  int statusId = ShmIdOf(StatusKeyPath());
  ASSERT_GE(statusId, 0);
  EXPECT_TRUE(RemoveSharedStatus());
  EXPECT_TRUE(RemoveSharedLogBuffer());
  EXPECT_EQ(SharedStatusBlock(), nullptr);
  EXPECT_EQ(SharedLogBuffer(), nullptr);
  EXPECT_LT(ShmIdOf(StatusKeyPath()), 0);
  EXPECT_LT(ShmIdOf(LogBufferKeyPath()), 0);
  // Lock calls without a block neither crash nor claim success.
  EXPECT_FALSE(TryLockStatusBlock());
  // Both lock words lie in the status block, so the log lock has nothing to work on either and
  // must return at once instead of polling.
  LockLogBuffer();
  UnlockLogBuffer();
}

// Shutdown unmaps the block while other threads still log and publish: their
// lock attempts must find the block gone instead of touching unmapped memory.
TEST_F(SharedMemoryTest, RemovalWhileOtherThreadsTakeTheLockWordsIsSafe) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Threads 0 and 2 work on word 1, threads 1 and 3 on word 0. The index is captured by value
    // because the loop goes on changing it.
    threads.emplace_back([&, t] {
      while (!stop) {
        if (t % 2 == 0) {
          LockLogBuffer();
          UnlockLogBuffer();
        } else if (TryLockStatusBlock()) {
          SetStatusText("/site/page.html");
          UnlockStatusBlock();
        }
      }
    });
  }
  // Gives the threads time to be in the midst of taking and releasing when the block goes away.
  SleepMs(20);
  EXPECT_TRUE(RemoveSharedStatus());
  EXPECT_EQ(SharedStatusBlock(), nullptr);
  // The threads go on trying without a block for a while; one that touched the unmapped memory
  // would crash the test.
  SleepMs(20);
  stop = true;
  for (std::thread& thread : threads) thread.join();
}

TEST(IpcKeyFiles, NeverFollowASymlinkNorReplaceAnExistingFile) {
  const TempFolder keys("vesk_keys_");
  const std::string& folder = keys.path();
  std::string log = folder + "/.VeskLogBuffer";
  std::string page = folder + "/.VeskPageDataBuffer";

  ASSERT_TRUE(CreateIpcKeyFiles(folder.c_str()));
  EXPECT_EQ(std::string(StatusKeyPath()), folder + "/" + kProgramFileName);
  struct stat before, after;
  ASSERT_EQ(stat(log.c_str(), &before), 0);
  EXPECT_EQ(before.st_size, 0);
  // A second call accepts the files that exist, and the unchanged inode shows that the log key
  // file was kept.
  ASSERT_TRUE(CreateIpcKeyFiles(folder.c_str()));
  ASSERT_EQ(stat(log.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  unlink(log.c_str());
  // The target does not exist, so creating through the link would bring it into being; the last
  // check shows that it stays absent.
  std::string target = folder + "/target";
  ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
  EXPECT_FALSE(CreateIpcKeyFiles(folder.c_str()));
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

// The engine's logger fills the buffer through the same record writer: a
// front end that never empties it sees the oldest records overwritten.
TEST(SharedLogBuffer, LoggerRecordsEndAt14996ThenWrapToTheStart) {
  std::vector<unsigned char> buffer(kLogBufferSize, 0);
  buffer[kLogBufferUsable] = 0xEE;
  OutputLogger logger;
  logger.EnableFileLog(false);
  logger.AttachBuffer(buffer.data(), kLogBufferUsable, 0);
  std::string big(2000, 'b');
  for (int i = 0; i < 7; ++i) logger.Log(big.c_str(), kLogInfo);
  // Each record takes 16 + 2,000 bytes, which puts the writer at 14,112.
  EXPECT_EQ(logger.WriteOffset(), 7 * 2016);
  // 14996 - 14112 - 16 leaves 868 characters, chosen so that just the 4 bytes for the terminator
  // remain.
  std::string last(14996 - 7 * 2016 - 16, 'l');
  logger.Log(last.c_str(), kLogWarning);
  EXPECT_EQ(logger.WriteOffset(), 14996);
  EXPECT_EQ(Le32(&buffer[7 * 2016]), last.size());
  EXPECT_EQ(Le32(&buffer[7 * 2016 + 4]), static_cast<uint32_t>(kLogWarning));
  EXPECT_EQ(Le32(&buffer[14996]), 0u);

  logger.Log("wrapped", kLogError);
  // 23 more bytes do not fit after 14,996, so the record goes to the start and ends at 16 + 7.
  EXPECT_EQ(logger.WriteOffset(), 23);
  EXPECT_EQ(Le32(&buffer[0]), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&buffer[16]), 7), "wrapped");
  EXPECT_EQ(Le32(&buffer[23]), 0u);
  EXPECT_EQ(Le32(&buffer[2016]), 2000u);  // older records stay behind the terminator
  EXPECT_EQ(buffer[kLogBufferUsable], 0xEE);
  logger.AttachBuffer(nullptr, 0, 0);
}

}  // namespace
