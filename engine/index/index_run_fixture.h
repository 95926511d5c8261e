// Test support: one indexing run in a fresh temporary output folder.
//
// The constructor loads the default configuration, points OUTDIR at a new
// temporary folder, applies the test's changes and sets the run up; the
// destructor tears it down and removes the folder. Tokens() reads the page
// text written so far back as words and reserved IDs.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/utf8.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_data.h"
#include "engine/index/page_records.h"
#include "engine/index/wordmap.h"
#include "tests/lib/temp_folder.h"

inline std::string Utf8Of(std::u32string_view text) {
  std::string out(text.size() * 6, '\0');
  out.resize(EncodeUcs4ToUtf8(text.data(), text.size(), out.data(), out.size(), 0));
  return out;
}

inline std::u32string WideOf(std::string_view text) {
  std::u32string out(text.size(), U'\0');
  out.resize(DecodeUtf8ToUcs4(text.data(), text.size(), out.data(), out.size(), 0, nullptr));
  return out;
}

// The defaults of a small offline CGI run without stemming.
inline void TestRunDefaults(const std::string& folder) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  ClearEngineConfig();
  SetDefaultSettings();
  SetConfigText(g_config.OUTDIR, folder);
  g_config.CURRENTMODE = 0;
  g_config.OUTPUT = 3;
  g_config.MAXPAGES_LIMIT = 1000;
  g_config.MAXFILESIZE_LIMIT = 65536;
  g_config.DESCLENGTH_LIMIT = 200;
  g_config.USESTEMMING = 0;
}

class IndexRunFixture {
 public:
  explicit IndexRunFixture(const std::function<void()>& configure = {}, bool setUp = true) {
    TestRunDefaults(folder_.path());
    if (configure) configure();
    if (setUp) InitIndexDataTable();
  }
  ~IndexRunFixture() { CleanupIndexMemory(); }
  IndexRunFixture(const IndexRunFixture&) = delete;
  IndexRunFixture& operator=(const IndexRunFixture&) = delete;

  const std::string& Folder() const { return folder_.path(); }
  std::string PathOf(const char* name) const { return folder_.File(name); }

  std::string ReadFile(const char* name) const {
    if (g_pageRecords.pageText != nullptr) std::fflush(g_pageRecords.pageText);
    if (g_pageRecords.pageData != nullptr) std::fflush(g_pageRecords.pageData);
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  struct Token {
    int64_t id;
    int variant;
  };

  std::vector<Token> RawTokens() const {
    const std::string bytes = ReadFile("vesk_pagetext.tmp");
    const int len = g_pageRecords.dictIdLen;
    std::vector<Token> tokens;
    for (size_t at = 0; at + static_cast<size_t>(len) <= bytes.size(); at += static_cast<size_t>(len)) {
      uint64_t id = 0;
      uint8_t variant = 0;
      DecodePageTextTokenUnchecked(reinterpret_cast<const uint8_t*>(bytes.data()) + at, len, &id, &variant);
      tokens.push_back({static_cast<int64_t>(id), variant});
    }
    return tokens;
  }

  // Text of a dictionary ID's base word ("" when absent).
  static std::u32string WordOf(int64_t id) {
    for (DictEntryRef e = g_dictionary->FirstEntry(); e != 0; e = g_dictionary->NextEntry(e)) {
      DictEntryView v = g_dictionary->Entry(e);
      if (v.id == id) return std::u32string(v.text);
    }
    return U"";
  }

  // The page text as written: reserved IDs as numbers, words as their base
  // text, each followed by a space.
  std::string Tokens() const {
    std::string out;
    for (const Token& t : RawTokens()) {
      if (!out.empty()) out += ' ';
      out += t.id < kFirstWordId ? std::to_string(t.id) : Utf8Of(WordOf(t.id));
    }
    return out;
  }

  // The entry of id's row for page 0, or a zero entry when none.
  static WordmapEntryValue HitOf(const std::u32string& word) {
    int type = 0;
    int32_t id = g_dictionary->Find(word, nullptr, &type);
    if (id < 0) return {};
    WordmapRow* row = g_wordmap.GetRow(id, type);
    if (row == nullptr || row->count == 0) return {};
    return g_wordmap.EntryAt(row, 0);
  }

  static bool HasRow(const std::u32string& word) {
    int type = 0;
    int32_t id = g_dictionary->Find(word, nullptr, &type);
    return id >= 0 && g_wordmap.GetRow(id, type) != nullptr;
  }

 private:
  TempFolder folder_{"vesk_run_"};
};
