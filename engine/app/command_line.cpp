/*
 * Reads the argument list from left to right into a CommandLine record and turns usage errors into
 * texts, captions and an exit status. ParseArguments stops at the first error and returns it;
 * ParseCommandLine runs it on g_commandLine, then either shows the error and exits or publishes
 * the folder, the id and the debug switch to the globals. Since an argument acts as soon as it is
 * read, some results depend on the order of the arguments.
 */
#include "engine/app/command_line.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/logger.h"
#include "engine/core/url_util.h"

namespace {

// The examples the page-job errors show, and the site the console error
// points to.
constexpr const char* kExamplePageUrl = "http://www.example.com/newpage.html";
constexpr const char* kExampleSiteUrl = "http://www.example.com/";
constexpr const char* kVeskWebSite = "https://vesk.example.org/";

constexpr const char* kInvalidOptionText =
    "You have specified an invalid option as a parameter.\nPlease check the Vesk documentation for valid options "
    "and parameters.";
constexpr const char* kInvalidOptionCaption = "Invalid option or parameter specified";

// Text without a number gives 0, and characters after the number are ignored. Values beyond 32
// bits are clamped, since a plain cast could turn 3000000000 into a negative id; here it becomes
// 2147483647.
int32_t ParseIpcId(const char* text) {
  long value = strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Keeps at most kMaxPageArgument bytes and cuts the rest without a message. A later page option
// replaces an earlier one.
void SetPageArgument(CommandLine& line, const char* value, bool isList) {
  line.pageArgument.assign(value, strnlen(value, kMaxPageArgument));
  line.pageArgumentIsList = isList;
  line.autoRun = true;
}

void ReportInvalidOption(CommandLine& line) {
  ShowMessageBox(0, kInvalidOptionText, kInvalidOptionCaption, 0);
  ++line.invalidOptions;
}

}  // namespace

// The example addresses are pointers, not literals, so texts that use one are joined as
// std::string. Numbers outside 1 to 14 give an empty text.
std::string UsageErrorText(int number) {
  switch (number) {
    case 1: return "Autorun Spider mode requires a config file to be specified.\nEg: VeskEngine.exe -s vesk.vcfg";
    case 2: return "Autorun Offline mode requires a config file to be specified.\nEg: VeskEngine.exe -o vesk.vcfg";
    case 3: return "Missing parameter for udp folder.";
    case 4: return "Autorun Report mode requires a config file to be specified.\nEg: VeskEngine.exe -r vesk.vcfg";
    case 5:
      return "Incremental update mode requires an indexing modeand config file to be specified.\nEg: "
             "VeskEngine.exe -s -u vesk.vcfg";
    case 6:
      return std::string(
                 "Incremental add page requires an indexing mode, config file\nand URL/filepath to be "
                 "specified.\nEg: VeskEngine.exe vesk.vcfg -s -addpage ") +
             kExamplePageUrl;
    case 7:
      return std::string(
                 "You have specified incremental add page option with spider mode\nusing an invalid URL. "
                 "Note that you can only add a URL when using -addpage with spider mode.\nEg: "
                 "VeskEngine.exe vesk.vcfg -s -addpage ") +
             kExamplePageUrl;
    case 8:
      return "Incremental add pages requires an indexing mode, config file\nand a text file to be specified.\nEg: "
             "VeskEngine.exe vesk.vcfg -s -addpages newpageslist.txt";
    case 9:
      return std::string(
                 "Incremental add start point requires an indexing mode, config file\nand a URL/folder to "
                 "be specified.\nEg: VeskEngine.exe vesk.vcfg -s -addstartpt ") +
             kExampleSiteUrl;
    case 10:
      return "Incremental add start points requires an indexing mode, config file\nand a text file to be "
             "specified.\nEg: VeskEngine.exe vesk.vcfg -s -addstartpts newsites.txt";
    case 11:
      return std::string(
                 "Delete page requires a config file and URL to be specified\nEg. VeskEngine.exe vesk.vcfg "
                 "-deletepage ") +
             kExamplePageUrl + "\n";
    case 12:
      return "Delete pages requires a config file and text file to be specified\nEg. VeskEngine.exe vesk.vcfg "
             "-deletepages C:\\mydeleteurls.txt\n";
    case 13:
      return std::string(
                 "Console mode requires an auto-run option and config file to be specified.\neg. "
                 "\"VeskEngine.exe -c -s vesk.vcfg\"\n\nFor more information, see the Users Guide or visit "
                 "our website at\n") +
             kVeskWebSite;
    case 14: return "Incremental update is not available for offline mode.";
    default: return "";
  }
}

const char* UsageErrorCaption(int number) {
  switch (number) {
    case 1:
    case 2:
    case 4: return "No config file specified";
    case 7: return "Invalid URL for incremental addpage with spider mode";
    case 13: return "Missing command line parameters";
    case 14: return "Illegal parameter combination";
    default: return "Not enough parameters";
  }
}

// On an error, line keeps what the earlier arguments have set. The argc checks count arguments
// without looking at their kind, so "-s -d" passes though it names no configuration file.
UsageError ParseArguments(int argc, char** argv, CommandLine& line) {
  auto fail = [](int number) { return UsageError{number, number == 13 ? 3 : 1}; };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (strchr(arg, '/') != nullptr) {
        line.configPath = arg;
      } else {
        // Uses the folder known at this point, so -udp has to come before the file name to affect
        // it. A name such as sub/a.vcfg holds a '/' and stays relative to the working directory.
        line.configPath = line.userDataFolder + '/' + arg;
      }
      continue;
    }
    const char* name = arg + 1;
    // The cast keeps bytes above 127 from reaching tolower as negative values. For a lone "-" the
    // letter is the terminating zero, which matches no option.
    char letter = static_cast<char>(tolower(static_cast<unsigned char>(name[0])));
    auto is = [name](const char* option) { return strcasecmp(name, option) == 0; };
    // May itself look like an option: "-p -s" takes "-s" as the id, which gives 0, and spider mode
    // stays off.
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;

    // For s, o, r, u, p, d and c the first letter is enough, so -sitemap means spider mode. A full
    // name that shares such a letter has to be tested before it, as udp is before u and deletepage
    // before d.
    if (letter == 's' || is("spider")) {
      if (argc == 2) return fail(1);
      line.spider = true;
      line.autoRun = true;
    } else if (letter == 'o' || is("offline")) {
      if (argc == 2) return fail(2);
      line.offline = true;
      line.autoRun = true;
    } else if (is("autorun")) {
      line.autoRun = true;
      line.modeFromFile = true;
    } else if (is("udp")) {
      if (next == nullptr) return fail(3);
      line.userDataFolder = next;
      ++i;
    } else if (letter == 'r' || is("report")) {
      if (argc == 2) return fail(4);
      line.autoRun = true;
    } else if (letter == 'u' || is("update")) {
      if (argc < 4) return fail(5);
      line.autoRun = true;
      line.updateOption = true;
    } else if (is("addpage") || is("addpages") || is("addstartpt") || is("addstartpts")) {
      bool list = is("addpages") || is("addstartpts");
      int number = is("addpage") ? 6 : is("addpages") ? 8 : is("addstartpt") ? 9 : 10;
      // The five are the program, a mode, the configuration file, the option and its value.
      if (argc < 5 || next == nullptr) return fail(number);
      // Counts only a mode read earlier: in "-addpage docs/a.html a.vcfg -s" the value is not
      // checked.
      if (number == 6 && line.spider && !CheckURLKind(next, 0)) return fail(7);
      SetPageArgument(line, next, list);
      ++i;
    } else if (is("deletepage") || is("deletepages")) {
      bool list = is("deletepages");
      if (argc < 4 || next == nullptr) return fail(list ? 12 : 11);
      SetPageArgument(line, next, list);
      ++i;
    } else if (letter == 'p') {
      if (next == nullptr) {
        ReportInvalidOption(line);
        continue;
      }
      line.ipcId = ParseIpcId(next);
      ++i;
    } else if (letter == 'd' || is("debug")) {
      line.debug = true;
    } else if (letter == 'c') {
      if (argc < 4) return fail(13);
      line.console = true;
      line.autoRun = true;
    } else {
      ReportInvalidOption(line);
    }
  }
  // Tested after the loop because -o and -u may come in either order.
  if (line.offline && line.updateOption) return fail(14);
  return {};
}

// Needs g_commandLine.userDataFolder to be set, as file names are joined to it while parsing. The
// globals below are written only when parsing succeeds. Note that argv comes first here, unlike in
// ParseArguments.
void ParseCommandLine(char** argv, int argc) {
  UsageError error = ParseArguments(argc, argv, g_commandLine);
  if (error.number != 0) {
    ShowMessageBox(0, UsageErrorText(error.number).c_str(), UsageErrorCaption(error.number), 0);
    fflush(stdout);
    exit(error.status);
  }
  SetConfigText(g_UserDataFolder, g_commandLine.userDataFolder);
  IpcId = g_commandLine.ipcId;
  ApplyDebugSwitch();
}

void ApplyDebugSwitch() {
  // Without -d both settings keep their values; with it, a second call after ClearEngineConfig
  // brings them back.
  if (!g_commandLine.debug) return;
  g_config.LOGDEBUGMODE = 1;
  g_config.LOGWRITETOFILE = 1;
}
