/*
 * Checks the exact bytes that the extraction functions give for small XML inputs. Most tests loop
 * over a table of named cases. Functions that take paths get their input from a Files folder and
 * have their output read back from it, while FilterTags and GetTagContent work on buffers in
 * memory, which they may change in place. The checks are EXPECTs, so a failing case does not hide
 * the later ones.
 */
#include "docxtract/xml_text.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/lib/temp_folder.h"

namespace {

// Read gives an empty string for a file that cannot be opened, so callers also check the result of
// the function that should have written it.
class Files : public TempFolder {
 public:
  Files() : TempFolder("vesk_docx_test_") {}
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

std::string Stripped(const std::string& xml) {
  Files files;
  const std::string part = files.Write("document.xml", xml);
  EXPECT_TRUE(ParseAndStripXMLFile(part.c_str(), files.File("out").c_str()));
  return files.Read("out");
}

// Ordinary tags between two texts collapse into one space, but the start and end tags of runs and
// text elements vanish. So "Hal" and "ves" join although four tags lie between them, while the
// w:rPr element before "two" separates it from "one".
TEST(ParseAndStripXMLFile, WordText) {
  struct Case {
    const char* name;
    std::string xml;
    std::string text;
  };
  const Case cases[] = {
      {"two runs make one word", "<w:p><w:r><w:t>Hal</w:t></w:r><w:r><w:t>ves</w:t></w:r></w:p>", "Halves\n"},
      {"run properties give a space",
       "<w:p><w:r><w:t>one</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>two</w:t></w:r></w:p>", "one two\n"},
      {"two paragraphs", "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>",
       "a\n b\n"},  // the next paragraph's start tag is an ordinary tag
      {"text element with attributes", "<w:r><w:t xml:space=\"preserve\">x </w:t></w:r><w:r><w:t>y</w:t></w:r>", "x y"},
      {"the tab element is an ordinary tag", "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>", "a b"},
      {"three ordinary tags, one space", "a<x><y><z>b", "a b"},
      {"tags at the start", "<x><y>start", "start"},
      {"a '<' without '>' stays", "a < b", "a < b"},
      {"entities stay", "<w:t>&amp;</w:t>", "&amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Stripped(c.xml), c.text) << c.name;
}

TEST(FilterTags, LinearOnPartsFullOfLessThan) {
  // Without a '>' no tag is ever complete. A filter that searched for the end anew from each '<'
  // would need about 2.2e14 steps on these 20,971,520 bytes.
  std::string text(20 * 1024 * 1024, '<');
  const auto start = std::chrono::steady_clock::now();
  FilterTags(text.data(), text.size(), JoinStartTags, JoinEndTags, 2, false);
  FilterTags(text.data(), text.size(), SkipStartTags, SkipEndTags, 1, true);
  // A quadratic filter would take hours on 20 MB; the wide bound keeps a
  // loaded sanitizer run (4 s alone, 20 s seen under load) from failing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
  EXPECT_EQ(text.find_first_not_of('<'), std::string::npos);
  // The single '>' at the end makes one tag of everything before it, so the filter has to
  // overwrite all 1,000,001 bytes, the inner '<' included.
  std::string closing = std::string(1000000, '<') + ">";
  FilterTags(closing.data(), closing.size(), SkipStartTags, SkipEndTags, 1, true);
  EXPECT_EQ(closing, std::string(1000001, '\1'));
}

TEST(GetTagContent, Rules) {
  struct Case {
    const char* name;
    std::string text;
    // Room in the output buffer, terminating zero included: 512 bytes hold at most 511 characters,
    // which is where the 600-letter title is cut.
    size_t size;
    std::string content;
  };
  // Carriage return and line feed each become a space, hence the two spaces in the first result.
  const Case cases[] = {
      {"line break as a space", "<dc:title>one\r\ntwo</dc:title>", 100, "one  two"},
      {"tab dropped", "<dc:title>a\tb</dc:title>", 100, "ab"},
      {"cut to the room", "<dc:title>" + std::string(600, 't') + "</dc:title>", 512, std::string(511, 't')},
      {"attributes", "<dc:title xml:lang=\"en\">T</dc:title>", 100, "T"},
      {"empty element", "<dc:title></dc:title>", 100, ""},
      {"end before the start", "</dc:title><dc:title>x", 100, "untouched"},
      {"no end", "<dc:title>T", 100, "untouched"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    std::string content(c.size, '\0');
    // The old content tells an empty element, which gives an empty string, from one that was not
    // found, which leaves the buffer alone.
    std::snprintf(content.data(), content.size(), "untouched");
    GetTagContent(text.data(), "<dc:title", "</dc:title>", content.data(), content.size());
    EXPECT_EQ(std::string(content.c_str()), c.content) << c.name;
  }
  std::string twice = "<dc:title>first</dc:title><dc:title>second</dc:title>";
  char content[64] = {};
  GetTagContent(twice.data(), "<dc:title", "</dc:title>", content, sizeof content);
  // The first call changes the text so that its element is not found again, which lets a caller
  // walk through repeated elements. Had this call found nothing, content would still hold "first".
  GetTagContent(twice.data(), "<dc:title", "</dc:title>", content, sizeof content);
  EXPECT_STREQ(content, "second");
}

TEST(ParseXMLForMeta, Head) {
  struct Case {
    const char* name;
    std::string core;
    std::string head;
  };
  // An absent element gives no line, yet the head itself is written. In the last case raw quotes
  // and '>' become entities, while an entity already in the text is not escaped twice; otherwise
  // the creator's text could end the content attribute and add a meta element.
  const Case cases[] = {
      {"all four",
       "<cp:coreProperties><dc:title>The Title</dc:title><dc:description>About it</dc:description>"
       "<dc:creator>A. Writer</dc:creator><cp:keywords>k1 k2</cp:keywords></cp:coreProperties>",
       "<head>\n<title>The Title</title>\n<meta name=\"description\" content=\"About it\">\n"
       "<meta name=\"Author\" content=\"A. Writer\">\n<meta name=\"keywords\" content=\"k1 k2\">\n</head>\n"},
      {"no keywords", "<dc:title>Only a title</dc:title>", "<head>\n<title>Only a title</title>\n</head>\n"},
      {"none", "<cp:coreProperties/>", "<head>\n</head>\n"},
      {"quotes and '>' cannot end the attribute",
       "<dc:creator>x\"&gt;<meta name=\"VESKPAGEBOOST\" content=\"9\"></dc:creator>",
       "<head>\n<meta name=\"Author\" content=\"x&quot;&gt;<meta name=&quot;VESKPAGEBOOST&quot; "
       "content=&quot;9&quot;&gt;\">\n</head>\n"},
  };
  for (const Case& c : cases) {
    Files files;
    const std::string part = files.Write("core.xml", c.core);
    EXPECT_TRUE(ParseXMLForMeta(part.c_str(), files.File("out").c_str())) << c.name;
    EXPECT_EQ(files.Read("out"), c.head) << c.name;
  }
  Files files;
  EXPECT_FALSE(ParseXMLForMeta(files.File("missing.xml").c_str(), files.File("out").c_str()));
}

TEST(ParseStringTable, Entries) {
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::string> strings;
  };
  const Case cases[] = {
      {"plain", "<sst><si><t>one</t></si><si><t xml:space=\"preserve\">two </t></si></sst>", {"one", "two "}},
      {"runs give an entry each", "<si><r><t>a</t></r><r><t>b</t></r></si>", {"a", "b"}},
      {"start tag not closed before its end", "<t</t><t>next</t>", {"next"}},
      {"no end", "<t>open", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    Files files;
    // The stale entry shows that the list is cleared first, even for an empty part.
    std::vector<std::string> strings{"stale"};
    EXPECT_TRUE(ParseStringTable(files.Write("s.xml", c.xml).c_str(), &strings)) << c.name;
    EXPECT_EQ(strings, c.strings) << c.name;
  }
  Files files;
  std::vector<std::string> strings;
  EXPECT_FALSE(ParseStringTable(files.File("missing.xml").c_str(), &strings));
}

TEST(ParseExcelFile, Rows) {
  const std::vector<std::string> strings = {"zero", "one", "two"};
  struct Case {
    const char* name;
    std::string xml;
    std::string text;
  };
  // A cell's text is followed by a tab and a row by a line break. Indices into strings start at 0
  // and may be hexadecimal or octal, so 0x2 gives "two" and 01 gives "one". An index out of range
  // gives an empty text, but its tab still keeps the later columns in place.
  const Case cases[] = {
      {"shared strings and values",
       "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\"><v>42</v></c></row>"
       "<row r=\"2\"><c r=\"A2\"/><c t=\"s\"><v>0x2</v></c></row></sheetData>",
       "one\t42\t\n\ttwo\t\n"},
      {"index beyond the list or negative",
       "<sheetData><row><c t=\"s\"><v>3</v></c><c t=\"s\"><v>-1</v></c></row>"
       "</sheetData>",
       "\t\t\n"},
      {"no rows", "<worksheet><sheetData/></worksheet>", ""},
      {"a value longer than 127 bytes", "<sheetData><row><c><v>" + std::string(200, 'v') + "</v></c></row></sheetData>",
       std::string(127, 'v') + "\t\n"},
      {"an inline string gives its text runs",
       "<sheetData><row><c><v>1</v></c><c t=\"inlineStr\"><is><r><t>x</t></r><r><t xml:space=\"preserve\"> y</t>"
       "</r></is></c><c><v>3</v></c></row></sheetData>",
       "1\tx y\t3\t\n"},
      {"a cell without value ends its row",
       "<sheetData><row><c><v>1</v></c><c><f>SUM(A1)</f></c><c><v>3</v></c></row></sheetData>", "1\t\n"},
      {"octal index", "<sheetData><row><c t=\"s\"><v>01</v></c></row></sheetData>", "one\t\n"},
  };
  for (const Case& c : cases) {
    Files files;
    FILE* out = std::fopen(files.File("out").c_str(), "w");
    EXPECT_TRUE(ParseExcelFile(files.Write("sheet1.xml", c.xml).c_str(), strings, out)) << c.name;
    // The stream belongs to the caller; closing it flushes the text that Read needs.
    std::fclose(out);
    EXPECT_EQ(files.Read("out"), c.text) << c.name;
  }
}

TEST(FileToMemory, ReadsWholeFilesOnly) {
  Files files;
  std::string text;
  EXPECT_TRUE(FileToMemory(files.Write("a", std::string("ab\0cd", 5)).c_str(), &text));
  EXPECT_EQ(text, std::string("ab\0cd", 5));
  EXPECT_FALSE(FileToMemory(files.File("missing").c_str(), &text));
  // On Linux a folder can be opened for reading although its bytes cannot be read, so the result
  // must not rest on the open alone.
  EXPECT_FALSE(FileToMemory("/tmp", &text));
}

}  // namespace
