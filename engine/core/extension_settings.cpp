/*
 * Reads and writes two parts of the configuration, the extension table and the converter switches,
 * with g_config as the shared state. An extension line is cut into tokens, gets a record through
 * AddExtension, and its remaining tokens then fill that record. Converter keys are driven by
 * tables that pair each word with a struct member, so loading and saving use the same words. The
 * save functions write what the load functions accept, which makes the order of fields and lines
 * part of the format.
 */
#include "engine/core/extension_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/config_file.h"
#include "engine/core/config_values.h"
#include "engine/core/engine_config.h"
#include "engine/core/password_scramble.h"
#include "engine/core/text_util.h"

// Indexed by the numeric FileType. Being static it starts as zeros, and the functions here only
// clear entries.
uint8_t ConverterAvailable[kConverterTypeCount];

namespace {

using Switch = uint8_t PluginTypeSwitches::*;

// The member pointer lets one loop read or write a word in whichever PluginTypeSwitches the key
// selects.
struct SwitchWord {
  const char* word;
  Switch member;
};

// Side-file order; PLUGIN_USEMETA uses its first 12 words.
constexpr SwitchWord kDescFileWords[] = {
    {"PDF", &PluginTypeSwitches::PDF}, {"DOC", &PluginTypeSwitches::DOC},   {"PPT", &PluginTypeSwitches::PPT},
    {"RTF", &PluginTypeSwitches::RTF}, {"SWF", &PluginTypeSwitches::SWF},   {"WPD", &PluginTypeSwitches::WPD},
    {"XLS", &PluginTypeSwitches::XLS}, {"DJVU", &PluginTypeSwitches::DJVU}, {"IMAGE", &PluginTypeSwitches::IMAGE},
    {"MP3", &PluginTypeSwitches::MP3}, {"DWF", &PluginTypeSwitches::DWF},   {"OFFICE", &PluginTypeSwitches::OFFICE},
    {"BT", &PluginTypeSwitches::BT},   {"MHT", &PluginTypeSwitches::MHT},   {"ZIP", &PluginTypeSwitches::ZIP},
};
// Counts the words up to and including OFFICE, so BT, MHT and ZIP are unknown to PLUGIN_USEMETA. A
// word inserted earlier in the table would shift this boundary.
constexpr size_t kUseMetaWordCount = 12;
constexpr SwitchWord kTechnicalWords[] = {
    {"MP3", &PluginTypeSwitches::MP3},
    {"IMAGE", &PluginTypeSwitches::IMAGE},
    {"DWF", &PluginTypeSwitches::DWF},
};
constexpr SwitchWord kTextOnlyWords[] = {{"OFFICE", &PluginTypeSwitches::OFFICE}};
// The eight types the older USE-DESCFILES and USE-PLUGINMETA keys switch.
constexpr Switch kOlderTypes[] = {
    &PluginTypeSwitches::PDF, &PluginTypeSwitches::DOC, &PluginTypeSwitches::XLS, &PluginTypeSwitches::PPT,
    &PluginTypeSwitches::WPD, &PluginTypeSwitches::SWF, &PluginTypeSwitches::RTF, &PluginTypeSwitches::DJVU,
};

// Ties a key to its switch set in EngineConfig and to the words it may use. Members without a word
// under the key are neither read nor written for it.
struct SwitchKey {
  const char* key;  // with '#' and ':'
  PluginTypeSwitches EngineConfig::*set;
  const SwitchWord* words;
  size_t count;
};

const SwitchKey kSwitchKeys[] = {
    {"#PLUGIN_DESCFILES:", &EngineConfig::PLUGIN_DESCFILES, kDescFileWords, std::size(kDescFileWords)},
    {"#PLUGIN_USEMETA:", &EngineConfig::PLUGIN_USEMETA, kDescFileWords, kUseMetaWordCount},
    {"#PLUGIN_USETECHNICAL:", &EngineConfig::PLUGIN_USETECHNICAL, kTechnicalWords, std::size(kTechnicalWords)},
    {"#PLUGIN_TEXTONLY:", &EngineConfig::PLUGIN_TEXTONLY, kTextOnlyWords, std::size(kTextOnlyWords)},
};

// substr cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ContainsNoCase(std::string_view text, const char* word) {
  // FindNoCase takes a C string, and a view need not end in a zero byte.
  std::string t(text);
  return FindNoCase(t.c_str(), word) != nullptr;
}

// strtok-like: skips leading delimiters, answers the next token or empty.
std::string_view NextToken(std::string_view& rest, std::string_view delims) {
  size_t start = rest.find_first_not_of(delims);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  size_t end = rest.find_first_of(delims, start);
  std::string_view token = rest.substr(start, end == std::string_view::npos ? rest.npos : end - start);
  // Drops only the one delimiter that ended the token; further ones are skipped at the start of
  // the next call. Empty fields therefore vanish: "a||b" gives "a", then "b".
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return token;
}

// Stores one token in the record. A repeated option overwrites the earlier one, and a plain token
// such as "icons/doc.gif" counts as the image URL.
void ApplyExtensionOption(ExtensionRecord& rec, std::string_view token) {
  auto withPrefix = [&](std::string_view prefix, size_t maxLen) {
    // The limit covers the whole token, prefix included: "THUMBSEXT:" takes 10 of the 256 bytes,
    // leaving 246 for the value.
    return StartsWith(token, prefix) && token.size() <= maxLen;
  };
  if (token == "USETHUMBS") {
    rec.useThumbs = 1;
  } else if (withPrefix("IMGURL:", kExtensionUrlLen)) {
    SetConfigText(rec.imageUrl, token.substr(7));
  } else if (withPrefix("THUMBSEXT:", kExtensionLen)) {
    SetConfigText(rec.thumbsExt, token.substr(10));
  } else if (withPrefix("THUMBSPATH:", kExtensionUrlLen)) {
    SetConfigText(rec.thumbsPath, token.substr(11));
    ToForwardSlashes(rec.thumbsPath);
  } else if (withPrefix("THUMBSPREFIX:", kExtensionLen)) {
    SetConfigText(rec.thumbsPrefix, token.substr(13));
  } else if (withPrefix("THUMBSPOSTFIX:", kExtensionLen)) {
    SetConfigText(rec.thumbsPostfix, token.substr(14));
  } else if (token.size() <= static_cast<size_t>(kExtensionUrlLen)) {
    SetConfigText(rec.imageUrl, token);
  }
}

void WriteSwitches(ConfigWriter& out, const SwitchKey& k) {
  std::string line = k.key;
  const PluginTypeSwitches& set = g_config.*k.set;
  // Each word gets a trailing '|', the last one too. With no switch set the bare key is still
  // written, and reading it back clears the set.
  for (size_t i = 0; i < k.count; ++i)
    if (set.*k.words[i].member) line.append(k.words[i].word).append("|");
  out.LineLf(line);
}

}  // namespace

void ClearExtensionTable() {
  for (auto& rec : g_config.EXTENSIONS) {
    rec = ExtensionRecord{};
    // Set explicitly, so that the empty record does not depend on Unknown being the zero value.
    rec.fileType = FileType::Unknown;
  }
  g_config.EXTENSIONS_COUNT = 0;
}

int AddExtension(const char* extension, const char* imageUrl) {
  if (g_config.EXTENSIONS_COUNT < 0) g_config.EXTENSIONS_COUNT = 0;
  if (g_config.EXTENSIONS_COUNT >= kMaxExtensions) return -1;
  int index = g_config.EXTENSIONS_COUNT++;
  ExtensionRecord& rec = g_config.EXTENSIONS[index];
  // The slot may still hold a record of an earlier table, since ReadExtensionBlock resets only the
  // count.
  rec = ExtensionRecord{};
  rec.fileType = FileType::Unknown;
  SetConfigText(rec.extension, extension ? extension : "");
  SetConfigText(rec.imageUrl, imageUrl ? imageUrl : "");
  return index;
}

void DisableExtension(const char* extension, FileType type) {
  int& count = g_config.DISABLED_EXTENSIONS_COUNT;
  // A full list drops the name, but the converter flag below is cleared all the same.
  if (count >= 0 && count < kMaxDisabledExtensions) {
    SetConfigText(g_config.DISABLED_EXTENSIONS[count], extension ? extension : "");
    ++count;
  }
  int code = ToInt(type);
  // The flags end at type 40; a type of 41 is recorded in the list without touching the array.
  if (code >= 0 && code < kConverterTypeCount) ConverterAvailable[code] = 0;
}

bool ParseExtensionLine(std::string_view line) {
  std::string_view rest = line;
  std::string_view ext = NextToken(rest, "|, \r\n");
  // The shortest valid extension is a dot and one character. True here means "ignored", because
  // false is reserved for a full table.
  if (ext.size() < 2 || ext.size() > static_cast<size_t>(kExtensionLen) || ext[0] != '.') return true;

  // The comma separates only the extension itself.
  constexpr std::string_view kDelims = "| \r\n";
  std::string_view token = NextToken(rest, kDelims);
  std::string extText(ext);
  FileType type;
  // FILETYPE is recognized only directly after the extension, which is why SaveExtensionBlock
  // writes it there.
  if (StartsWith(token, "FILETYPE:")) {
    int32_t code = ConfigNumber(token.substr(9));
    // A code outside the type table would index past per-type tables later.
    type = IsFileTypeCode(code) ? static_cast<FileType>(code) : GetFileTypeFromExtension(extText.c_str());
    token = NextToken(rest, kDelims);
  } else {
    type = GetFileTypeFromExtension(extText.c_str());
  }
  int index = AddExtension(extText.c_str(), nullptr);
  if (index < 0) return false;
  ExtensionRecord& rec = g_config.EXTENSIONS[index];
  rec.fileType = type;
  // The token already fetched while looking for FILETYPE is applied first, so a line without a
  // type loses no option.
  for (; !token.empty(); token = NextToken(rest, kDelims)) ApplyExtensionOption(rec, token);
  return true;
}

void ReadExtensionBlock(ConfigLineSource& in) {
  g_config.EXTENSIONS_COUNT = 0;
  std::string line;
  // The full table is noticed before the next read, so the remaining lines, the end marker among
  // them, stay in the source for the caller. Ignored lines do not count towards the limit.
  while (g_config.EXTENSIONS_COUNT < kMaxExtensions) {
    if (!in.ReadLine(line)) throw ConfigError("Invalid settings for file extensions");
    if (StartsWith(line, "#EXTENSIONS_END")) return;
    // The result can be dropped: the loop condition guarantees room for one more record.
    ParseExtensionLine(line);
  }
}

void SaveExtensionBlock(ConfigWriter& out) {
  out.Line("#EXTENSIONS_START");
  for (int i = 0; i < g_config.EXTENSIONS_COUNT && i < kMaxExtensions; ++i) {
    const ExtensionRecord& rec = g_config.EXTENSIONS[i];
    std::string line = rec.extension;
    line.append("|FILETYPE:").append(std::to_string(ToInt(rec.fileType)));
    if (rec.imageUrl[0]) line.append("|IMGURL:").append(rec.imageUrl);
    if (rec.useThumbs) line.append("|USETHUMBS");
    if (rec.thumbsExt[0]) line.append("|THUMBSEXT:").append(rec.thumbsExt);
    if (rec.thumbsPath[0]) line.append("|THUMBSPATH:").append(rec.thumbsPath);
    if (rec.thumbsPrefix[0]) line.append("|THUMBSPREFIX:").append(rec.thumbsPrefix);
    if (rec.thumbsPostfix[0]) line.append("|THUMBSPOSTFIX:").append(rec.thumbsPostfix);
    out.Line(line);
  }
  out.Line("#EXTENSIONS_END");
}

// Tries the older switch keys, the word tables, the password and then the single numbers. Only the
// password key reads beyond the given line.
void LoadPluginSettings(ConfigLineSource& in, std::string_view line) {
  EngineConfig& c = g_config;
  auto valueOf = [&](std::string_view key, std::string_view& value) {
    if (!StartsWith(line, key)) return false;
    value = line.substr(key.size());
    return true;
  };
  std::string_view value;

  if (valueOf("#USE-DESCFILES:", value) || valueOf("#USE-PLUGINMETA:", value)) {
    PluginTypeSwitches& set = StartsWith(line, "#USE-DESCFILES:") ? c.PLUGIN_DESCFILES : c.PLUGIN_USEMETA;
    uint8_t on = ConfigNumber(value) != 0 ? 1 : 0;
    // Only these eight members change; IMAGE, OFFICE and the others keep what an earlier line gave
    // them.
    for (Switch member : kOlderTypes) set.*member = on;
    return;
  }
  for (const SwitchKey& k : kSwitchKeys) {
    if (!valueOf(k.key, value)) continue;
    PluginTypeSwitches& set = c.*k.set;
    // Clearing first makes the line replace the set instead of adding to it, so an empty value
    // switches off every word of the key.
    for (size_t i = 0; i < k.count; ++i) set.*k.words[i].member = 0;
    for (size_t i = 0; i < k.count; ++i)
      if (ContainsNoCase(value, k.words[i].word)) set.*k.words[i].member = 1;
    return;
  }
  if (valueOf("#PLUGIN_PDF_USEPASSWORD:", value) || valueOf("#USE-PLUGINPW:", value)) {
    // With 0 no password line follows, and reading one would swallow the next key.
    if (ConfigNumber(value) == 0) {
      c.PLUGIN_PDF_USEPASSWORD = 0;
      return;
    }
    c.PLUGIN_PDF_USEPASSWORD = 1;
    std::string passwordLine;
    // At the end of the input or on an empty line the switch stays on and the stored password is
    // left as it was.
    if (!in.ReadLine(passwordLine) || passwordLine.empty()) return;
    // The line source has already dropped the line end: every byte left is
    // a password byte.
    UnscramblePassword(passwordLine, false, c.PLUGIN_PDF_PASSWORD, sizeof c.PLUGIN_PDF_PASSWORD);
    return;
  }
  if (valueOf("#PLUGIN_PDF_METHOD:", value) || valueOf("#PDFTOTEXT_METHOD:", value)) {
    c.PLUGIN_PDF_METHOD = std::max(ConfigNumber(value), 0);
  } else if (valueOf("#PLUGIN_PDF_HIGHLIGHT:", value)) {
    // Only 1 switches highlighting on; a value of 2 gives 0.
    c.PLUGIN_PDF_HIGHLIGHT = ConfigNumber(value) == 1 ? 1 : 0;
  } else if (valueOf("#PLUGIN_ZIP_EXTRACT:", value)) {
    c.PLUGIN_ZIP_EXTRACT = std::max(ConfigNumber(value), 0);
  } else if (valueOf("#PLUGIN_IMG_MINFILESIZE:", value)) {
    c.PLUGIN_IMG_MINFILESIZE = std::max(ConfigNumber(value), 0);
  }
}

void SavePluginSettings(ConfigWriter& out) {
  const EngineConfig& c = g_config;
  for (const SwitchKey& k : kSwitchKeys) WriteSwitches(out, k);
  // The reader takes the line after this key as the password, so the two lines are written
  // together or not at all.
  if (c.PLUGIN_PDF_USEPASSWORD && c.PLUGIN_PDF_PASSWORD[0]) {
    out.LineLf("#PLUGIN_PDF_USEPASSWORD:1");
    out.LineLf(ScramblePassword(c.PLUGIN_PDF_PASSWORD, false));
  }
  out.LineLf("#PLUGIN_PDF_METHOD:" + std::to_string(c.PLUGIN_PDF_METHOD));
  out.LineLf("#PLUGIN_PDF_HIGHLIGHT:" + std::to_string(c.PLUGIN_PDF_HIGHLIGHT));
  out.LineLf("#PLUGIN_IMG_MINFILESIZE:" + std::to_string(c.PLUGIN_IMG_MINFILESIZE));
  out.LineLf("#PLUGIN_ZIP_EXTRACT:" + std::to_string(c.PLUGIN_ZIP_EXTRACT));
}

char* ReadConfigLine(char* buffer, size_t size, FILE* file) {
  if (!buffer || !file || size < 2) return nullptr;
  // fgets takes an int, so a larger size is capped. A line that does not fit is returned in pieces
  // by successive calls.
  int room = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
  return std::fgets(buffer, room, file);
}
