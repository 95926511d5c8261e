/*
 * Tests the conversion of single files by running it against a fake converter script and comparing
 * the log lines, the resulting type and the output file. DispatchRun builds a plugins folder in
 * which each converter name links to that script, and Control writes the JSON that tells the
 * script how to behave. Most tests call ConvertBinaryFile directly, while NoTextOutlivesItsFile
 * goes through ProcessFile to see what becomes of the output afterwards. The engine's
 * configuration, converter paths and scan buffers are globals, so each test sets what it depends
 * on before converting.
 */
#include "engine/extract/binary_conversion.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/extract/converter_programs.h"
#include "engine/extract/file_pipeline.h"
#include "engine/extract/pipeline_test_support.h"

namespace {

// The 32-bit engine looks for the converters without the 64-bit mark.
std::string ForThisBuild(std::string text) {
  // Pointer size tells the builds apart: with 8-byte pointers the text stays as it is, otherwise
  // "pdftotext_x64" becomes "pdftotext".
  if (sizeof(void*) == 8) return text;
  // The search resumes where the mark was cut out, so every occurrence in a longer JSON text is
  // removed too.
  for (size_t at = text.find("_x64"); at != std::string::npos; at = text.find("_x64", at)) text.erase(at, 4);
  return text;
}

// A run whose plugins folder links the fake converter under every name.
class DispatchRun {
 public:
  // The order matters: the links and g_AppFolder must be in place before DetectPlugins looks for
  // the converters, and the log is cleared last so that tests see only lines from their own
  // conversions.
  explicit DispatchRun(const std::function<void()>& configure = {}) : run_(configure) {
    const std::string plugins = run_.Run().PathOf("plugins");
    std::filesystem::create_directory(plugins);
    for (const char* name : {"pdftotext_x64", "odt2txt_x64", "docxtract_x64", "exiftool", "swf2html_x64", "wpd2text",
                             "unrtf", "djvutxt"}) {
      std::filesystem::create_symlink(VESK_SOURCE_DIR "/tests/tools/fake_converter.py",
                                      plugins + "/" + ForThisBuild(name));
    }
    std::snprintf(g_AppFolder, sizeof g_AppFolder, "%s", run_.Run().PathOf("").c_str());
    g_AppFolder[std::strlen(g_AppFolder) - 1] = '\0';  // no trailing '/'
    DetectPlugins();
    run_.Log().lines.clear();
  }

  // The JSON keys are program names, so they pass through ForThisBuild just as the link names do;
  // otherwise they would not match in a 32-bit build.
  void Control(const std::string& json) { run_.WriteFixture("plugins/control.json", ForThisBuild(json)); }
  // Writes the file on every call and returns its path. The default bytes are no valid document of
  // any kind, which several tests rely on.
  std::string File(const std::string& name, const std::string& bytes = "some bytes") {
    return run_.WriteFixture(name, bytes);
  }
  std::string Out() { return run_.Run().PathOf("vesk_plugin.out"); }

  // The path doubles as the display name, so expected messages contain the full path.
  bool Convert(const std::string& path, FileType* type) {
    return ConvertBinaryFile(path.c_str(), Out().c_str(), path.c_str(), type);
  }

  // Gives each line as its numeric log type, a space and the text. In the expectations below 6 is
  // a converter line, 8 an error and 9 a warning.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& l : run_.Log().lines) out.push_back(std::to_string(l.type) + " " + l.text);
    return out;
  }
  void ClearLog() { run_.Log().lines.clear(); }

 private:
  PipelineRun run_;
};

using Lines = std::vector<std::string>;

// Covers the three outcomes for a file typed Doc that is not Word: the second attempt succeeds, it
// fails, or the extension rules it out.
TEST(ConvertBinaryFile, WordFileHoldingAnOffice2007PackageIsRetried) {
  DispatchRun run;
  run.Control(R"({"docxtract_x64": {"output": "converted"}})");
  const std::string report = run.File("report.docx");
  FileType type = FileType::Doc;
  EXPECT_TRUE(run.Convert(report, &type));
  EXPECT_EQ(type, FileType::Office2007);
  EXPECT_EQ(run.Lines(),
            (Lines{"6 Processing DOC file " + report,
                   "6 Re-trying file as Office 2000 file in case of incorrect file type specified (" + report + ")",
                   "6 Processing Office 2007 file " + report}));
  EXPECT_EQ(ReadFileBytes(run.Out()), "converted");

  run.ClearLog();
  run.Control(R"({"docxtract_x64": {"status": 3}})");
  type = FileType::Doc;
  EXPECT_FALSE(run.Convert(report, &type));
  // The failed second attempt must leave the type as it was passed in.
  EXPECT_EQ(type, FileType::Doc);
  EXPECT_EQ(run.Lines().back(),
            "8 [Office 2007 plugin error] Could not recognise Office 2007 file format (" + report + ")");

  run.ClearLog();
  const std::string damaged = run.File("report.doc");
  type = FileType::Doc;
  EXPECT_FALSE(run.Convert(damaged, &type));
  // The whole log is compared: a file that is not Word adds no error line of its own, and the .doc
  // extension prevents a second attempt.
  EXPECT_EQ(run.Lines(), (Lines{"6 Processing DOC file " + damaged}));
}

// Exit status 1 of the PDF converter has a known reason and so takes the format with two
// arguments; status 9 of the SWF converter has none and takes the format with the name alone.
TEST(ConvertBinaryFile, ConverterMessages) {
  // Without this switch the image would be turned away before its converter is started.
  DispatchRun run([] { g_config.PLUGIN_USEMETA.IMAGE = 1; });
  const std::string pdf = run.File("a.pdf");
  FileType type = FileType::Pdf;
  run.Control(R"({"pdftotext_x64": {"status": 1}})");
  EXPECT_FALSE(run.Convert(pdf, &type));
  EXPECT_EQ(run.Lines().back(),
            "8 [PDF plugin error] Failed to read or parse PDF file. File may require a password. (" + pdf + ")");
  const std::string swf = run.File("a.swf");
  type = FileType::Swf;
  run.Control(R"({"swf2html_x64": {"status": 9}})");
  EXPECT_FALSE(run.Convert(swf, &type));
  EXPECT_EQ(run.Lines().back(), "8 [SWF error] Failed to scan " + swf);
  const std::string jpg = run.File("a.jpg");
  type = FileType::Image;
  ConverterPaths.exif = "/no/such/exiftool";
  EXPECT_TRUE(run.Convert(jpg, &type));  // a program that cannot run still "exits" 127
  // The "*" entry is needed because the link made below has a name that no other entry uses.
  run.Control(R"({"*": {"delay": 30}})");
  ConverterPaths.exif = run.File("plugins/exiftool_again", "");
  // File is used here to obtain a path in the plugins folder, but it also creates a regular file,
  // and create_symlink fails when the name is taken.
  std::filesystem::remove(ConverterPaths.exif);
  std::filesystem::create_symlink(VESK_SOURCE_DIR "/tests/tools/fake_converter.py", ConverterPaths.exif);
  // The fake converter is made to outlast the 200 ms limit, so the run ends by the timeout and the
  // limit appears in the message.
  g_config.PLUGINUSETIMEOUT = 1;
  g_config.PLUGINTIMEOUTVALUE = 200;
  EXPECT_FALSE(run.Convert(jpg, &type));
  EXPECT_EQ(run.Lines().back(),
            "8 [Image plugin error] Converter stopped after 200 ms (" + jpg + "). Only filename is indexed.");
}

TEST(ConvertBinaryFile, SwitchGateTypesWithoutTextAndUnknownTypes) {
  DispatchRun run([] {
    g_config.PLUGIN_USEMETA = {};
    g_config.PLUGIN_USETECHNICAL = {};
  });
  const std::string file = run.File("x.bin");
  for (FileType t : {FileType::Image, FileType::Mp3, FileType::Dwf}) {
    FileType type = t;
    EXPECT_FALSE(run.Convert(file, &type)) << ToInt(t);
  }
  // No processing line; the log names the switches that left the file out.
  Lines switchedOff;
  for (const char* word : {"IMAGE", "MP3", "DWF"}) {
    switchedOff.push_back("9 Metadata of " + file + " not read: neither PLUGIN_USEMETA nor PLUGIN_USETECHNICAL holds " +
                          word);
  }
  // Comparing the complete log also proves that no processing line was written for the three
  // types.
  EXPECT_EQ(run.Lines(), switchedOff);
  run.ClearLog();

  FileType media = FileType::Media;
  // Media goes through although both switch sets are empty, since only Image, MP3 and DWF are held
  // back by them.
  EXPECT_TRUE(run.Convert(file, &media));
  EXPECT_EQ(run.Lines(), (Lines{"6 Processing media file " + file}));

  // DWF is accepted without text; RTF, DjVu and MHT have their converters.
  EXPECT_TRUE(ConversionLeavesNoText(FileType::Dwf));
  for (FileType t : {FileType::Rtf, FileType::Djvu, FileType::Mht, FileType::Pdf}) {
    EXPECT_FALSE(ConversionLeavesNoText(t)) << ToInt(t);
  }
  // An MHT file without an HTML part fails, and no earlier text is left.
  run.ClearLog();
  // Planted so that the check below can show that the output is removed even when the conversion
  // then fails.
  WriteFileBytes(run.Out(), "stale text of an earlier file");
  FileType mht = FileType::Mht;
  EXPECT_FALSE(run.Convert(file, &mht));
  EXPECT_FALSE(std::filesystem::exists(run.Out()));
  EXPECT_EQ(run.Lines(), (Lines{"6 Processing MHT file " + file,
                                "8 [MHT plugin error] Could not find an HTML part in the MHT file (" + file + ")"}));

  run.ClearLog();
  // None of these codes has a converter row or a case in the switch, so each ends in the default
  // branch and the same line appears five times.
  for (int code : {2, 3, 18, 22, 30}) {
    FileType type = static_cast<FileType>(code);
    EXPECT_FALSE(run.Convert(file, &type));
  }
  EXPECT_EQ(run.Lines(), Lines(5, "8 Error: Could not recognize file type " + file + " (File not indexed)"));
}

TEST(ConvertBinaryFile, TorrentAndUnreadableFiles) {
  DispatchRun run;
  // The dictionary is well formed, but the length is -1 and there is no name, so the reader
  // reports a format error.
  const std::string bad = run.File("bad.torrent", "d4:infod6:lengthi-1eee");
  FileType type = FileType::Torrent;
  EXPECT_FALSE(run.Convert(bad, &type));
  EXPECT_EQ(run.Lines().back(), "8 [Torrent plugin error] File format error (" + bad + ")");
  // Here info holds length 512 and the four-byte name "file", which becomes the title in the
  // primary buffer.
  const std::string good = run.File("good.torrent", "d4:infod6:lengthi512e4:name4:fileee");
  EXPECT_TRUE(run.Convert(good, &type));
  EXPECT_NE(std::string(g_primaryScanBuffer.data.get()).find("<TITLE>file</TITLE>"), std::string::npos);

  run.ClearLog();
  // Reset first, so that the reason checked below can only come from this conversion.
  SetSkipReason(0);
  const std::string missing = run.File("gone.pdf");
  std::filesystem::remove(missing);
  type = FileType::Pdf;
  EXPECT_FALSE(run.Convert(missing, &type));
  EXPECT_EQ(SkipReason(), kSkipUnreadable);
  // One line and no more: opening fails before Dispatch, so no processing line is written. The
  // check also guards the access to the first element.
  ASSERT_EQ(run.Lines().size(), 1u);
  // Only the beginning is compared, because the system's error text follows the path.
  EXPECT_EQ(run.Lines()[0].rfind("8 Failed to read plugin supported binary file: " + missing, 0), 0u);
}

// Through the pipeline: the output is gone once read, a converter that
// writes nothing leaves the file unreadable (reason 11) instead of giving it
// the text of the file before, and an RTF is indexed by its converter's page.
TEST(ConvertBinaryFile, NoTextOutlivesItsFile) {
  DispatchRun run([] {
    AddTestExtension(".pdf", FileType::Pdf);
    AddTestExtension(".rtf", FileType::Rtf);
  });
  // Returns -1 when ProcessFile comes back normally and the skip reason when it throws. After a
  // throw *indexed keeps its former value.
  const auto process = [](const std::string& path, bool* indexed) {
    FileType type = FileType::Unknown;
    int64_t date = 0;
    try {
      *indexed = ProcessFile(path.c_str(), &date, &type, nullptr, FileType::Unknown, nullptr);
      return -1;
    } catch (SkipSignal) {
      return static_cast<int>(SkipReason());
    }
  };
  bool indexed = false;
  run.Control(R"({"pdftotext_x64": {"output": "<html><body>first words</body></html>"}})");
  EXPECT_EQ(process(run.File("first.pdf"), &indexed), -1);
  EXPECT_TRUE(indexed);
  EXPECT_FALSE(std::filesystem::exists(run.Out()));

  // The converter reports success but writes nothing. Had the output of first.pdf survived, its
  // words would be indexed under second.pdf.
  run.Control(R"({"pdftotext_x64": {"status": 0}})");
  EXPECT_EQ(process(run.File("second.pdf"), &indexed), static_cast<int>(kSkipUnreadable));

  run.Control(R"({"unrtf": {"output": "<html><head><title>Notes</title></head><body>rtf words</body></html>"}})");
  WriteFileBytes(run.Out(), "<html><body>stale words</body></html>");
  // Still true from first.pdf, so without the reset the check below would prove nothing.
  indexed = false;
  EXPECT_EQ(process(run.File("notes.rtf"), &indexed), -1);
  EXPECT_TRUE(indexed);
  EXPECT_FALSE(std::filesystem::exists(run.Out()));
  const Lines lines = run.Lines();
  // Calling File again rewrites notes.rtf, which does no harm after processing, and gives the path
  // expected in the log.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0 Indexing " + run.File("notes.rtf")), lines.end());
}

TEST(ConvertBinaryFile, TypeTables) {
  for (FileType t : {FileType::Doc, FileType::Ppt, FileType::Xls, FileType::Mp3, FileType::Torrent}) {
    EXPECT_FALSE(ConverterWritesFile(t));
  }
  for (FileType t : {FileType::Pdf, FileType::Image, FileType::HTML}) EXPECT_TRUE(ConverterWritesFile(t));
  // No converter runs here, so the plain pipeline run is enough. Every side file switch is turned
  // on, which shows that Unknown and Media are refused by their type and not by a setting.
  PipelineRun run([] {
    g_config.PLUGIN_DESCFILES = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    g_config.BINUSEDESC = 1;
  });
  EXPECT_FALSE(IsDescFileEnabled(FileType::Unknown));
  EXPECT_FALSE(IsDescFileEnabled(FileType::Media));
  EXPECT_TRUE(IsDescFileEnabled(FileType::Binary));
  EXPECT_TRUE(IsDescFileEnabled(FileType::Zip));
}

}  // namespace
