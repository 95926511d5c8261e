// Jobs on an existing index in the output folder: the page list for the
// front end (command 8) and page deletion (command 9).
//
// Both read the settings file the last run wrote back into OldIndexSettings
// and refuse an index the loaded configuration did not make. Nothing read
// from the index is trusted: counts are checked against the sizes of the
// files, a row or record that does not fit its file fails the job, and page
// data is read in whole lines, so lines and page-info records stay in step.
//
// A page is deleted by zeroing its word-map entries and setting its
// page-info record's page-data offset to 0 (files keep their sizes).
// vesk_wordmap.tmp and vesk_pageinfo.old.tmp are both complete before either
// replaces its file; on failure the old files stay and temporaries go.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct OldIndexSettings {
  bool useUtf8 = false;
  int32_t codePage = 0;
  int32_t minWordLen = 0;
  bool useDateTime = false;
  bool useVeskImage = false;
  std::string version;
  bool searchAsSubstring = false;
  bool noToLower = false;
  bool stripDiacritics = false;
  bool spelling = false;
  bool recommended = false;
  int32_t numRecommended = 0;
  int32_t recommendedMax = 0;
  bool useCats = false;
  bool mapAccents = false;
  std::u32string wordJoinChars;
  bool rewriteLinks = false;
  int64_t numKeywords = 0;
  int64_t numPages = 0;
  int32_t useBigPageInfoData = 0;
};
extern OldIndexSettings g_oldIndexSettings;

// The value of key's line of a settings file of any platform, or none.
std::optional<std::string> ParseOldSettingsLine(std::string_view line, std::string_view key);
// Reads the output folder's settings file and checks it (CompareOldSettings).
bool ReadOldSettings();
// True when the existing index may be managed with the loaded configuration.
bool CompareOldSettings();
// A 17-byte page-info head in the 19-byte form.
std::array<uint8_t, 19> ConvertOldPageInfoHead(const uint8_t* head17);
// Takes one '|'-separated field off the front of line.
std::string_view SplitField(std::string_view& line);

// Command 8: starts the page-data thread (state 18, then 19 or 20).
void StartPageDataThread();
void PageDataThread();
// Command 9: deletes one URL, or every URL a list file names (isList).
bool DeletePages(const char* pageArgument, bool isList);
// Zeroes the pages' word-map entries and marks their page-info records;
// pages ascending. The two files replace the old ones as one set; true when
// they did.
bool RemovePagesFromWordmap(const std::vector<int64_t>& pages);
