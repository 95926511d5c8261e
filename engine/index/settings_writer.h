// The settings file the search side reads before any index file: one setting
// a line, in the form of the output platform (g_config.OUTPUT):
//
//   PHP        $Key = 1;       $Key = "text";      settings.php ("<?php" ... "?>")
//   ASP        Key = 1         Key = "text"        settings.asp ("<%" ... "%>")
//   JavaScript var Key = 1;    var Key = "text";   settings.js
//   CGI        Key = 1         Key = "text"        settings.vdat
//
// Inside quotes '"' is written \" (ASP: ""), '\' as \\ and, for PHP, '$' as
// \$; other bytes pass unchanged. Lists are quoted items joined by ", ".
// CGI blocks: "catnames =" then one name a line; "metafields =" then per
// field its type, name, result label, form label, method, option count and
// options, one a line. The file is written under its name with ".tmp"
// appended; finalisation gives it its final name with the index files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// "settings.php", "settings.asp", "settings.js" or "settings.vdat" for the
// configured platform (CGI for an unknown code).
const char* SettingsFileName();
// The name the settings file is written under until finalisation.
std::string SettingsTempFileName();

void WriteSettingsFile(const char* outputFolder);

// NumRecommended read back from the existing settings file of an update run
// (0 when none was read); set by the existing-index reader.
extern int32_t g_existingNumRecommended;

void WriteSettingsComment(FILE* out, const char* text);
void WriteSettingsInt(FILE* out, const char* key, int32_t value);
void WriteSettingsString(FILE* out, const char* key, const char* text);
void WriteSettingsWString(FILE* out, const char* key, const char32_t* text);
void WriteSettingsArray(FILE* out, const char* key, const std::vector<std::u32string>& items);
// The run's accent tables as the lists "AccentChars" and "NormalChars".
void WriteAccentLists(FILE* out);
void WriteCatNamesSetting(FILE* out, const char* key);
void WriteMetaFieldsSetting(FILE* out, const char* key);

// A text escaped for a quoted value of the current platform.
std::string EscapeSettingsText(std::string_view text);

// "Version 7.1 (1004 for Linux)" and " 64-bit" in the 64-bit build.
// REQUIRES: buffer holds 1024 bytes.
void GetVersionString(char* buffer);
