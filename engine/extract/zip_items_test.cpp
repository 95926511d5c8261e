/*
 * Exercises the ZIP item layer on archives assembled byte by byte in memory, so a header can hold
 * values an ordinary packer would not write. Member objects describe stored entries, BuildZip
 * turns a list of them into a complete archive image, and the fixture writes that image to a
 * temporary folder and opens it. The tests then read descriptions by index or unpack members, and
 * compare names, attributes, times, sizes and result codes. The encrypted case instead runs the
 * zip command through the shell, so that tool must be installed.
 */
#include "engine/extract/zip_items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/lib/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// One stored member of a hand-made archive: every header field the layer
// reads is under the test's control.
struct Member {
  // The default external value holds a Unix mode in its upper 16 bits: a regular file, 0644. The
  // constructor is not explicit, so a braced pair such as {"f", "x"} converts to a Member.
  Member(std::string n, std::string d, uint16_t made = 0x0314, uint32_t ext = 0100644u << 16)
      : name(std::move(n)), data(std::move(d)), madeBy(made), external(ext) {}
  std::string name;
  std::string data;
  uint16_t madeBy;  // 0x03..: Unix, version 2.0
  uint32_t external;
  // Hours from bit 11, minutes from bit 5, seconds halved in the low five bits; 0 is midnight.
  uint16_t dosTime = 0;
  uint16_t dosDate = (30 << 9) | (2 << 5) | 15;  // 15 February 2010
  // Goes into the local header only; the central record never carries it.
  std::string localExtra;
  // 0xFFFF means no override: the local header then says 0 (stored), as the central record does.
  uint16_t localMethodOverride = 0xFFFF;
  // Written to the central record only; the local flag word stays 0.
  uint16_t flags = 0;
  bool zip64 = false;  // central sizes and offset only in a ZIP64 record
};

// ZIP numbers are little-endian, so the low byte goes first. Bits above the sixteenth are dropped.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Local entries and central records grow in two strings during one pass, because each record needs
// the offset of its local header. They are joined after the loop. Counts are cut to 16 bits and
// sizes to 32, so the image must stay small.
std::string BuildZip(const std::vector<Member>& members) {
  std::string out;
  std::string central;
  for (const Member& m : members) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()),
                                                     static_cast<uInt>(m.data.size())));
    // Taken before the signature is appended, so it points at the start of the local header.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, m.localMethodOverride == 0xFFFF ? 0 : m.localMethodOverride);
    Put16(out, m.dosTime);
    Put16(out, m.dosDate);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(m.data.size()));
    Put32(out, static_cast<uint32_t>(m.data.size()));
    Put16(out, static_cast<uint32_t>(m.name.size()));
    Put16(out, static_cast<uint32_t>(m.localExtra.size()));
    out += m.name + m.localExtra + m.data;

    std::string record;
    // The ZIP64 record has id 1 and a body of 24 bytes: uncompressed size, compressed size and
    // offset, eight bytes each. The format fixes this order.
    if (m.zip64) {
      Put16(record, 1);
      Put16(record, 24);
      for (uint64_t v : {uint64_t{m.data.size()}, uint64_t{m.data.size()}, uint64_t{offset}}) {
        Put32(record, static_cast<uint32_t>(v));
        Put32(record, static_cast<uint32_t>(v >> 32));
      }
    }
    // All ones in a 32-bit field tells the reader to take the value from the ZIP64 record.
    const uint32_t size = m.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(m.data.size());
    Put32(central, 0x02014b50);
    Put16(central, m.madeBy);
    Put16(central, 20);
    Put16(central, m.flags);
    Put16(central, 0);
    Put16(central, m.dosTime);
    Put16(central, m.dosDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(m.name.size()));
    Put16(central, static_cast<uint32_t>(record.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, m.external);
    Put32(central, m.zip64 ? 0xFFFFFFFFu : offset);
    central += m.name + record;
  }
  const uint32_t centralAt = static_cast<uint32_t>(out.size());
  out += central;
  // The end record: two disk numbers, the member count for this disk and in total, the size and
  // offset of the central directory, and an empty comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, static_cast<uint32_t>(members.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, centralAt);
  Put16(out, 0);
  return out;
}

// Builds a "UT" extra record: id, length, a flag byte, then the times. Flag bit 0 announces a
// modification time, bit 1 an access time, in that order. Flags 3 with two times gives a length of
// 1 + 8 = 9. declaredExtra raises only the stated length, not the data.
std::string Timestamp(uint8_t flags, const std::vector<int32_t>& times, int declaredExtra = 0) {
  std::string data(1, static_cast<char>(flags));
  for (int32_t t : times) Put32(data, static_cast<uint32_t>(t));
  std::string record = "UT";
  Put16(record, static_cast<uint32_t>(data.size() + declaredExtra));
  return record + data;
}

class ZipItems : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) { return temp_.Write(name, bytes); }

  // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. After a
  // failed opening the tests get kZipArguments from the null handle.
  ZipHandle Open(const std::vector<Member>& members) {
    ZipHandle zip = OpenZipFile(Write("t.zip", BuildZip(members)).c_str(), "");
    EXPECT_TRUE(zip);
    return zip;
  }

  // Must stay declared before folder_, which is initialised from its path.
  TempFolder temp_{"vesk_zip_items_"};
  const fs::path folder_{temp_.path()};
};

// Backslashes count as separators, and prefixes are removed in turn: "//C:/z.txt" loses its
// slashes, the drive and the slash after it.
TEST_F(ZipItems, NamesAreCleanedOfDrivesRootsAndUpwardSteps) {
  const struct {
    const char* stored;
    const char* cleaned;
  } cases[] = {
      {"C:\\a.txt", "a.txt"},   {"/a.txt", "a.txt"},           {"x/../a.txt", "a.txt"}, {"x/../../a.txt", "../a.txt"},
      {"../a.txt", "../a.txt"}, {"x\\..\\y/a.txt", "y/a.txt"}, {"//C:/z.txt", "z.txt"},
  };
  std::vector<Member> members;
  for (const auto& c : cases) members.push_back({c.stored, "x"});
  ZipHandle zip = Open(members);
  for (size_t i = 0; i < std::size(cases); ++i) {
    ZipItemInfo info;
    ASSERT_EQ(GetZipItem(zip.get(), static_cast<int32_t>(i), &info), kZipOk);
    EXPECT_STREQ(info.name, cases[i].cleaned) << cases[i].stored;
    EXPECT_EQ(info.index, static_cast<int32_t>(i));
  }
}

// The upper byte of madeBy selects how external is read. For Unix, 0444 lacks the write bits and
// becomes read-only; for DOS, 0x21 is 1 + 32 and 0x16 is 2 + 4 + 16.
TEST_F(ZipItems, AttributesFollowTheSystemThatMadeTheArchive) {
  const struct {
    uint16_t madeBy;
    uint32_t external;
    uint64_t attributes;
  } cases[] = {
      {0x0314, 040755u << 16, kZipFolder | kZipArchiveBit},
      {0x0314, 0100444u << 16, kZipReadOnly | kZipArchiveBit},
      {0x0314, 0100644u << 16, kZipArchiveBit},
      {0x0014, 0x21, kZipReadOnly | kZipArchiveBit},         // MS-DOS
      {0x0B14, 0x16, kZipHidden | kZipSystem | kZipFolder},  // NTFS
  };
  std::vector<Member> members;
  for (const auto& c : cases) members.push_back({"f", "x", c.madeBy, c.external});
  ZipHandle zip = Open(members);
  for (size_t i = 0; i < std::size(cases); ++i) {
    ZipItemInfo info;
    ASSERT_EQ(GetZipItem(zip.get(), static_cast<int32_t>(i), &info), kZipOk);
    EXPECT_EQ(info.attributes, cases[i].attributes) << i;
  }
}

TEST_F(ZipItems, TimesFromTheDosDateAndTheExtendedTimestamp) {
  Member dos{"dos.txt", "x"};
  dos.dosTime = (12 << 11) | (30 << 5) | 5;  // 12:30:10
  Member stamped{"ut.txt", "x"};
  // An unknown record comes first, so the reader must step over it to reach "UT". The explicit
  // length 6 keeps the embedded zero byte, and the literal is split because "\x00ab" would read as
  // one escape.
  stamped.localExtra = std::string(
                           "zz\x02\x00"
                           "ab",
                           6) +
                       Timestamp(3, {1300000000, 1300000500});
  Member overrun{"overrun.txt", "x"};
  // The stated length is 5 + 8 = 13 with only 5 bytes present, so the record must be ignored.
  overrun.localExtra = Timestamp(1, {1300000000}, 8);  // claims 8 bytes it does not have
  ZipHandle zip = Open({dos, stamped, overrun});

  ZipItemInfo info;
  ASSERT_EQ(GetZipItem(zip.get(), 0, &info), kZipOk);
  const time_t t = static_cast<time_t>(info.modificationTime);
  std::tm local{};
  // DOS times are local, so comparing broken-down fields keeps the test independent of the time
  // zone.
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_year, 110);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_sec, 10);
  // The other two members have the same date and a DOS time of 0, so this is the value expected of
  // them without a usable timestamp.
  const int64_t dosTime = info.creationTime - (12 * 3600 + 30 * 60 + 10);  // midnight of the same day
  EXPECT_EQ(info.accessTime, info.modificationTime);

  ASSERT_EQ(GetZipItem(zip.get(), 1, &info), kZipOk);
  EXPECT_EQ(info.modificationTime, 1300000000);
  EXPECT_EQ(info.accessTime, 1300000500);
  // Flags 3 bring no creation time, so the DOS time remains.
  EXPECT_EQ(info.creationTime, dosTime);

  ASSERT_EQ(GetZipItem(zip.get(), 2, &info), kZipOk);
  EXPECT_EQ(info.modificationTime, dosTime);
}

TEST_F(ZipItems, CountsIndexesAndTheCache) {
  std::vector<Member> members;
  // Member i holds i + 1 bytes, so name and size both reveal a wrong member.
  for (int i = 0; i < 12; ++i) members.push_back({"m" + std::to_string(i) + ".txt", std::string(i + 1, 'a')});
  ZipHandle zip = Open(members);
  ZipItemInfo info;
  ASSERT_EQ(GetZipItem(zip.get(), -1, &info), kZipOk);
  EXPECT_EQ(info.index, 12);
  EXPECT_STREQ(info.name, "");
  for (int32_t bad : {12, -2, 1000}) EXPECT_EQ(GetZipItem(zip.get(), bad, &info), kZipArguments) << bad;
  EXPECT_EQ(LastZipResult(), kZipArguments);
  EXPECT_EQ(GetZipItem(nullptr, 0, &info), kZipArguments);
  // Forward, back to the start, and the same index twice.
  for (int32_t i : {7, 2, 2, 11, 0}) {
    ASSERT_EQ(GetZipItem(zip.get(), i, &info), kZipOk);
    EXPECT_EQ(info.name, "m" + std::to_string(i) + ".txt");
    EXPECT_EQ(info.uncompressedSize, i + 1);
  }
}

TEST_F(ZipItems, UnzipsIntoANewFileWithTheMemberTimes) {
  Member m{"doc.txt", "member text"};
  m.localExtra = Timestamp(3, {1300000000, 1300000500});
  ZipHandle zip = Open({m, {"second.txt", "two"}});
  const std::string target = (folder_ / "made" / "deeper" / "out.bin").string();
  ASSERT_EQ(UnzipItemToFile(zip.get(), 0, target.c_str()), kZipOk);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1300000000);
  EXPECT_EQ(st.st_atime, 1300000500);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "member text");
  // An existing name (or a link planted in its place) is never written through.
  EXPECT_EQ(UnzipItemToFile(zip.get(), 1, target.c_str()), kZipNoFile);
  const std::string link = (folder_ / "link").string();
  // The link's target does not exist, so an opening that followed the link would create it.
  ASSERT_EQ(symlink((folder_ / "victim").c_str(), link.c_str()), 0);
  EXPECT_EQ(UnzipItemToFile(zip.get(), 1, link.c_str()), kZipNoFile);
  EXPECT_FALSE(fs::exists(folder_ / "victim"));
  // A relative name lands under the folder that was current at opening.
  const fs::path before = fs::current_path();
  fs::current_path(folder_);
  ZipHandle again = OpenZipFile("t.zip", nullptr);
  // Restored before unpacking, so the file can land in folder_ only if the root was kept from the
  // opening. It also precedes the ASSERT, which would otherwise leave the process in the temporary
  // folder.
  fs::current_path(before);
  ASSERT_TRUE(again);
  ASSERT_EQ(UnzipItemToFile(again.get(), 1, "rel/two.txt"), kZipOk);
  EXPECT_TRUE(fs::exists(folder_ / "rel" / "two.txt"));
}

TEST_F(ZipItems, DamagedArchivesAndMembers) {
  EXPECT_FALSE(OpenZipFile(Write("not.zip", "plain text, no archive").c_str(), ""));
  EXPECT_EQ(LastZipResult(), kZipNoFile);
  EXPECT_FALSE(OpenZipFile((folder_ / "missing.zip").c_str(), ""));
  EXPECT_EQ(LastZipResult(), kZipNoFile);

  Member bad{"bad.txt", "x"};
  bad.localMethodOverride = 8;  // the local header says deflated, the directory stored
  ZipHandle zip = Open({bad});
  ZipItemInfo info;
  EXPECT_EQ(GetZipItem(zip.get(), 0, &info), kZipCorrupt);
  EXPECT_EQ(UnzipItemToFile(zip.get(), 0, (folder_ / "bad.out").c_str()), kZipCorrupt);
}

TEST_F(ZipItems, EncryptedMemberWithoutPasswordAsksForIt) {
  const std::string source = Write("secret.txt", "hidden words\n");
  const std::string archive = (folder_ / "enc.zip").string();
  // Changing folder first lets the archive and its member be given by bare names.
  const std::string command = "cd '" + folder_.string() + "' && zip -q -P pw enc.zip secret.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ZipHandle zip = OpenZipFile(archive.c_str(), "");
  ASSERT_TRUE(zip);
  EXPECT_EQ(UnzipItemToFile(zip.get(), 0, (folder_ / "secret.out").c_str()), kZipPassword);
  char text[64];
  // Must follow the unpacking directly, as another operation would replace the last result.
  GetZipErrorText(kZipLastResult, text, sizeof text);
  EXPECT_STREQ(text, "Correct password required");
  (void)source;
}

TEST_F(ZipItems, Zip64RecordsGiveSizesAndOffsets) {
  // Takes 30 + 9 + 6 = 45 bytes, so the second member has a nonzero offset that must come from the
  // ZIP64 record.
  Member first("first.txt", "before");
  Member wide("wide.txt", std::string(40000, 'w') + "end");
  wide.zip64 = true;
  ZipHandle zip = Open({first, wide});
  ZipItemInfo info;
  ASSERT_EQ(GetZipItem(zip.get(), 1, &info), kZipOk);
  EXPECT_STREQ(info.name, "wide.txt");
  EXPECT_EQ(info.uncompressedSize, 40003);
  const std::string out = (folder_ / "wide.out").string();
  int64_t written = 0;
  ASSERT_EQ(UnzipItemToFile(zip.get(), 1, out.c_str(), -1, &written), kZipOk);
  EXPECT_EQ(written, 40003);
  EXPECT_EQ(fs::file_size(out), 40003u);
}

TEST_F(ZipItems, CopyStopsAtTheByteLimit) {
  Member big("big.txt", std::string(50000, 'b'));
  Member wide("wide.txt", std::string(50000, 'w'));
  wide.zip64 = true;
  ZipHandle zip = Open({big, wide, Member("small.txt", "12345")});
  for (int32_t index : {0, 1}) {
    const std::string out = (folder_ / ("cut" + std::to_string(index))).string();
    int64_t written = 0;
    // 20000 lies between one and two read buffers of 16384 bytes, so the limit does not fall on a
    // buffer boundary.
    EXPECT_EQ(UnzipItemToFile(zip.get(), index, out.c_str(), 20000, &written), kZipMore) << index;
    EXPECT_EQ(written, 20000) << index;
    EXPECT_EQ(fs::file_size(out), 20000u) << index;
  }
  // A member of exactly the limit is whole.
  const std::string out = (folder_ / "small.out").string();
  EXPECT_EQ(UnzipItemToFile(zip.get(), 2, out.c_str(), 5), kZipOk);
}

TEST_F(ZipItems, NamesWithoutTheUtf8FlagAreCodePage437) {
  Member dos("caf\x82 \x8e\xb1.txt", "x");
  // Already UTF-8; flag 0x800 says so, and the name must come back unchanged. In the other name,
  // code page 437 bytes 82, 8E and B1 become two, two and three UTF-8 bytes.
  Member utf8("caf\xc3\xa9.txt", "x");
  utf8.flags = 0x800;
  ZipHandle zip = Open({dos, utf8});
  ZipItemInfo info;
  ASSERT_EQ(GetZipItem(zip.get(), 0, &info), kZipOk);
  EXPECT_STREQ(info.name, "caf\xc3\xa9 \xc3\x84\xe2\x96\x92.txt");
  ASSERT_EQ(GetZipItem(zip.get(), 1, &info), kZipOk);
  EXPECT_STREQ(info.name, "caf\xc3\xa9.txt");
}

TEST_F(ZipItems, ErrorTexts) {
  char text[8];
  // Eight bytes hold seven characters and the terminator, yet the answer is the full length, 35.
  EXPECT_EQ(GetZipErrorText(kZipCorrupt, text, sizeof text), 35u);
  EXPECT_STREQ(text, "Zipfile");
  EXPECT_EQ(GetZipErrorText(0x1234, nullptr, 0), std::strlen("unknown zip result code"));
  char whole[64];
  GetZipErrorText(kZipFlation, whole, sizeof whole);
  EXPECT_STREQ(whole, "Zip-bug: an internal error during flation");
  GetZipErrorText(0, whole, sizeof whole);
  EXPECT_STREQ(whole, "Success");
}

}  // namespace
