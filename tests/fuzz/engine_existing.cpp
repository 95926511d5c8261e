// The existing-index jobs over a private output folder: the old settings
// file, the page files and the word map come from one packed input, and the
// job record picks what the control loop would run on them: the page list
// (the page-data thread's body, into a page-data buffer of its own) or page
// deletion of one URL or of a list file. The jobs catch their own failures;
// nothing may escape them.
//
// Job record: its first byte holds the job (bits 0-1: page list, one URL,
// list file by path, list file by name in the program folder), the platform
// (bits 2-3: PHP, ASP, JavaScript, CGI), bit 4 (no settings lines of the
// loaded configuration before the fuzzed ones) and bit 5 (sitemaps after a
// deletion); the rest is the URL argument.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/core/charset_table.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/shared_memory.h"
#include "engine/core/utf8.h"
#include "engine/index/existing_index.h"
#include "engine/index/index_writer.h"
#include "engine/index/index_run_fixture.h"
#include "engine/index/settings_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

enum Name { kSettings, kPageData, kPageInfo, kWordmap, kList, kJob, kNames };
const char* const kFileNames[] = {nullptr, "vesk_pagedata.vdat", "vesk_pageinfo.vdat", "vesk_wordmap.vdat",
                                  "deletelist.txt"};
const char* const kRemoved[] = {"settings.php",          "settings.asp",      "settings.vdat",  "vesk_pagedata.vdat",
                                "vesk_pageinfo.vdat",    "vesk_wordmap.vdat", "deletelist.txt", "vesk_wordmap.tmp",
                                "vesk_pageinfo.old.tmp", "sitemap.xml",       "sitemap.txt"};
constexpr int kPlatforms[] = {kOutputPhp, kOutputAsp, kOutputJavaScript, kOutputCgi};
// Small enough that a long page list runs out of room.
constexpr size_t kPageBufferSize = 8192;

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string path = fuzz::PrivateFolder() + "/out";
    std::filesystem::create_directory(path);
    return path;
  }();
  return folder;
}

// The page-data buffer the first page list of an engine makes, kept for
// every later one; marked for removal at once so that it never outlives us.
void MakePageBuffer() {
  static const bool made = [] {
    CreateIpcKeyFiles(fuzz::PrivateFolder().c_str());
    if (!CreateSharedPageData(IpcId, kPageBufferSize)) std::abort();
    const int id = shmget(ftok(PageDataKeyPath(), IpcId), 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    return true;
  }();
  (void)made;
}

std::string Utf8(const char32_t* text) {
  std::u32string_view wide(text);
  std::string out(wide.size() * 6 + 1, '\0');
  out.resize(EncodeUcs4ToUtf8(wide.data(), wide.size(), out.data(), out.size(), 0));
  return out;
}

// The lines the settings writer puts down for what the jobs compare.
void WriteMatchingSettings(std::FILE* out) {
  const EngineConfig& c = g_config;
  WriteSettingsInt(out, "UseUTF8", c.USE_UTF8 ? 1 : 0);
  const int charset = GetCodePageIndex();
  WriteSettingsString(out, "Charset",
                      c.USE_UTF8 || charset >= static_cast<int>(kCharsetTableSize) ? "UTF-8"
                                                                                   : CharsetTable[charset].name);
  WriteSettingsInt(out, "MinWordLen", c.MINWORDLEN);
  WriteSettingsInt(out, "SearchAsSubstring", c.SEARCHASSUBSTRING ? 1 : 0);
  WriteSettingsInt(out, "ToLowerSearchWords", c.NO_TOLOWER ? 0 : 1);
  WriteSettingsInt(out, "StripDiacritics", c.STRIPDIACRITICS ? 1 : 0);
  WriteSettingsInt(out, "UseDateTime", c.USEDATETIME ? 1 : 0);
  WriteSettingsInt(out, "UseVeskImage", c.VESKIMAGE ? 1 : 0);
  WriteSettingsString(out, "WordJoinChars", Utf8(c.WORDJOINCHARS).c_str());
  WriteSettingsInt(out, "Spelling", c.SPELLING ? 1 : 0);
  WriteSettingsInt(out, "Recommended", 0);
  WriteSettingsInt(out, "UseCats", 0);
  WriteSettingsInt(out, "MapAccents", c.MAPACCENTS.enabled ? 1 : 0);
  char version[1024];
  GetVersionString(version);
  WriteSettingsString(out, "Version", version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SilenceStdout();
  const std::string& folder = Folder();
  for (const char* name : kRemoved) std::remove((folder + "/" + name).c_str());

  std::string_view files[kNames];
  for (const fuzz::Record& r : fuzz::Unpack(data, size, kNames)) files[r.name] = r.bytes;
  const uint8_t control = files[kJob].empty() ? 0 : static_cast<uint8_t>(files[kJob][0]);
  const std::string argument(files[kJob].empty() ? std::string_view() : files[kJob].substr(1));

  TestRunDefaults(folder);
  g_config.OUTPUT = kPlatforms[(control >> 2) & 3];
  SetConfigText(g_ProgramFolder, folder);
  if (control & 0x20) {
    g_config.SITEMAP_TXT = 1;
    g_config.SITEMAP_XML = 1;
    SetConfigText(g_config.SITEMAP_BASEURL, "http://site.test/");
  }

  // Every file exists, empty when the input has none: a missing one only
  // costs the opening's wait.
  {
    // The jobs read a JavaScript folder's settings under the CGI name.
    const char* name = g_config.OUTPUT == kOutputPhp   ? "settings.php"
                       : g_config.OUTPUT == kOutputAsp ? "settings.asp"
                                                       : "settings.vdat";
    const std::string path = folder + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (!(control & 0x10)) WriteMatchingSettings(out);
    if (!files[kSettings].empty()) std::fwrite(files[kSettings].data(), 1, files[kSettings].size(), out);
    std::fclose(out);
  }
  for (int n = kPageData; n <= kList; ++n) fuzz::WriteFile(folder + "/" + kFileNames[n], files[n]);

  switch (control & 3) {
    case 0:
      MakePageBuffer();
      PageDataThread();
      break;
    case 1: DeletePages(argument.c_str(), false); break;
    case 2: DeletePages((folder + "/deletelist.txt").c_str(), true); break;
    default: DeletePages("deletelist.txt", true); break;
  }
  return 0;
}
