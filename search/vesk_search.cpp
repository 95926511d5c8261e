/*
 * Drives one search request from the program path to the flushed output and holds the process-wide
 * engine, setup record and time stamps. FindDataFolder has to run first, because setup1 takes the
 * data folder and script name from the setup record. RunSearchRequest then calls the steps in
 * order, and a step that answers 0 ends the chain. The steps print their own messages, so the exit
 * status is 0 either way.
 */
#include "search/vesk_search.h"
#include "search/index_files.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "search/cgi_form.h"
#include "search/request_params.h"
#include "search/search_stemmer.h"

double starttime = 0;
double endtime = 0;
// Its constructor runs before main and stamps starttime, so setup counts towards the measured
// time. vsSetup and cgi are constructed later, so the constructor must not use them.
veskSearch vs;
veskSearchSetup vsSetup;
std::unique_ptr<CGI> cgi;

namespace {

constexpr size_t kScriptNameMax = 2047;
constexpr size_t kFolderArgumentMax = 259;

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined answers false.
bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Doubles the buffer from 512 bytes while the path does not fit, up to a last try with 2 MiB.
// After that, or on another error, "." still names the folder.
std::string WorkingFolder() {
  std::vector<char> buffer(512);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace

double GetTimeNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

double GetTimeDifference(double start, double end) { return end - start; }

veskSearch::veskSearch() {
  InitQuery();
  starttime = GetTimeNow();
}

veskSearch::~veskSearch() = default;

// Runs in the constructor and again after setup1 has read the settings, so resetting a setting
// here would lose the value from the file.
int veskSearch::InitQuery() {
  ResultsPerPage = 10;
  Page = 1;
  AllAny = 0;
  Sort = 0;
  QueryWords.clear();
  Query.clear();
  WordSource.clear();
  DisplayQuery.clear();
  DateFrom.clear();
  DateTo.clear();
  QueryPresent = false;
  MetaOnlySearch = false;
  MoreThanLimit = false;
  SkippedWords.clear();
  NumSkipped = 0;
  HighlightWords.clear();
  WildcardFlags.clear();
  PhraseHighlightWords.clear();
  InPhrase = false;
  HasPhrase = false;
  return 1;
}

int veskSearch::setup1(veskSearchSetup& setup) {
  DataFolder = setup.DataFolder;
  IndexSet.Open(DataFolder, {SettingsFileName, "vesk_dictionary.vdat", kWordmapFileName, PageDataFileName,
                             PageTextFileName, PageInfoFileName, kSpellingFileName, RecommendedFileName,
                             vesk::kDictLookupFileName, kPageOffsetsFileName});
  // This and the other defaults must be set before readSettings, which may replace them with the
  // file's values.
  LinkBase = setup.ScriptName;
  setup.AutoComplete = 0;
  UseBigPageInfoData = 0;
  LinkSeparator = "?";
  if (InitBuffers() != 0) {
    // Nothing can be shown without the page's buffers.
    std::printf("Content-type: text/html\n\nError: Memory Allocation Error");
    return 1;
  }
  for (std::string& text : Messages) text.clear();

  int code = readSettings();
  if (code == 0) {
    setup.DefaultSort = DefaultSort;
    return 0;
  }
  // The blank line ends the HTTP header, so this must come before any message text.
  PrintStr("Content-type: text/html\n\n");
  if (!SettingsMessage.empty()) PrintStr(SettingsMessage.c_str());
  switch (code) {
    case 1:
    case 5:
      PrintStr("Unable to load settings.vdat file.<br />The file appears to be invalid and may have been corrupted.");
      break;
    case 4:
      PrintStr(
          "Unable to load settings.vdat file due to lack of memory.<br />Check that the file is valid and not "
          "corrupted and that server load is normal.");
      break;
    case 6:
      veskprintf("Unable to open %s/%s.<br />Check file permissions and that file exists", DataFolder.c_str(),
                 SettingsFileName.c_str());
      break;
    // Other codes add no text of their own, but the request still ends.
    default: break;
  }
  return 1;
}

void FindDataFolder(int argc, char** argv, const char* query_string, veskSearchSetup& setup) {
  std::string path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  // A backslash wins over a slash wherever it stands; '/' is looked for only when the path has
  // none. "/srv/cgi/find.cgi" gives the folder "/srv/cgi" and the script "find.cgi".
  size_t sep = path.find_last_of('\\');
  if (sep == std::string::npos) sep = path.find_last_of('/');
  if (sep != std::string::npos) {
    setup.ScriptName = path.substr(sep + 1);
    setup.DataFolder = path.substr(0, sep);
  } else {
    setup.ScriptName = path;
    setup.DataFolder = WorkingFolder();
  }
  if (setup.ScriptName.size() > kScriptNameMax) setup.ScriptName.resize(kScriptNameMax);

  // A web server turns a query string without '=' into the arguments; the
  // folder option then comes from the visitor and is not honoured.
  if (query_string != nullptr && *query_string != '\0' && std::strchr(query_string, '=') == nullptr) return;

  // The loop goes on after a hit, so the last usable folder wins.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument fails the first test, so its second byte is not read. Only two characters
    // are compared, so "/Index" counts as the option too.
    if (arg[0] != '/' || std::toupper(static_cast<unsigned char>(arg[1])) != 'I') continue;
    if (i + 1 >= argc) continue;
    const char* folder = argv[i + 1];
    if (std::strlen(folder) <= kFolderArgumentMax && IsDirectory(folder)) setup.DataFolder = folder;
  }
}

int RunSearchRequest() {
  if (vs.setup1(vsSetup) == 1) {
    CloseCGI();
    std::fflush(stdout);
    return 0;
  }
  if (InitializeCGI()) {
    vs.InitQuery();
    // The flag is tested before LoadQuery, so it must be set by then; setup1 clears it.
    if (vsSetup.AutoComplete != 0) {
      if (vs.LoadQuery(vsSetup) != 0) vs.searchAC(vsSetup);
    } else if (vs.LoadQuery(vsSetup) != 0) {
      // The order matters: the dictionary is loaded only once the index files are open, and the
      // search needs both.
      if (vs.OpenIndexFiles(vsSetup) != 0 && vs.LoadDictionary(vsSetup, 0) != 0) vs.search(vsSetup);
    }
  }
  CloseCGI();
  std::fflush(stdout);
  return 0;
}
