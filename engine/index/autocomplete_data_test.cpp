#include "engine/index/autocomplete_data.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/url_util.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_writer.h"

namespace {

// One of tests/lib/test_servers.py's servers, for the life of the object.
class TestServer {
 public:
  explicit TestServer(const std::string& kind, const std::string& folder = "") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      const std::string script = std::string(VESK_SOURCE_DIR) + "/tests/lib/test_servers.py";
      execlp("python3", "python3", script.c_str(), kind.c_str(), folder.empty() ? nullptr : folder.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    char line[64] = "";
    if (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) std::sscanf(line, "PORT %d", &port_);
    if (in != nullptr) std::fclose(in);
  }
  ~TestServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string LogLine(const std::string& query, int matches) {
  return "2026-12-01, 10:11:12, 127.0.0.1, \"" + query + "\", Matches = " + std::to_string(matches) +
         ", AND, PerPage = 10, PageNum = 0, No cats, Time = 0.001, Rec = 0\r\n";
}

class AutocompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfigForTest();
    SetConfigText(g_config.OUTDIR, folder_.path());
    g_config.USEAUTOCOMPLETE = 1;
    g_autocompleteDictionary = std::make_unique<Dictionary>(1000, 64);
    g_indexWriteResults.maxKeyWordLineLen = 256;
    TestDownloadLimits() = DownloadLimits{2, 100, 2};
  }
  void TearDown() override {
    g_autocompleteDictionary.reset();
    TestDownloadLimits() = DownloadLimits{};
  }
  void AddWord(std::u32string base, std::vector<std::u32string> variants = {}) {
    DictEntryRef entry = 0;
    g_autocompleteDictionary->Add(base, 0, &entry);
    DictVariantRef last = 0;
    for (const auto& v : variants) last = g_autocompleteDictionary->AddVariant(entry, v, last);
  }
  void ImportFrom(const std::string& source, int count = 10) {
    g_config.USEAUTOCOMPLETE_IMPORT = 1;
    g_config.AUTOCOMPLETE_IMPORTNUM = count;
    SetConfigText(g_config.AUTOCOMPLETE_IMPORTURL, source);
  }
  std::string Written() {
    EXPECT_EQ(WriteAutocompleteFile(), 1);
    return ReadFileBytes(folder_.File("vesk_autocomplete.vdat"));
  }
  bool NoTemporary() const { return !std::filesystem::exists(folder_.File("searchwords.log.tmp")); }

  TempFolder folder_;
  CapturingLog log_;
};

TEST_F(AutocompleteTest, EmptySourcesGiveAnEmptyFile) { EXPECT_EQ(Written(), ""); }

TEST_F(AutocompleteTest, DictionaryWordsThenNewSuggestionsThenLogQueries) {
  AddWord(U"garden", {U"Garden", U"GARDEN"});
  AddWord(U"caf\u00e9");
  SetConfigText(g_config.AUTOCOMPLETE[0], "garden");  // a base word: not again
  SetConfigText(g_config.AUTOCOMPLETE[1], "Garden");  // differs in case
  SetConfigText(g_config.AUTOCOMPLETE[2], "roses");
  WriteFileBytes(folder_.File("search.log"), LogLine("tulips", 2) + LogLine("tulips", 1) + LogLine("weeds", 0));
  ImportFrom(folder_.File("search.log"));
  EXPECT_EQ(Written(), "Garden\nGARDEN\ncaf\xc3\xa9\nGarden\nroses\ntulips\n");
  EXPECT_TRUE(log_.HasText("Parsing log file: " + folder_.File("search.log")));
}

TEST_F(AutocompleteTest, ImportNumberZeroAndOtherSchemesAreNoDownload) {
  WriteFileBytes(folder_.File("search.log"), LogLine("tulips", 2));
  ImportFrom(folder_.File("search.log"), 0);
  EXPECT_EQ(Written(), "");
  for (const char* url : {"HTTP://127.0.0.1:1/search.log", "https://127.0.0.1:1/search.log"}) {
    ImportFrom(url);
    EXPECT_EQ(Written(), "");
    EXPECT_TRUE(log_.HasText(std::string("Failed to parse log file for autocomplete: ") + url));
  }
}

TEST_F(AutocompleteTest, DownloadsTheLogOverHttp) {
  WriteFileBytes(folder_.File("search.log"), LogLine("tulips", 2));
  TestServer server("static", folder_.path());
  ImportFrom(server.Url("/search.log"));
  EXPECT_EQ(Written(), "tulips\n");
  EXPECT_TRUE(NoTemporary());
}

TEST_F(AutocompleteTest, FailedDownloadsLeaveNoTemporaryAndNoCredentials) {
  TestServer stall("stall");
  TestServer missing("404");
  std::filesystem::create_directory(folder_.File("sub"));
  TestServer site("static", folder_.path());
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"stalling server", stall.Url("/search.log")},
      {"404", missing.Url("/search.log")},
      {"redirect is not followed", site.Url("/sub")},  // a folder answers 301
      {"nothing listening", "http://127.0.0.1:1/search.log"},
      {"credentials", "http://user:secret@127.0.0.1:1/search.log"},
  };
  for (const auto& c : cases) {
    log_.lines.clear();
    ImportFrom(c.url);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Written(), "") << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
    EXPECT_TRUE(log_.HasText("Failed to download log file to include in autocomplete file.")) << c.name;
    EXPECT_TRUE(log_.HasText("Created autocomplete file (vesk_autocomplete.vdat)")) << c.name;
    EXPECT_TRUE(NoTemporary()) << c.name;
    for (const auto& l : log_.lines) EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  }
}

// Only a lower-case "http://" is downloaded; any other source is a local
// path, and its log lines carry no credentials either.
TEST_F(AutocompleteTest, ALocalSourceNamedLikeAUrlIsLoggedWithoutCredentials) {
  for (const char* source : {"HTTP://user:secret@127.0.0.1:1/search.log", "https://user:secret@127.0.0.1:1/s.log",
                             "Ftp://secret@host/s.log"}) {
    log_.lines.clear();
    ImportFrom(source);
    Written();
    for (const auto& l : log_.lines) EXPECT_EQ(l.text.rfind("Downloading log file", 0), std::string::npos) << l.text;
    EXPECT_TRUE(log_.HasText("Parsing log file: " + WithoutUserInfo(source))) << source;
    EXPECT_TRUE(log_.HasText("Created autocomplete file (vesk_autocomplete.vdat)")) << source;
    for (const auto& l : log_.lines) EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  }
}

}  // namespace
