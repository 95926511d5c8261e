/*
 * Feeds tag lines to GetExifValue and ParseExifOutput and checks both the rewritten page and the
 * values left in the page record. Parse is the common path: it loads the text into the scan
 * buffer, has it converted in place and gathers the results into a Parsed. The limits live in
 * g_config and are set by the function handed to PipelineRun, so a run has to be constructed
 * before Parse is called. A table covers the choice between competing tags; separate tests cover
 * layout, escaping, the size limit and real exiftool output.
 */
#include "engine/extract/image_metadata.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/extract/pipeline_test_support.h"

namespace {

// Holds copies as strings, so a result stays usable after a later Parse has overwritten the scan
// buffer.
struct Parsed {
  std::string page;
  std::string title;
  std::string description;
  std::string keywords;
};

// The run is not used inside; asking for it makes the caller have one alive, and with it the
// limits the parser reads.
Parsed Parse(PipelineRun& run, const std::string& output, FileType type = FileType::Image) {
  (void)run;
  char* text = PipelineRun::Load(output);
  // Starts at -1, which no string length equals, so a parser that forgot to store the length would
  // fail the check below.
  int64_t length = -1;
  EXPECT_TRUE(ParseExifOutput(text, &length, "/site/photo.jpg", type));
  EXPECT_EQ(length, static_cast<int64_t>(std::strlen(text)));
  return {text, PipelineRun::Title(), PipelineRun::Description(), PipelineRun::Keywords()};
}

// A description limit of 20 leaves 19 characters and the terminating zero, which is why the
// expected descriptions below end at 19.
void SmallLimits() {
  g_config.DESCLENGTH_LIMIT = 20;
  g_config.MAXFILESIZE_LIMIT = 4096;
}

// The string v doubles as a probe: it has to keep its last found value through the lookups that
// answer 0.
TEST(GetExifValue, WholeTagNameAtALineStart) {
  std::string v = "untouched";
  EXPECT_EQ(GetExifValue("XPTitle: first\r\nTitle: second\n", "Title: ", &v), 6u);
  EXPECT_EQ(v, "second");
  // A lone CR also ends a line, so "Title: " right after it is at a line start, while the one
  // inside "SubTitle: " is not.
  EXPECT_EQ(GetExifValue("XPTitle: first\r\nSubTitle: x\rTitle: cr\n", "Title: ", &v), 2u);
  EXPECT_EQ(v, "cr");
  // An empty value and a missing key both answer 0; v still holding "cr" further down shows that
  // neither wrote to it.
  EXPECT_EQ(GetExifValue("Title: \nX: y", "Title: ", &v), 0u);
  EXPECT_EQ(GetExifValue("Other: y", "Title: ", &v), 0u);
  EXPECT_EQ(GetExifValue("FileSource: Digital Camera\nLightSource: Unknown\n", "Source: ", &v), 0u);
  EXPECT_EQ(GetExifValue("Comment: Title: inside\n", "Title: ", &v), 0u);
  EXPECT_EQ(v, "cr");
  // 25,000 bytes are offered and 20,000 are taken.
  EXPECT_EQ(GetExifValue(("Title: " + std::string(25000, 'a')).c_str(), "Title: ", &v), kExifValueMax);
}

TEST(ParseExifOutput, ImageRules) {
  struct Case {
    const char* name;
    std::string output;
    std::string title;
    std::string description;
    std::string keywords;
    std::string body;  // what the page's body holds, "" none
  };
  // The rows pin precedence as well as format. XPTitle beats Title although it comes later, and
  // ImageWidth beats ExifImageWidth although that comes first. A width of 100000 still reaches the
  // description but keeps both sizes out of the body, whereas 99999999999 does not fit an int and
  // counts as no width at all. A Subject of 21 characters is passed over in favour of UserComment;
  // one of 20 is taken and then cut to 19.
  const Case cases[] = {
      {"XPTitle over Title", "Title: plain\nXPTitle: xp\n", "xp", "", "", ""},
      {"Title alone", "Title: plain\n", "plain", "", "", ""},
      {"ImageWidth by its own tag", "FileType: JPEG\nExifImageWidth: 640\nImageWidth: 800\nImageHeight: 600\n", "",
       "JPEG file, size 800x600", "", "width:800<br>height:600<br>"},
      {"ExifImageWidth without ImageWidth", "FileType: JPEG\nExifImageWidth: 640\nExifImageHeight: 480\n", "",
       "JPEG file, size 640x480", "", "width:640<br>height:480<br>"},
      {"untitled JPEG", "FileType: JPEG\nImageWidth: 800\nImageHeight: 600\n", "", "JPEG file, size 800x600", "",
       "width:800<br>height:600<br>"},
      {"too wide for the body", "FileType: JPEG\nImageWidth: 100000\nImageHeight: 600\n", "", "JPEG file, size 1000",
       "", ""},
      {"width beyond an int is missing", "FileType: PNG\nImageWidth: 99999999999\nImageHeight: 6\n", "", "PNG file", "",
       ""},
      {"Subject too long", "Subject: " + std::string(21, 's') + "\nUserComment: short comment\n", "", "short comment",
       "", ""},
      {"Subject at the limit", "Subject: " + std::string(20, 's') + "\nUserComment: short comment\n", "",
       std::string(19, 's'), "", ""},
      {"Caption-Abstract of any length", "Caption-Abstract: " + std::string(500, 'c') + "\nSubject: s\n", "",
       std::string(19, 'c'), "", ""},
      {"copyright last", "Credit: the credit\n", "", "the credit", "", ""},
      {"keywords joined", "Keywords: a\nLastKeywordXMP: b\n", "", "", "a b", ""},
      {"LastKeywordXMP alone", "LastKeywordXMP: b\n", "", "", " b", ""},
      {"camera and GPS", "Make: Canon\nCamera Model Name: EOS\nGPS Latitude: 1 N\n", "", "", "",
       "make:Canon<br>model:EOS<br>gpslatitude:1 N<br>"},
      {"no description from FileSource or LightSource", "FileSource: Digital Camera\nLightSource: Unknown\n", "", "",
       "", ""},
      {"ImageDescription when nothing else", "ImageDescription: harbour at dawn\nFileType: JPEG\n", "",
       "harbour at dawn", "", ""},
      {"ImageDescription after Source", "ImageDescription: second\nSource: first\n", "", "first", "", ""},
      {"markup in camera values stays text",
       "Make: <b>&amp;\nModel: <title>T</title><meta name=\"VESKPAGEBOOST\" content=\"9\">\nGPSDateTime: x\n"
       "GPS Longitude: 2\"E\n",
       "", "", "",
       "make:&lt;b&gt;&amp;amp;<br>model:&lt;title&gt;T&lt;/title&gt;&lt;meta name=&quot;VESKPAGEBOOST&quot; "
       "content=&quot;9&quot;&gt;<br>gpslongitude:2&quot;E<br>"},
  };
  for (const Case& c : cases) {
    PipelineRun run(SmallLimits);
    const Parsed p = Parse(run, c.output);
    EXPECT_EQ(p.title, c.title) << c.name;
    // The table spells out whole descriptions and the cut is made here: "JPEG file, size 800x600"
    // is compared as "JPEG file, size 800", exactly 19 characters.
    EXPECT_EQ(p.description, c.description.substr(0, 19)) << c.name;
    EXPECT_EQ(p.keywords, c.keywords) << c.name;
    const size_t body = p.page.find("<body>");
    // The 6 skips "<body>" itself. A page without a body compares as an empty string.
    EXPECT_EQ(body == std::string::npos ? "" : p.page.substr(body + 6, p.page.find("</body>") - body - 6), c.body)
        << c.name;
  }
}

TEST(ParseExifOutput, PageLayoutAndMedia) {
  {
    PipelineRun run(SmallLimits);
    const Parsed p = Parse(run, "Title: T\nAuthor: A\nCaption-Abstract: D\nKeywords: K\nMake: M\n");
    // Compares the whole page, so a change in the order of the parts or in their line ends shows
    // up here.
    EXPECT_EQ(p.page,
              "<html><head>\n<title>T</title>\n<meta name=\"AUTHOR\" content=\"A\">\n"
              "<meta name=\"DESCRIPTION\" content=\"D\">\n<meta name=\"KEYWORDS\" content=\"K\">\n"
              "<body>make:M<br></body>\n</html>");
  }
  {
    PipelineRun run(SmallLimits);
    // Without tags the frame alone remains: no title, META lines or body.
    EXPECT_EQ(Parse(run, "").page, "<html><head>\n</html>");
  }
  {
    // The sentence expected below has 48 characters and would be cut under the limit of 20 that
    // SmallLimits sets.
    PipelineRun run([] { g_config.DESCLENGTH_LIMIT = 100; });
    const Parsed p = Parse(run, "FileType: MP4\nDuration: 0:01:05\nImageWidth: 1920\nImageHeight: 1080\n",
                           FileType::Media);
    EXPECT_EQ(p.description, "MP4 file, duration 0:01:05, resolution 1920x1080");
    EXPECT_NE(p.page.find("<body>width:1920<br>height:1080<br>duration:0:01:05<br></body>"), std::string::npos);
    // Media values go through the same escaping as image values.
    EXPECT_NE(Parse(run, "Duration: <b>1</b>\n", FileType::Media).page.find("duration:&lt;b&gt;1&lt;/b&gt;<br>"),
              std::string::npos);
  }
  {
    PipelineRun run(SmallLimits);
    const Parsed p = Parse(run, "Comment: first\nContentDescription: second\nTitle: song\n", FileType::Media);
    EXPECT_EQ(p.title, "song");
    EXPECT_EQ(p.description, "first");  // "Description: " is not the end of "ContentDescription: "
  }
}

TEST(ParseExifOutput, HostileValuesStayInsideTheirFields) {
  PipelineRun run([] { g_config.DESCLENGTH_LIMIT = 200; });
  const Parsed p = Parse(run, "XPTitle: a \">b\nCaption-Abstract: <meta name=\"VESKPAGEBOOST\" content=\"9\">\n");
  EXPECT_EQ(p.title, "a \">b");  // the page record keeps the plain text
  EXPECT_NE(p.page.find("<title>a &quot;&gt;b</title>"), std::string::npos);
  // FindMetaTag looks for a name between raw quotes. With the quotes written as entities, the text
  // inside the caption cannot be found as a page boost tag.
  EXPECT_EQ(p.page.find("VESKPAGEBOOST\""), std::string::npos);
  EXPECT_NE(p.page.find("&lt;meta name=&quot;VESKPAGEBOOST&quot; content=&quot;9&quot;&gt;"), std::string::npos);
}

// The frame's start and the title take 33 bytes and the AUTHOR line would add 182, giving 215
// against a limit of 200, so it is dropped. The 43 bytes of the KEYWORDS line still fit, which
// shows that one oversized part does not stop the parts after it.
TEST(ParseExifOutput, PartsPastTheSizeLimitAreLeftOut) {
  PipelineRun run([] {
    g_config.DESCLENGTH_LIMIT = 50;
    g_config.MAXFILESIZE_LIMIT = 200;
  });
  const Parsed p = Parse(run, "Title: kept\nAuthor: " + std::string(150, 'w') + "\nKeywords: also kept\n");
  EXPECT_EQ(p.page.find("AUTHOR"), std::string::npos);
  EXPECT_NE(p.page.find("<meta name=\"KEYWORDS\" content=\"also kept\">"), std::string::npos);
  EXPECT_NE(p.page.find("</html>"), std::string::npos);
  EXPECT_TRUE(run.Log().Has(
      "Unable to index all EXIF properties available: /site/photo.jpg (max. file size limit exceeded)", kLogWarning));
}

// With a limit of 0 the page record gets no description, yet the page still carries the one built
// from the file type.
TEST(ParseExifOutput, WithoutDescriptionLimit) {
  PipelineRun run([] { g_config.DESCLENGTH_LIMIT = 0; });
  const Parsed p = Parse(run, "Caption-Abstract: text\nFileType: JPEG\n");
  EXPECT_EQ(p.description, "");
  EXPECT_NE(p.page.find("<meta name=\"DESCRIPTION\" content=\"JPEG file\">"), std::string::npos);
}

// Real exiftool output, corrupt files included: each gives a page.
TEST(ParseExifOutput, RealExiftoolOutput) {
  if (!std::filesystem::exists("/usr/bin/exiftool")) GTEST_SKIP() << "exiftool is not installed";
  PipelineRun run([] { g_config.DESCLENGTH_LIMIT = 100; });
  const std::string folder = run.Run().PathOf("");
  // Builds the samples in the run's folder: three tagged files, the first half of a JPEG, a JPEG
  // with a bogus Exif block spliced in after its first two bytes, and an empty file.
  const std::string script =
      std::string("cd '") + folder +
      "' && /usr/bin/python3 -c \"import sys; sys.path.insert(0, '" VESK_SOURCE_DIR
      "/tests/lib'); import make_documents as m; m.jpeg('tagged.jpg', (320, 200)); "
      "m.exif_tag('tagged.jpg', XPTitle='Tagged Title', Keywords='k1', Make='Mk', "
      "GPSLatitude='51.5', GPSLatitudeRef='N'); m.png_with_text('p.png', 'Png Title', 'd'); "
      "m.wav_with_title('c.wav', 'Wav Title'); "
      "data = open('tagged.jpg', 'rb').read(); open('cut.jpg', 'wb').write(data[:len(data)//2]); "
      "open('garbage.jpg', 'wb').write(data[:2] + bytes([0xff, 0xe1, 0, 40]) + b'Exif\\0\\0' + "
      "bytes(range(200)) + data[2:]); open('empty.jpg', 'wb').close()\"";
  if (std::system(script.c_str()) != 0) GTEST_SKIP() << "python3-pil is not installed";
  struct Case {
    const char* file;
    FileType type;
    // Null for the damaged files, whose title is not checked.
    const char* title;
  };
  const Case cases[] = {{"tagged.jpg", FileType::Image, "Tagged Title"}, {"p.png", FileType::Image, "Png Title"},
                        {"c.wav", FileType::Media, "Wav Title"},         {"cut.jpg", FileType::Image, nullptr},
                        {"garbage.jpg", FileType::Image, nullptr},       {"empty.jpg", FileType::Image, nullptr}};
  for (const Case& c : cases) {
    const std::string out = folder + "/exif.out";
    const std::string command = "/usr/bin/exiftool -S -fast2 '" + folder + "/" + c.file + "' > '" + out + "'";
    // A negative result means the command could not be started. A failing exit status is accepted,
    // because exiftool may report an error for the damaged files.
    ASSERT_GE(std::system(command.c_str()), 0);
    const Parsed p = Parse(run, ReadFileBytes(out), c.type);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(p.page.rfind("<html><head>\n", 0), 0u) << c.file;
    EXPECT_NE(p.page.find("</html>"), std::string::npos) << c.file;
    if (c.title != nullptr) {
      EXPECT_EQ(p.title, c.title) << c.file;
    }
  }
  // Parses the tagged file once more, because the loop kept no result and ended on another file.
  const Parsed tagged = Parse(run, [&] {
    std::system(("/usr/bin/exiftool -S -fast2 '" + folder + "/tagged.jpg' > '" + folder + "/t.out'").c_str());
    return ReadFileBytes(folder + "/t.out");
  }());
  EXPECT_EQ(tagged.keywords, "k1");
  EXPECT_NE(tagged.page.find("make:Mk<br>"), std::string::npos);
  EXPECT_NE(tagged.page.find("width:320<br>height:200<br>"), std::string::npos);
}

}  // namespace
