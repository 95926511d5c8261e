/*
 * Runs ReadTorrentInfo on real files: literal bencoded bytes are written to a temporary folder,
 * read back, and the result code, page and fields compared. TorrentFiles does the writing and
 * reading, so the case tables hold little more than input and expected output. They cover which
 * size wins, the levels at which keys count, malformed input on both sides of its limits, and a
 * page cut to a small buffer.
 */
#include "engine/extract/torrent_info.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/config_test_support.h"

namespace {

// Puts the length prefix before s, so "abc" becomes "3:abc" and long strings need no hand
// counting.
std::string Str(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

struct Read {
  int result;
  std::string page;
  TorrentInfo info;
};

class TorrentFiles {
 public:
  // ReadTorrentInfo formats dates in local time; without a fixed zone the epoch could show as 31
  // Dec 1969 west of Greenwich.
  TorrentFiles() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // The counter gives each input its own file name, so one case does not overwrite another's file.
  Read Of(const std::string& bytes) {
    const std::string path = folder_.File("t" + std::to_string(++count_) + ".torrent");
    WriteFileBytes(path, bytes);
    Read r{};
    std::string page(4096, '\0');
    r.result = ReadTorrentInfo(path.c_str(), page.data(), page.size(), &r.info);
    // Assigning through c_str() drops the zero bytes after the page, so it compares equal to a
    // plain string.
    r.page = page.c_str();
    return r;
  }

 private:
  TempFolder folder_;
  int count_ = 0;
};

// Repeats the format string of ReadTorrentInfo, "\n\r" order and the space after the date
// included; the two must change together.
std::string Page(const std::string& name, const std::string& comment, const std::string& size,
                 const std::string& date) {
  return "<HTML>\n\r<HEAD>\n\r<TITLE>" + name + "</TITLE>\n\r<meta name=\"description\" content=\"" + comment +
         "\">\n\r</HEAD>\n\r<BODY>\n\rSize: " + size + ", Date: " + date + " \n\r</BODY>\n\r</HTML>\n\r";
}

TEST(ReadTorrentInfo, SizesDatesAndKeys) {
  TorrentFiles files;
  struct Case {
    const char* name;
    std::string bytes;
    std::string page;
  };
  const std::string pieces200(200, 'p');
  // Several rows rest on arithmetic. The multi-file row sums 1048576 + 524288 = 1572864, or
  // 1.50MB, although its pieces alone would give 2.50MB. The nested length of 900 sits at level 5,
  // one below the file entry, so 5 bytes remain. The date of 10^18 seconds fits a 64-bit time_t,
  // but its year does not fit tm_year, so the date stays empty.
  const Case cases[] = {
      {"single file in MB",
       "d7:comment5:hello13:creation datei1700000000e4:infod6:lengthi1572864e4:name4:filee"
       "e",
       Page("file", "hello", "1.50MB", "14 Nov 2023")},
      {"bytes", "d4:infod6:lengthi512e4:name1:aee", Page("a", "", "512.00 Bytes", "01 Jan 1970")},
      {"multi-file: the files' lengths summed, not whole pieces",
       "d4:infod5:filesld6:lengthi1048576e4:name5:innered6:lengthi524288e4:pathl1:xeee4:name5:multi"
       "12:piece lengthi262144e6:pieces" +
           Str(pieces200) + "ee",
       Page("multi", "", "1.50MB", "01 Jan 1970")},
      {"neither length nor files: from pieces",
       "d4:infod4:name5:multi12:piece lengthi262144e6:pieces" + Str(pieces200) + "ee",
       Page("multi", "", "2.50MB", "01 Jan 1970")},
      {"a length nested deeper in a file entry is not counted",
       "d4:infod5:filesld6:lengthi5e5:extrad6:lengthi900eeee4:name1:mee", Page("m", "", "5.00 Bytes", "01 Jan 1970")},
      {"two tebibytes", "d4:infod6:lengthi2199023255552e4:name1:bee", Page("b", "", "2048.00GB", "01 Jan 1970")},
      {"keys in any case", "d4:Infod4:NAME5:uppere7:COMMENT1:ce", Page("upper", "c", "0.00 Bytes", "01 Jan 1970")},
      {"a 1,000-byte name", "d4:infod4:name" + Str(std::string(1000, 'n')) + "ee",
       Page("", "", "0.00 Bytes", "01 Jan 1970")},
      {"trailing CR and LF", "d4:infod4:name1:tee\r\n\r\n", Page("t", "", "0.00 Bytes", "01 Jan 1970")},
      {"name and comment outside their dictionaries",
       "d4:name5:wrong4:infod7:comment5:wrong5:filesld4:name6:deeperee4:name5:rightee",
       Page("right", "", "0.00 Bytes", "01 Jan 1970")},
      {"a date localtime cannot show", "d13:creation datei1000000000000000000e4:infod4:name1:dee",
       Page("d", "", "0.00 Bytes", "")},
      {"markup in name and comment",
       "d7:comment" + Str("x\"><meta name=\"VESKPAGEBOOST\" content=\"9\">") + "4:infod4:name" + Str("<b>&amp;") + "ee",
       Page("&lt;b&gt;&amp;amp;", "x&quot;&gt;&lt;meta name=&quot;VESKPAGEBOOST&quot; content=&quot;9&quot;&gt;",
            "0.00 Bytes", "01 Jan 1970")},
  };
  for (const Case& c : cases) {
    const Read r = files.Of(c.bytes);
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_EQ(r.page, c.page) << c.name;
  }
  // These checks pick rows by index, so a row inserted before them would change what they test.
  EXPECT_EQ(files.Of(cases[2].bytes).info.piecesSize, 200);
  // The comment of one torrent never shows on the next.
  EXPECT_EQ(files.Of(cases[0].bytes).info.comment, std::string("hello"));
  EXPECT_EQ(files.Of(cases[1].bytes).info.comment, std::string());
}

TEST(ReadTorrentInfo, FormatErrors) {
  TorrentFiles files;
  const std::string valid = "d4:infod4:name1:aee";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // "twenty digits" fails on the digit count, while the nineteen nines pass that count and fail
  // the comparison with INT64_MAX. The million openings must be refused at the depth limit instead
  // of using up the stack.
  const Case cases[] = {
      {"negative length", "d4:infod6:lengthi-5e4:name1:aee"},
      {"negative in an unrelated key", "d5:otheri-1e4:infod4:name1:aee"},
      {"twenty digits", "d4:infod6:lengthi12345678901234567890eee"},
      {"beyond 64 bits", "d4:infod6:lengthi9999999999999999999eee"},
      {"length without ':'", "d4:infod4:name5xabcdeee"},
      {"ten-digit length", "d4:infod4:name1234567890:aee"},
      {"file ends inside a string", "d4:infod4:name20:short"},
      {"file ends inside a dictionary", "d4:infod4:name1:a"},
      {"a byte that starts no value", "d4:infod4:namex1:aee"},
      {"a million list openings", std::string(1 << 20, 'l')},
      {"nesting one level too deep", std::string(kMaxBencodeDepth + 1, 'l') + std::string(kMaxBencodeDepth + 1, 'e')},
  };
  for (const Case& c : cases) {
    const Read r = files.Of(c.bytes);
    EXPECT_EQ(r.result, kTorrentFormatError) << c.name;
    EXPECT_EQ(r.page, "") << c.name;
  }
  // Pairs with the last row above: exactly kMaxBencodeDepth lists pass, one more fails.
  EXPECT_EQ(files.Of(std::string(kMaxBencodeDepth, 'l') + std::string(kMaxBencodeDepth, 'e')).result, 0);
  EXPECT_EQ(files.Of(valid).result, 0);

  // Starts non-empty, so the final check shows that the failing calls cleared it.
  char page[16] = "x";
  EXPECT_EQ(ReadTorrentInfo("", page, sizeof page), kTorrentEmptyPath);
  EXPECT_EQ(ReadTorrentInfo("/no/such/file.torrent", page, sizeof page), kTorrentCannotOpen);
  EXPECT_STREQ(page, "");
}

TEST(ReadTorrentInfo, PageCutToTheCapacity) {
  TempFolder folder;
  WriteFileBytes(folder.File("a.torrent"), "d4:infod4:name10:abcdefghijee");
  char page[20];
  EXPECT_EQ(ReadTorrentInfo(folder.File("a.torrent").c_str(), page, sizeof page), 0);
  // Twenty bytes hold 19 characters and the terminator, and the cut is still answered with 0.
  EXPECT_EQ(std::string(page), std::string("<HTML>\n\r<HEAD>\n\r<TITLE>abcdefghij</TITLE>").substr(0, 19));
}

}  // namespace
