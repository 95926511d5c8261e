/*
 * Runs external converter programs on one document at a time and turns the way each child ended
 * into success or a message in PluginErrorText. DetectPlugins has to run first, once g_AppFolder
 * and g_UserDataFolder are set: it fills ConverterPaths, which the runners read, and the
 * ConverterAvailable flags. A runner builds its argument list and passes it with a status table to
 * RunAndJudge, which calls RunConverter for the child process and the logging, then picks the
 * message. The exiftool runner calls RunConverter directly, because it ignores the exit status.
 * PluginErrorText, ConverterPaths and g_config are shared globals without a lock.
 */
#include "engine/extract/converter_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/extension_settings.h"
#include "engine/core/file_api.h"
#include "engine/core/file_types.h"
#include "engine/core/logger.h"
#include "engine/core/run_statistics.h"
#include "engine/extract/converter_runner.h"
#include "engine/index/index_data.h"

// Static storage starts zeroed, so the text is empty until a first failure writes it.
char PluginErrorText[kPluginErrorTextSize];
ConverterPathSet ConverterPaths;

namespace {

#if UINTPTR_MAX > 0xFFFFFFFFu
// Chosen at compile time by pointer width. UINTPTR_MAX comes from <cstdint>; were it undefined,
// the preprocessor would take it as 0 and the names would silently lose their suffix.
constexpr const char* kBuildSuffix = "_x64";
#else
constexpr const char* kBuildSuffix = "";
#endif

constexpr const char* kSystemProgramFolder = "/usr/bin";

// Built anew on each call, so a change of g_AppFolder takes effect at the next detection. Paths
// already stored in ConverterPaths do not follow it.
std::string PluginsFolder() { return std::string(g_AppFolder) + "/plugins"; }

// With g_AppFolder "/opt/app", PluginPath("pdftotext", true) gives
// "/opt/app/plugins/pdftotext_x64" in a 64-bit build, and PluginPath("exiftool", false) gives
// "/opt/app/plugins/exiftool" in any build. Nothing is checked on disk here.
std::string PluginPath(const char* name, bool buildSuffix) {
  return PluginsFolder() + "/" + name + (buildSuffix ? kBuildSuffix : "");
}

// stat follows symbolic links, so a link to a program counts as the program. The regular-file test
// is needed because folders usually carry the execute permission too and would pass access alone.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The format attribute lets the compiler check the arguments against the format. It sits on a
// separate declaration because GCC does not accept it in this position on a definition.
void SetErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Cuts the text to the buffer size less one and still terminates it, so a very long path
  // shortens the message instead of overrunning the buffer.
  std::vsnprintf(PluginErrorText, sizeof PluginErrorText, format, args);
  va_end(args);
}

void SetFlag(FileType type) { ConverterAvailable[ToInt(type)] = 1; }

// The list must end with nullptr; that entry is the loop's only stop.
void DisableAll(const char* const* extensions, FileType type) {
  for (const char* const* e = extensions; *e != nullptr; ++e) DisableExtension(*e, type);
}

// How one runner's child ended, for its exit-status table.
enum class RunEnd { Failed, Status };

// The first lines a converter wrote on its standard error (or output) go
// into the log under its name; the rest stay out.
constexpr int kCapturedLines = 5;
constexpr size_t kCapturedLineLength = 300;

// Splits the captured text at either line-end character. A "\r\n" pair yields an empty piece after
// the real line, which the blank test drops. Blank lines do not count towards the limit, so five
// lines with content can be logged however many empty ones lie between them. The failed flag only
// selects the log level: a converter that succeeds but complains is logged as a warning.
void LogCaptured(const std::string& captured, const char* label, bool failed) {
  int lines = 0;
  size_t at = 0;
  while (at < captured.size() && lines < kCapturedLines) {
    size_t end = captured.find_first_of("\r\n", at);
    if (end == std::string::npos) end = captured.size();
    // Longer lines are cut to the limit, but the next search still starts after the real line end,
    // so the cut-off rest is not logged as a line of its own.
    std::string line = captured.substr(at, std::min(end - at, kCapturedLineLength));
    at = end + 1;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    LogFormat(failed ? kLogError : kLogWarning, "[%s plugin error] %s", label, line.c_str());
    ++lines;
  }
}

// Runs the program; on Status, *status holds the exit status (0 after a
// signal, which still fails). Failed leaves its reason in PluginErrorText.
// outputPath is the file held below MAXFILESIZE_LIMIT.
RunEnd RunConverter(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& outputPath,
                    const char* label, int* status, bool* signaled) {
  // Kept in its own variable because the time-out message below quotes it. With the time-out
  // switched off it is 0, and a negative setting is also turned into 0 before it reaches the
  // limits.
  const int timeout = g_config.PLUGINUSETIMEOUT ? g_config.PLUGINTIMEOUTVALUE : 0;
  ChildLimits limits;
  limits.timeoutMs = timeout > 0 ? timeout : 0;
  limits.outputPath = outputPath;
  // No limit configured (0): nothing to hold the file to.
  limits.maxOutputBytes = outputPath.empty() || g_config.MAXFILESIZE_LIMIT <= 0 ? -1 : g_config.MAXFILESIZE_LIMIT;
  const ChildOutcome outcome = RunChildProcess(argv, stdoutPath, limits);
  *signaled = false;
  // Only a normal exit with status 0 counts as clean for the log level. That holds for exiftool as
  // well, so its non-zero status logs errors even though its runner returns true.
  const bool ok = outcome.end == ChildOutcome::End::Exited && outcome.exitStatus == 0;
  LogCaptured(outcome.captured, label, !ok);
  switch (outcome.end) {
    case ChildOutcome::End::NotStarted:
      // Failure to create the output file is told apart from other start failures, because there
      // the path and the system's reason can be named.
      if (outcome.outputNotCreated) {
        SetErrorText("Unable to create converter output file %s (%s)", stdoutPath.c_str(),
                     std::strerror(outcome.error));
      } else {
        SetErrorText("Failed to retrieve exit code from plugin.");
      }
      return RunEnd::Failed;
    case ChildOutcome::End::TimedOut: SetErrorText("Converter stopped after %d ms", timeout); return RunEnd::Failed;
    case ChildOutcome::End::OutputTooLarge:
      SetErrorText("Converter stopped: its output exceeds max file size (%lld bytes)",
                   static_cast<long long>(g_config.MAXFILESIZE_LIMIT));
      // Besides the text, the skip reason is set here, so each runner gets it without code of its
      // own.
      SetSkipReason(kSkipMaxFileSize);
      return RunEnd::Failed;
    case ChildOutcome::End::Signaled:
      *status = 0;
      *signaled = true;
      // The status is reported as 0 after a signal, so callers must look at *signaled before they
      // take 0 for success.
      return RunEnd::Status;
    case ChildOutcome::End::Exited: *status = outcome.exitStatus; return RunEnd::Status;
  }
  // Reached only if the outcome holds none of the listed values.
  return RunEnd::Failed;
}

// One row of a runner's exit-status table: the status (kOtherStatus for
// every other one) and its reason, whose one argument the row names.
constexpr int kOtherStatus = -1;
// Says which value fills the single conversion in the row's text. Input and Output need a %s there
// and Status a %d; the compiler cannot check this, since the text is only known through the table.
enum class TextArg { None, Input, Output, Status };
struct StatusText {
  int status;
  const char* text;  // null: the runner fails without a reason
  TextArg arg;
};

// Runs the program and judges its exit status by the table. A signal counts
// as status 0 for the choice of the text but still fails.
template <size_t N>
bool RunAndJudge(const std::vector<std::string>& argv, const std::string& stdoutPath, const char* label,
                 const StatusText (&table)[N], const char* inputPath, const char* outputPath,
                 int* exitStatus = nullptr) {
  int status = 0;
  bool signaled = false;
  // A Failed end has already put its own reason into PluginErrorText, so the table is not
  // consulted and *exitStatus keeps the caller's value.
  if (RunConverter(argv, stdoutPath, outputPath != nullptr ? outputPath : "", label, &status, &signaled) ==
      RunEnd::Failed) {
    return false;
  }
  // A signal is handed out as -1, so the caller cannot mistake the substitute status 0 for a real
  // one.
  if (exitStatus != nullptr) *exitStatus = signaled ? -1 : status;
  if (status == 0 && !signaled) return true;
  // For kPdfStatus, status 3 matches the third row, while status 9 passes the first three and ends
  // at the last, giving "Exit code: 9". A signal arrives as 0, matches no numbered row and also
  // ends at the last, giving "Exit code: 0".
  for (const StatusText& row : table) {
    if (row.status != status && row.status != kOtherStatus) continue;
    // PluginErrorText is left as it was, so it stays empty only if the caller emptied it before
    // the run.
    if (row.text == nullptr) return false;
    switch (row.arg) {
      // Passed through "%s", so a percent sign in such a text would be printed as it stands.
      case TextArg::None: SetErrorText("%s", row.text); break;
      case TextArg::Input: std::snprintf(PluginErrorText, sizeof PluginErrorText, row.text, inputPath); break;
      case TextArg::Output: std::snprintf(PluginErrorText, sizeof PluginErrorText, row.text, outputPath); break;
      case TextArg::Status: std::snprintf(PluginErrorText, sizeof PluginErrorText, row.text, status); break;
    }
    return false;
  }
  return false;
}

const StatusText kPdfStatus[] = {
    {1, "Failed to read or parse PDF file. File may require a password.", TextArg::None},
    {2, "Failed to write output file %s", TextArg::Output},
    {3, "This file is protected by Acrobat Security settings which prohibit content from being extracted.",
     TextArg::None},
    {kOtherStatus, "Error while converting PDF file. Exit code: %d", TextArg::Status},
};
const StatusText kOpenDocumentStatus[] = {
    {1, "Could not open OpenDocument file (error reading from: %s)", TextArg::Input},
    {2, "Unable to write temporary files required (%s)", TextArg::Input},
    {3, "Could not recognise OpenDocument file format", TextArg::None},
    {kOtherStatus, "Error while converting OpenDocument file (error code: %d)", TextArg::Status},
};
const StatusText kOfficeStatus[] = {
    {1, "Could not open Office 2007 file (error reading from: %s)", TextArg::Input},
    {2, "Unable to write temporary files required (%s)", TextArg::Input},
    {3, "Could not recognise Office 2007 file format", TextArg::None},
    {kOtherStatus, "Error while converting Office 2007 file (error code: %d)", TextArg::Status},
};
const StatusText kWpdStatus[] = {
    {1, "Could not open WPD file (error reading from: %s)", TextArg::Input},
    {2, "Could not open WPD file (error reading from: %s)", TextArg::Input},
    {3, "Could not recognise WPD file format", TextArg::None},
    {kOtherStatus, "Error while converting WPD file. Exit code: %d", TextArg::Status},
};
const StatusText kRtfStatus[] = {
    {kOtherStatus, "Error while converting RTF file. Exit code: %d", TextArg::Status},
};
const StatusText kDjvuStatus[] = {
    {kOtherStatus, "Error while converting DjVu file. Exit code: %d", TextArg::Status},
};
const StatusText kSwfStatus[] = {
    {1, "Could not open SWF file (error reading from: %s)", TextArg::Input},
    {2, "Could not open SWF file (error reading from: %s)", TextArg::Input},
    {3, "Could not recognise SWF file format", TextArg::None},
    {kOtherStatus, nullptr, TextArg::None},
};

}  // namespace

// Refusing '/' keeps the name inside the two folders looked at. The plugins folder comes first, in
// the same order in which DetectPlugins picks the wpd2text path.
bool IsCommandAvailable(const char* name) {
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return false;
  return IsExecutableFile(PluginsFolder() + "/" + name) ||
         IsExecutableFile(std::string(kSystemProgramFolder) + "/" + name);
}

void DetectPlugins() {
  ConverterPaths.pdf = PluginPath("pdftotext", true);
  ConverterPaths.openDocument = PluginPath("odt2txt", true);
  ConverterPaths.office = PluginPath("docxtract", true);
  ConverterPaths.exif = PluginPath("exiftool", false);
  ConverterPaths.swf = PluginPath("swf2html", true);
  ConverterPaths.rtf = PluginPath("unrtf", false);
  ConverterPaths.djvu = PluginPath("djvutxt", false);
  const std::string localWpd = PluginPath("wpd2text", false);
  // The /usr/bin path is stored without a check, so this field is never empty after detection.
  // Whether the program exists is settled by the flag further down.
  ConverterPaths.wpd = IsExecutableFile(localWpd) ? localWpd : std::string(kSystemProgramFolder) + "/wpd2text";
  // Run set-up moves these into the output folder before any conversion.
  const std::string data(g_UserDataFolder);
  g_tempPaths = {data + "/vesk_plugin.in", data + "/vesk_plugin.out", data + "/vesk_zip.in", data + "/vesk_zip.out"};

  // Clears the flags of an earlier detection first; the code below only ever sets them. Types
  // without a SetFlag call here, such as Swf and OpenDocument, stay at 0 although their paths are
  // filled.
  std::memset(ConverterAvailable, 0, sizeof ConverterAvailable);
  SetFlag(FileType::Doc);

  if (FileExists(ConverterPaths.pdf.c_str())) {
    SetFlag(FileType::Pdf);
    LogFormat(kLogDebug, "Plugin for PDF files found. PDF file support enabled.");
  } else {
    LogFormat(kLogWarning, "Cannot find plugin for PDF files. PDF file support disabled.");
    DisableExtension(".pdf", FileType::Pdf);
  }

  SetFlag(FileType::Ppt);
  SetFlag(FileType::Xls);

  if (FileExists(ConverterPaths.rtf.c_str())) {
    SetFlag(FileType::Rtf);
    LogFormat(kLogDebug, "Plugin for RTF files found. RTF file support enabled.");
  } else {
    LogFormat(kLogWarning, "Cannot find plugin for RTF files. RTF file support disabled.");
    DisableExtension(".rtf", FileType::Rtf);
  }

  if (FileExists(ConverterPaths.djvu.c_str())) {
    SetFlag(FileType::Djvu);
    LogFormat(kLogDebug, "Plugin for DjVu files found. DjVu file support enabled.");
  } else {
    LogFormat(kLogWarning, "Cannot find plugin for DjVu files. DjVu file support disabled.");
    static const char* const kDjvu[] = {".djvu", ".djv", nullptr};
    DisableAll(kDjvu, FileType::Djvu);
  }
  // MHT files are decoded by the engine itself.
  SetFlag(FileType::Mht);

  if (FileExists(ConverterPaths.office.c_str())) {
    SetFlag(FileType::Office2007);
    LogFormat(kLogDebug, "Plugin for Office 2007 files found. DOCX, XLSX, and PPTX file support enabled.");
  } else {
    LogFormat(kLogWarning, "Cannot find plugin for Office 2007 files. DOCX, XLSX, PPTX file support disabled.");
    static const char* const kOffice[] = {".docx", ".xlsx", ".pptx", ".ppsx", nullptr};
    DisableAll(kOffice, FileType::Office2007);
  }

  // One program serves two file types, so both flags stand or fall together. When it is missing,
  // the media extensions are disabled before the image ones, and the order of the disabled list
  // follows from that.
  if (FileExists(ConverterPaths.exif.c_str())) {
    SetFlag(FileType::Image);
    SetFlag(FileType::Media);
    LogFormat(kLogDebug, "Plugin for image files found. Image file support enabled. (Using Exif)");
    LogFormat(kLogDebug, "Plugin for video files found. Video file support enabled.");
  } else {
    LogFormat(kLogWarning, "Cannot find plugin for video files. Video file support disabled.");
    static const char* const kMedia[] = {".avi", ".wmv", ".mpg", ".mpeg", ".rmv", ".rmvb",
                                         ".flv", ".mov", ".qt",  ".wav",  nullptr};
    DisableAll(kMedia, FileType::Media);
    LogFormat(kLogWarning, "Cannot find plugin for image files. Image file support disabled.");
    static const char* const kImages[] = {".jpg", ".jpeg", ".jpe", ".gif", ".png", ".tiff", ".tif", nullptr};
    DisableAll(kImages, FileType::Image);
  }

  if (IsCommandAvailable("wpd2text")) {
    SetFlag(FileType::Wpd);
    LogFormat(kLogDebug, "Plugin for WPD files found. WPD file support enabled.");
  }
}

// Options come before the two paths. With meta off, no password and method 0 the arguments are
// "-enc UTF-8 -layout input output".
bool RunPdfPlugin(const char* inputPath, const char* outputPath) {
  std::vector<std::string> argv{ConverterPaths.pdf};
  if (g_config.PLUGIN_USEMETA.PDF) argv.emplace_back("-htmlmeta");
  // pdftotext takes the password only on its command line; it is never logged.
  if (g_config.PLUGIN_PDF_USEPASSWORD && g_config.PLUGIN_PDF_PASSWORD[0] != '\0') {
    argv.emplace_back("-opw");
    argv.emplace_back(g_config.PLUGIN_PDF_PASSWORD);
  }
  argv.emplace_back("-enc");
  argv.emplace_back("UTF-8");
  if (g_config.PLUGIN_PDF_METHOD == 1) {
    argv.emplace_back("-raw");
  } else if (g_config.PLUGIN_PDF_METHOD != 2) {
    argv.emplace_back("-layout");
  }
  argv.push_back(PathArgument(inputPath));
  argv.push_back(PathArgument(outputPath));
  int status = 0;
  if (RunAndJudge(argv, {}, "PDF", kPdfStatus, inputPath, outputPath, &status)) return true;
  // Status stays 0 when the run failed before an exit status existed and becomes -1 after a
  // signal, so only a real exit with 3 sets this skip reason.
  if (status == 3) SetSkipReason(kSkipPdfConverter);
  return false;
}

// The output path needs no PathArgument: behind "--output=" it cannot be taken for an option, even
// if it starts with '-'.
bool RunOpenDocumentPlugin(const char* inputPath, const char* outputPath) {
  const std::vector<std::string> argv{ConverterPaths.openDocument, "--encoding=UTF-8",
                                      std::string("--output=") + outputPath, PathArgument(inputPath)};
  return RunAndJudge(argv, {}, "OpenDocument", kOpenDocumentStatus, inputPath, outputPath);
}

bool RunOfficePlugin(const char* inputPath, const char* outputPath) {
  // The letters are gathered into one argument: both settings give "-is", and neither gives a bare
  // "-", which is still passed.
  std::string flags = "-";
  if (g_config.PLUGIN_USEMETA.OFFICE) flags += 'i';
  if (g_config.PLUGIN_TEXTONLY.OFFICE) flags += 's';
  const std::vector<std::string> argv{ConverterPaths.office, PathArgument(inputPath), PathArgument(outputPath), flags};
  return RunAndJudge(argv, {}, "Office 2007", kOfficeStatus, inputPath, outputPath);
}

bool RunExifPlugin(const char* inputPath, const char* outputPath) {
  const std::vector<std::string> argv{ConverterPaths.exif, "-S", "-fast2", PathArgument(inputPath)};
  int status = 0;
  bool signaled = false;
  // Whatever exiftool answers, its output is parsed.
  const std::string output = outputPath != nullptr ? outputPath : "";
  // The same path is both the target of standard output and the file held to the size limit. Only
  // a failed start, a time-out or oversized output returns false; a non-zero exit or a signal
  // returns true.
  return RunConverter(argv, output, output, "Image", &status, &signaled) == RunEnd::Status;
}

bool RunWpdPlugin(const char* inputPath, const char* outputPath) {
  const std::vector<std::string> argv{ConverterPaths.wpd, PathArgument(inputPath)};
  // The program gets no output argument; its standard output is directed into outputPath instead,
  // and that same file is watched for size.
  return RunAndJudge(argv, outputPath != nullptr ? outputPath : "", "WPD", kWpdStatus, inputPath, outputPath);
}

// The output path follows "-o" and so precedes the input here, the reverse of the other runners
// that pass two paths.
bool RunSwfPlugin(const char* inputPath, const char* outputPath) {
  const std::vector<std::string> argv{ConverterPaths.swf, "-o", PathArgument(outputPath), PathArgument(inputPath)};
  return RunAndJudge(argv, {}, "SWF", kSwfStatus, inputPath, outputPath);
}

bool RunRtfPlugin(const char* inputPath, const char* outputPath) {
  const std::vector<std::string> argv{ConverterPaths.rtf, "--html", PathArgument(inputPath)};
  return RunAndJudge(argv, outputPath != nullptr ? outputPath : "", "RTF", kRtfStatus, inputPath, outputPath);
}

bool RunDjvuPlugin(const char* inputPath, const char* outputPath) {
  const std::vector<std::string> argv{ConverterPaths.djvu, PathArgument(inputPath), PathArgument(outputPath)};
  return RunAndJudge(argv, {}, "DjVu", kDjvuStatus, inputPath, outputPath);
}
