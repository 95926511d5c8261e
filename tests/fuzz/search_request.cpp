// One whole search request over a folder of fuzzed index files: settings,
// dictionary, word map, page data, page info, page text, spelling,
// recommended links, autocomplete, template, the request's own query, the
// dictionary's lookup file and the page offsets.
//
// The request runs in a child process, as the web server runs it: a request
// may end the process (a category beyond the page records' bytes), and each
// request must start from a fresh program. A child that dies by a signal or
// a sanitizer report fails the input here.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "search/vesk_search.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kNames[] = {
    "settings.vdat",          "vesk_dictionary.vdat", "vesk_wordmap.vdat",  "vesk_pagedata.vdat",
    "vesk_pageinfo.vdat",     "vesk_pagetext.vdat",   "vesk_spelling.vdat", "vesk_recommended.vdat",
    "vesk_autocomplete.vdat", "search_template.html", "QUERY_STRING",       "vesk_dictlookup.vdat",
    "vesk_pageoffsets.vdat",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);
// Names keep their numbers: files added later go after the query.
constexpr size_t kQuery = 10;

}  // namespace

// A sanitizer report in the child ends it with status 86.
extern "C" const char* __asan_default_options() { return "exitcode=86:detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=86:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = fuzz::PrivateFolder();
  std::string query = "vesk_query=garden";
  for (size_t i = 0; i < kNameCount; ++i)
    if (i != kQuery) unlink((folder + "/" + kNames[i]).c_str());
  for (const fuzz::Record& r : fuzz::Unpack(data, size, kNameCount)) {
    if (r.name == kQuery) {
      query.assign(r.bytes.data(), r.bytes.size());
      query = query.c_str();  // the environment ends at a NUL
    } else {
      fuzz::WriteFile(folder + "/" + kNames[r.name], r.bytes);
    }
  }

  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(0);
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    setenv("REMOTE_ADDR", "127.0.0.1", 1);
    unsetenv("CONTENT_LENGTH");
    std::string program = folder + "/search.cgi";
    char* argv[] = {program.data(), nullptr};
    FindDataFolder(1, argv, query.c_str(), vsSetup);
    RunSearchRequest();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) std::abort();
  // 0 answered, 1 ended by the program itself; anything else is a report.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1) std::abort();
  return 0;
}
