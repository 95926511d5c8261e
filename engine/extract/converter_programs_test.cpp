/*
 * Exercises detection and the converter runners against a fake converter script that is linked
 * under each program's name. PluginFolder builds a temporary application folder, points the global
 * folders at it and runs DetectPlugins, so each test starts with fresh paths and flags. A test
 * then sets g_config or writes a control file, calls a runner, and checks the recorded arguments,
 * PluginErrorText, the skip reason or the output file. Configuration, paths and error text are
 * process-wide, so these tests cannot share one process in parallel.
 */
#include "engine/extract/converter_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_types.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"

// Converter names carry the 64-bit mark in the 64-bit build only.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define X64 "_x64"
#else
// Must agree with kBuildSuffix in converter_programs.cpp, or detection would look for names the
// fixture did not link. Being a literal, it joins the neighbouring string at compile time.
#define X64 ""
#endif

namespace {

const char* const kAllPlugins[] = {"pdftotext" X64, "odt2txt" X64, "docxtract" X64, "exiftool",
                                   "swf2html" X64,  "wpd2text",    "unrtf",         "djvutxt"};

// One recorded run of the fake converter: the program name it ran under, its arguments without
// that name, and its open descriptors as text, for example "0,1,2".
struct Call {
  std::string name;
  std::vector<std::string> args;
  std::string fds;
};

// An application folder whose plugins/ links the fake converter under the
// given names; detection has run over it.
class PluginFolder {
 public:
  // The order matters: the configuration is reset before detection, since detection adds to the
  // disabled extensions, and the links and both global folders must be in place before
  // DetectPlugins looks for them. Error text and skip reason are cleared last, so a test sees only
  // what its own runs leave behind.
  explicit PluginFolder(std::vector<std::string> names = {std::begin(kAllPlugins), std::end(kAllPlugins)}) {
    ResetConfigForTest();
    plugins_ = app_.File("plugins");
    std::filesystem::create_directory(plugins_);
    for (const std::string& n : names) {
      std::filesystem::create_symlink(VESK_SOURCE_DIR "/tests/tools/fake_converter.py", plugins_ + "/" + n);
    }
    std::snprintf(g_AppFolder, sizeof g_AppFolder, "%s", app_.path().c_str());
    std::snprintf(g_UserDataFolder, sizeof g_UserDataFolder, "%s", app_.path().c_str());
    DetectPlugins();
    PluginErrorText[0] = '\0';
    SetSkipReason(0);
  }

  // Replaces the whole control file, so settings from an earlier call do not linger. The tests key
  // it by program name, or by "*" for whichever program runs.
  void Control(const std::string& json) const { WriteFileBytes(plugins_ + "/control.json", json); }

  // Each line of the record holds the name and the arguments parted by \x1f, then \x1e and the
  // descriptor list. Control characters serve as separators so that arguments with spaces, quotes
  // or commas come back unchanged.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::istringstream in(ReadFileBytes(plugins_ + "/calls.txt"));
    std::string line;
    while (std::getline(in, line)) {
      Call c;
      // The descriptor list is split off first; otherwise it would stick to the last argument.
      const size_t mark = line.find('\x1e');
      c.fds = line.substr(mark + 1);
      std::istringstream fields(line.substr(0, mark));
      std::string field;
      std::getline(fields, c.name, '\x1f');
      while (std::getline(fields, field, '\x1f')) c.args.push_back(field);
      calls.push_back(c);
    }
    // Removing the record makes each look return only the runs since the previous one, which
    // LastArgs relies on. Removing a file that does not exist is no error.
    std::filesystem::remove(plugins_ + "/calls.txt");
    return calls;
  }

  // The arguments of the one call since the last look.
  std::vector<std::string> LastArgs() const {
    const std::vector<Call> calls = Calls();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. The
    // check for an empty list below then keeps back() from being called on nothing.
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? std::vector<std::string>{} : calls.back().args;
  }

  // The space in the name makes ordinary runs cover path quoting as well. The tests pass only the
  // path and do not create the file.
  std::string In() const { return app_.File("in file.doc"); }
  std::string Out() const { return app_.File("vesk_plugin.out"); }
  const TempFolder& app() const { return app_; }

  // A member, so it is constructed before the constructor's body runs and therefore also captures
  // the messages logged by DetectPlugins.
  CapturingLog log;

 private:
  TempFolder app_;
  std::string plugins_;
};

using Args = std::vector<std::string>;

TEST(DetectPlugins, AllConvertersFound) {
  PluginFolder folder;
  for (FileType t : {FileType::Doc, FileType::Pdf, FileType::Ppt, FileType::Xls, FileType::Image, FileType::Media,
                     FileType::Office2007, FileType::Wpd, FileType::Rtf, FileType::Djvu, FileType::Mht}) {
    EXPECT_EQ(ConverterAvailable[ToInt(t)], 1) << ToInt(t);
  }
  // Swf and OpenDocument stay at 0 although swf2html and odt2txt are linked: detection fills in
  // their paths but sets no flag for them.
  for (FileType t : {FileType::Swf, FileType::OpenDocument, FileType::Dwf, FileType::HTML, FileType::Torrent}) {
    EXPECT_EQ(ConverterAvailable[ToInt(t)], 0) << ToInt(t);
  }
  EXPECT_EQ(g_config.DISABLED_EXTENSIONS_COUNT, 0);
  EXPECT_EQ(ConverterPaths.pdf, folder.app().File("plugins/pdftotext" X64));
  EXPECT_EQ(ConverterPaths.exif, folder.app().File("plugins/exiftool"));
  // The linked copy wins over /usr/bin, whatever the machine has installed there.
  EXPECT_EQ(ConverterPaths.wpd, folder.app().File("plugins/wpd2text"));
  EXPECT_EQ(ConverterPaths.rtf, folder.app().File("plugins/unrtf"));
  EXPECT_EQ(ConverterPaths.djvu, folder.app().File("plugins/djvutxt"));
}

TEST(DetectPlugins, NoConverterFound) {
  // The empty list has to be given explicitly, as the default argument links all the converters.
  PluginFolder folder(std::vector<std::string>{});
  // Wpd cannot be checked here, because its flag depends on whether the machine running the test
  // has wpd2text in /usr/bin.
  for (FileType t : {FileType::Pdf, FileType::Image, FileType::Media, FileType::Office2007}) {
    EXPECT_EQ(ConverterAvailable[ToInt(t)], 0) << ToInt(t);
  }
  // Set without looking for a program, so it survives an empty plugins folder.
  EXPECT_EQ(ConverterAvailable[ToInt(FileType::Doc)], 1);
  // .pdf, .rtf, .djvu, .djv, four Office 2007 and seventeen image and media
  // extensions.
  ASSERT_EQ(g_config.DISABLED_EXTENSIONS_COUNT, 25);
  int warnings = 0;
  for (const auto& l : folder.log.lines) warnings += l.type == kLogWarning;
  // One each for PDF, RTF, DjVu and Office 2007, and two for the missing exiftool, video and
  // image. A missing wpd2text logs nothing.
  EXPECT_EQ(warnings, 6);
  EXPECT_TRUE(folder.log.Has("Cannot find plugin for RTF files. RTF file support disabled.", kLogWarning));
  EXPECT_TRUE(folder.log.Has("Cannot find plugin for DjVu files. DjVu file support disabled.", kLogWarning));
  EXPECT_EQ(ConverterAvailable[ToInt(FileType::Mht)], 1);  // read by the engine itself
  EXPECT_TRUE(folder.log.Has("Cannot find plugin for video files. Video file support disabled.", kLogWarning));
  EXPECT_TRUE(folder.log.Has("Cannot find plugin for image files. Image file support disabled.", kLogWarning));
  // The last entry pins the order: images are disabled after everything else, and ".tif" ends
  // their list.
  EXPECT_STREQ(g_config.DISABLED_EXTENSIONS[24], ".tif");
  // wpd2text comes from /usr/bin, never from the search path.
  EXPECT_EQ(ConverterPaths.wpd, "/usr/bin/wpd2text");
}

// Covers the choices RunPdfPlugin makes: methods 0, 1 and 2, the unknown method 5 that falls back
// to "-layout", and the password, which is passed only when it is both switched on and non-empty.
// The password with a space must arrive as a single argument.
TEST(ConverterCommandLines, PdfMethodsPasswordsAndMeta) {
  PluginFolder folder;
  struct Case {
    int method;
    bool usePassword;
    const char* password;
    bool meta;
    Args expected;
  };
  const std::string in = folder.In();
  const std::string out = folder.Out();
  const Case cases[] = {
      {0, false, "", false, {"-enc", "UTF-8", "-layout", in, out}},
      {1, false, "", false, {"-enc", "UTF-8", "-raw", in, out}},
      {2, false, "", false, {"-enc", "UTF-8", in, out}},
      {5, false, "", false, {"-enc", "UTF-8", "-layout", in, out}},
      {0, true, "", false, {"-enc", "UTF-8", "-layout", in, out}},
      {0, true, "s3cret word", true, {"-htmlmeta", "-opw", "s3cret word", "-enc", "UTF-8", "-layout", in, out}},
      {0, false, "unused", false, {"-enc", "UTF-8", "-layout", in, out}},
  };
  // Every setting the PDF command line depends on is written in each round, so no case inherits a
  // value from the one before.
  for (const Case& c : cases) {
    g_config.PLUGIN_PDF_METHOD = c.method;
    g_config.PLUGIN_PDF_USEPASSWORD = c.usePassword;
    std::snprintf(g_config.PLUGIN_PDF_PASSWORD, sizeof g_config.PLUGIN_PDF_PASSWORD, "%s", c.password);
    g_config.PLUGIN_USEMETA.PDF = c.meta;
    EXPECT_TRUE(RunPdfPlugin(in.c_str(), out.c_str()));
    EXPECT_EQ(folder.LastArgs(), c.expected) << "method " << c.method;
  }
}

TEST(ConverterCommandLines, EachConverter) {
  PluginFolder folder;
  const std::string in = folder.In();
  const std::string out = folder.Out();
  struct Case {
    bool meta;
    bool textOnly;
    const char* flags;
  };
  // Each combination must give exactly one flags argument, down to the bare "-" when both settings
  // are off.
  for (const Case c :
       {Case{false, false, "-"}, Case{true, false, "-i"}, Case{false, true, "-s"}, Case{true, true, "-is"}}) {
    g_config.PLUGIN_USEMETA.OFFICE = c.meta;
    g_config.PLUGIN_TEXTONLY.OFFICE = c.textOnly;
    EXPECT_TRUE(RunOfficePlugin(in.c_str(), out.c_str()));
    EXPECT_EQ(folder.LastArgs(), (Args{in, out, c.flags}));
  }
  // The remaining runners have no settings that change their arguments, so one call each is
  // enough. For exiftool, wpd2text and unrtf the output path is absent from the expected list,
  // since their standard output is directed into that file.
  EXPECT_TRUE(RunOpenDocumentPlugin(in.c_str(), out.c_str()));
  EXPECT_EQ(folder.LastArgs(), (Args{"--encoding=UTF-8", "--output=" + out, in}));
  EXPECT_TRUE(RunExifPlugin(in.c_str(), out.c_str()));
  EXPECT_EQ(folder.LastArgs(), (Args{"-S", "-fast2", in}));
  EXPECT_TRUE(RunWpdPlugin(in.c_str(), out.c_str()));
  EXPECT_EQ(folder.LastArgs(), (Args{in}));
  EXPECT_TRUE(RunSwfPlugin(in.c_str(), out.c_str()));
  EXPECT_EQ(folder.LastArgs(), (Args{"-o", out, in}));
  EXPECT_TRUE(RunRtfPlugin(in.c_str(), out.c_str()));
  EXPECT_EQ(folder.LastArgs(), (Args{"--html", in}));
  EXPECT_TRUE(RunDjvuPlugin(in.c_str(), out.c_str()));
  EXPECT_EQ(folder.LastArgs(), (Args{in, out}));
}

TEST(ConverterCommandLines, PathsReachTheProgramAsOneArgument) {
  PluginFolder folder;
  // Spaces, both kinds of quotes, semicolons, a command substitution, backticks and a star: a
  // shell would split or expand these, so an unchanged arrival shows that none stands in between.
  const char* const paths[] = {"/a folder/with spaces.pdf", "/q/\"quoted\" 'both'.pdf", "/s/a;rm -rf x;.pdf",
                               "/d/$(echo no)`x`*.pdf"};
  for (const char* path : paths) {
    // The output folder need not exist: the PDF runner hands the path over as an argument and does
    // not create the file itself.
    EXPECT_TRUE(RunPdfPlugin(path, "/out dir/vesk_plugin.out"));
    const Args args = folder.LastArgs();
    ASSERT_GE(args.size(), 2u);
    // The PDF runner puts its two paths last, so the input is the last argument but one, whatever
    // options precede it.
    EXPECT_EQ(args[args.size() - 2], path);
    EXPECT_EQ(args.back(), "/out dir/vesk_plugin.out");
  }
  // A relative path that looks like an option goes as "./-...".
  EXPECT_TRUE(RunOfficePlugin("-x.docx", "-out/file"));
  // Both the input and the output path get the "./" prefix; the bare "-" at the end is the flags
  // argument and has to stay as it is.
  EXPECT_EQ(folder.LastArgs(), (Args{"./-x.docx", "./-out/file", "-"}));
}

TEST(ConverterCommandLines, ChildGetsOnlyTheStandardDescriptors) {
  PluginFolder folder;
  // Without close-on-exec the descriptor would survive into the started program unless the runner
  // keeps it out, and it would then show up in the recorded list.
  const int stray = open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(stray, 3);
  EXPECT_TRUE(RunExifPlugin(folder.In().c_str(), folder.Out().c_str()));
  // The two runs take different routes: exiftool's standard output goes into a file, while
  // pdftotext writes its output file itself.
  EXPECT_TRUE(RunPdfPlugin(folder.In().c_str(), folder.Out().c_str()));
  close(stray);
  for (const Call& c : folder.Calls()) EXPECT_EQ(c.fds, "0,1,2") << c.name;
}

using Runner = bool (*)(const char*, const char*);

// Walks through the status tables of five converters, with numbered rows and the catch-all row for
// each. Status 4 from swf2html has a row without text, so the run fails and the message stays
// empty.
TEST(ConverterExitStatus, ErrorTextPerStatus) {
  PluginFolder folder;
  const std::string in = folder.In();
  struct Case {
    const char* program;
    Runner run;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"pdftotext" X64, RunPdfPlugin, 1, "Failed to read or parse PDF file. File may require a password."},
      {"pdftotext" X64, RunPdfPlugin, 2, "Failed to write output file " + folder.Out()},
      {"pdftotext" X64, RunPdfPlugin, 3,
       "This file is protected by Acrobat Security settings which prohibit content from being extracted."},
      {"pdftotext" X64, RunPdfPlugin, 9, "Error while converting PDF file. Exit code: 9"},
      {"odt2txt" X64, RunOpenDocumentPlugin, 1, "Could not open OpenDocument file (error reading from: " + in + ")"},
      {"odt2txt" X64, RunOpenDocumentPlugin, 2, "Unable to write temporary files required (" + in + ")"},
      {"odt2txt" X64, RunOpenDocumentPlugin, 3, "Could not recognise OpenDocument file format"},
      {"odt2txt" X64, RunOpenDocumentPlugin, 7, "Error while converting OpenDocument file (error code: 7)"},
      {"docxtract" X64, RunOfficePlugin, 1, "Could not open Office 2007 file (error reading from: " + in + ")"},
      {"docxtract" X64, RunOfficePlugin, 2, "Unable to write temporary files required (" + in + ")"},
      {"docxtract" X64, RunOfficePlugin, 3, "Could not recognise Office 2007 file format"},
      {"docxtract" X64, RunOfficePlugin, 4, "Error while converting Office 2007 file (error code: 4)"},
      {"wpd2text", RunWpdPlugin, 1, "Could not open WPD file (error reading from: " + in + ")"},
      {"wpd2text", RunWpdPlugin, 2, "Could not open WPD file (error reading from: " + in + ")"},
      {"wpd2text", RunWpdPlugin, 3, "Could not recognise WPD file format"},
      {"wpd2text", RunWpdPlugin, 5, "Error while converting WPD file. Exit code: 5"},
      {"swf2html" X64, RunSwfPlugin, 1, "Could not open SWF file (error reading from: " + in + ")"},
      {"swf2html" X64, RunSwfPlugin, 2, "Could not open SWF file (error reading from: " + in + ")"},
      {"swf2html" X64, RunSwfPlugin, 3, "Could not recognise SWF file format"},
      {"swf2html" X64, RunSwfPlugin, 4, ""},
  };
  for (const Case& c : cases) {
    // Builds for example {"pdftotext_x64": {"status": 9}}, which makes the fake converter exit
    // with that status when run under that name.
    folder.Control(std::string("{\"") + c.program + "\": {\"status\": " + std::to_string(c.status) + "}}");
    // Runners do not empty the text themselves, so without this the swf2html case with no text
    // would still show the message of the case before it.
    PluginErrorText[0] = '\0';
    SetSkipReason(0);
    EXPECT_FALSE(c.run(in.c_str(), folder.Out().c_str())) << c.program << " " << c.status;
    EXPECT_EQ(PluginErrorText, c.text) << c.program << " " << c.status;
    // Status 3 occurs for several converters, but only the PDF runner turns it into a skip reason;
    // for the others the reason must stay 0.
    EXPECT_EQ(SkipReason(), c.status == 3 && c.run == RunPdfPlugin ? kSkipPdfConverter : 0u);
  }
  // exiftool's status never fails the conversion: its output is read.
  folder.Control(R"({"exiftool": {"status": 1, "stdout": "Title: x\n"}})");
  PluginErrorText[0] = '\0';
  EXPECT_TRUE(RunExifPlugin(in.c_str(), folder.Out().c_str()));
  EXPECT_EQ(ReadFileBytes(folder.Out()), "Title: x\n");
  EXPECT_STREQ(PluginErrorText, "");
}

TEST(ConverterExitStatus, SignalMissingProgramAndTimeOut) {
  PluginFolder folder;
  const std::string in = folder.In();
  const std::string out = folder.Out();
  folder.Control(R"({"*": {"signal": "TERM"}})");
  EXPECT_FALSE(RunPdfPlugin(in.c_str(), out.c_str()));
  // A signal is worded as status 0, which no numbered row of the PDF table matches, so the
  // catch-all row prints "Exit code: 0".
  EXPECT_STREQ(PluginErrorText, "Error while converting PDF file. Exit code: 0");
  // The same signal does not fail the exiftool runner, which accepts any end that yields a status.
  EXPECT_TRUE(RunExifPlugin(in.c_str(), out.c_str()));

  // Overwrites the path found by detection; the next fixture's DetectPlugins fills it in again. A
  // program that cannot be executed shows up as exit status 127, not as a failed start, so the PDF
  // table words the message.
  ConverterPaths.pdf = folder.app().File("plugins/missing_x64");
  EXPECT_FALSE(RunPdfPlugin(in.c_str(), out.c_str()));
  EXPECT_STREQ(PluginErrorText, "Error while converting PDF file. Exit code: 127");
  ConverterPaths.pdf = folder.app().File("plugins");  // a folder cannot be executed either
  EXPECT_FALSE(RunPdfPlugin(in.c_str(), out.c_str()));
  EXPECT_STREQ(PluginErrorText, "Error while converting PDF file. Exit code: 127");

  folder.Control(R"({"*": {"delay": 30}})");
  g_config.PLUGINUSETIMEOUT = 1;
  g_config.PLUGINTIMEOUTVALUE = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RunOfficePlugin(in.c_str(), out.c_str()));
  // Ignoring the exit status does not extend to time-outs: the exiftool runner must fail here too.
  EXPECT_FALSE(RunExifPlugin(in.c_str(), out.c_str()));
  EXPECT_STREQ(PluginErrorText, "Converter stopped after 300 ms");
  // Two stopped runs need about 600 ms together. The wide bound leaves room for a slow machine and
  // still fails if a run is waited out instead of stopped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

// Plants a symbolic link at the output path, pointing to another file. Had the runner opened the
// link's target, the converter's output would have replaced "keep me".
TEST(ConverterOutputFile, CreatedPrivatelyWithoutFollowingLinks) {
  PluginFolder folder;
  const std::string victim = folder.app().File("victim.txt");
  WriteFileBytes(victim, "keep me");
  std::filesystem::create_symlink(victim, folder.Out());
  folder.Control(R"({"*": {"stdout": "Title: fresh\n"}})");
  EXPECT_TRUE(RunExifPlugin(folder.In().c_str(), folder.Out().c_str()));
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_EQ(ReadFileBytes(folder.Out()), "Title: fresh\n");
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link, and a link left in place would then
  // pass as a regular file.
  ASSERT_EQ(lstat(folder.Out().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the owner may read or write the output, since it holds text taken from the user's
  // documents.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The WPD runner is used because its output file is created by the engine for the child's
  // standard output, so a missing folder makes the start fail. Only the fixed part of the message
  // is compared, as the rest holds the path and the system's error text.
  EXPECT_FALSE(RunWpdPlugin(folder.In().c_str(), folder.app().File("no such folder/out").c_str()));
  EXPECT_NE(std::string(PluginErrorText).find("Unable to create converter output file"), std::string::npos);
}

}  // namespace
