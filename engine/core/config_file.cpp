/*
 * Reads the configuration file into g_config and writes g_config back in the same line format.
 * LoadConfigFile detects the encoding and version, resets the settings to their defaults and feeds
 * the lines to LoadConfigLines, which hands each to a key, a block reader or the plugin settings.
 * Block readers take their lines from the same source and throw ConfigError on a broken block;
 * LoadConfigLines catches it and the load fails. BuildConfigFileBytes is the counterpart: the line
 * order inside its blocks must match what the readers expect, so change both sides together.
 */
#include "engine/core/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/config_keys.h"
#include "engine/core/config_values.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/extension_settings.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/password_scramble.h"
#include "engine/core/url_util.h"
#include "engine/core/utf8.h"

// Set by LoadConfig after a successful load; empty until then.
std::string g_LoadedConfigPath;

namespace {

constexpr int kExitConfigFailed = 3;

// Lines of an open configuration file through the file layer's line reader.
class FileLineSource : public ConfigLineSource {
 public:
  // The buffer has one byte more than the size given to ReadTextLine.
  FileLineSource(FILE* file, bool utf16) : file_(file), utf16_(utf16), buffer_(kConfigLineBufferSize + 1) {}
  bool ReadLine(std::string& line) override {
    if (!ReadTextLine(buffer_.data(), kConfigLineBufferSize, file_, utf16_)) return false;
    // The assignment from a plain pointer ends the line at its first NUL byte.
    line.assign(buffer_.data());
    return true;
  }

 private:
  // Borrowed: LoadConfigFile opens the file and closes it once the lines are read.
  FILE* file_;
  bool utf16_;
  std::vector<char> buffer_;
};

// substr clips at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The capacity counts bytes, not characters; longer text is shortened without an error.
std::string Cut(std::string_view text, size_t capacity) { return std::string(text.substr(0, capacity)); }

// Decodes UTF-8 into at most capacity characters; empty when nothing decodes.
std::u32string DecodeWide(std::string_view text, size_t capacity) {
  std::u32string out(capacity, U'\0');
  size_t n = text.empty() ? 0 : DecodeUtf8ToUcs4(text.data(), text.size(), out.data(), capacity, 0, nullptr);
  out.resize(n);
  return out;
}

std::string EncodeWide(const char32_t* text, size_t count) {
  if (count == 0) return {};
  // Six bytes per character is ample, since UTF-8 needs at most four up to U+10FFFF; the resize
  // below trims the rest.
  std::string out(count * 6, '\0');
  size_t n = EncodeUcs4ToUtf8(text, count, out.data(), out.size(), 0);
  out.resize(n);
  return out;
}

std::string EncodeWide(const std::u32string& text) { return EncodeWide(text.data(), text.size()); }

// The text must be zero-terminated; the count leaves the terminator out.
size_t WideLen(const char32_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Reads the line an entry needs; throws message when the file has ended.
std::string NeedLine(ConfigLineSource& in, const char* message) {
  std::string line;
  if (!in.ReadLine(line)) throw ConfigError(message);
  return line;
}

// --- Block readers ---

// The first line of a list entry; false at the end of the file, at an empty
// line or at the block's end line, which all end such lists.
bool NextEntryLine(ConfigLineSource& in, std::string& line, std::string_view endLine) {
  return in.ReadLine(line) && !line.empty() && !StartsWith(line, endLine);
}

// An entry is three lines: the URL, the numbers "type|useLimit|limit|boost" and the base URL. A
// block replaces the list of an earlier one. An empty line does not end this block; the end line
// does, and reaching the end of the file first is an error.
void ReadStartUrlBlock(ConfigLineSource& in) {
  const char* kMissing = "Invalid additional start URL section in config";
  g_config.ADDSTARTURLS = std::make_unique<StartURLList>();
  for (;;) {
    std::string url = NeedLine(in, kMissing);
    if (StartsWith(url, "#ADDSTARTURLS_END")) return;
    url = Cut(url, kCfgUrlLen);
    std::string numbers = NeedLine(in, kMissing);
    int32_t values[4] = {0, 0, 0, 0};
    std::string_view rest = numbers;
    // Numbers missing at the end of the line stay 0 and anything after the fourth is ignored:
    // "2|1|50" gives type 2, limit in use, limit 50, boost 0.
    for (int i = 0; i < 4 && !rest.empty(); ++i) {
      size_t bar = rest.find('|');
      values[i] = ConfigNumber(rest.substr(0, bar));
      rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    // The cast turns a negative type into a huge number (-1 becomes 4294967295), so the one
    // comparison below rejects both ends of the range.
    auto urlType = static_cast<uint32_t>(values[0]);
    if (urlType > 6) throw ConfigError("Invalid additional start URL section in config (Invalid URL type specified)");
    std::string base = Cut(NeedLine(in, kMissing), kCfgUrlLen);
    // An empty base line asks for the base to be derived from the URL's folder; if that fails the
    // base stays empty.
    if (base.empty()) {
      char folder[kCfgUrlLen + 1] = "";
      if (BaseFolderOf(url.c_str(), folder, sizeof folder, false)) base = folder;
    }
    g_config.ADDSTARTURLS->Add(url.c_str(), urlType, nullptr, base.c_str(), 0, nullptr, values[1] == 1 ? 1 : 0,
                               static_cast<uint32_t>(values[2]), values[3]);
  }
}

// An entry is two lines, the folder and its base URL. The type, limit and boost of the shared list
// node are passed as 0, because the block has no line for them.
void ReadStartDirBlock(ConfigLineSource& in) {
  g_config.ADDSTARTDIRS = std::make_unique<StartURLList>();
  for (;;) {
    std::string folder = NeedLine(in, "Invalid additional start folders section in config file");
    if (StartsWith(folder, "#ADDSTARTDIRS_END")) return;
    folder = Cut(folder, kCfgUrlLen);
    std::string base = Cut(NeedLine(in, "Invalid additional start folders section in config"), kCfgUrlLen);
    g_config.ADDSTARTDIRS->Add(folder.c_str(), 0, nullptr, base.c_str(), 0, nullptr, 0, 0, 0);
  }
}

// Reads one-line entries into a fixed table that ends at its first empty
// entry. Once the table is full the rest of the block is left to the
// ordinary line reading. Empty lines are no entries: one would end the table.
template <size_t Rows, size_t Cols>
int ReadTextTable(ConfigLineSource& in, char (&table)[Rows][Cols], const char* endLine, const char* missing,
                  bool (*onEntry)(std::string_view) = nullptr) {
  int count = 0;
  std::string line;
  while (count < static_cast<int>(Rows)) {
    line = NeedLine(in, missing);
    if (StartsWith(line, endLine)) break;
    if (line.empty()) continue;
    SetConfigText(table[count], line);
    if (onEntry) onEntry(line);
    ++count;
  }
  // A full table gets no empty entry to mark its end, so whoever walks it must also stop at Rows,
  // as WriteTextTable does.
  if (count < static_cast<int>(Rows)) table[count][0] = '\0';
  return count;
}

// Works like ReadTextTable, but stores decoded characters. A line from which nothing decodes is
// skipped, because an empty word would end the list early.
void ReadSkipWordBlock(ConfigLineSource& in) {
  int count = 0;
  while (count < kMaxSkipWords) {
    std::string line = NeedLine(in, "Invalid skip words section in config file");
    if (StartsWith(line, "#SKIPWORDS_END")) break;
    std::u32string word = DecodeWide(line, kSkipWordLen);
    if (word.empty()) continue;
    std::copy(word.begin(), word.end(), g_config.SKIPWORDS[count]);
    // The word may have kSkipWordLen characters, so a table row needs one place more for this
    // terminator.
    g_config.SKIPWORDS[count][word.size()] = 0;
    ++count;
  }
  if (count < kMaxSkipWords) g_config.SKIPWORDS[count][0] = 0;
}

// The first line is the default category name and must not be empty; after it each category takes
// three lines: name, patterns and "description|options|".
void ReadCategoryBlock(ConfigLineSource& in) {
  std::vector<CategoryEntry>& list = g_config.CATEGORIES;
  list.clear();
  std::string name;
  if (!in.ReadLine(name) || name.empty()) throw ConfigError("Invalid categories syntax in config file");
  SetConfigText(g_config.CATEGORIES_DEFAULTNAME, name);
  while (NextEntryLine(in, name, "#CATEGORIES_END")) {
    CategoryEntry entry;
    entry.name = Cut(name, kCfgNameLen);
    entry.patterns = Cut(NeedLine(in, "Incorrect categories syntax (no category pattern specified)"), kCfgUrlLen);
    std::string options = NeedLine(in, "Incorrect categories syntax (missing category options line)");
    std::string_view rest = options;
    // An empty description makes the line start with the bar, as in "|3|". Otherwise the text
    // before the first bar is the description: "News|3|" splits at position 4. A line without a
    // bar is all description, with options 0.
    if (!rest.empty() && rest[0] == '|') {
      entry.options = ConfigNumber(rest.substr(1));
    } else {
      size_t bar = rest.find('|');
      entry.description = Cut(rest.substr(0, bar), 1000);
      entry.options = bar == std::string_view::npos ? 0 : ConfigNumber(rest.substr(bar + 1));
    }
    list.push_back(std::move(entry));
  }
}

// An entry is one line, the word, a separator and its synonyms: "car,auto,vehicle" splits at
// position 3 into "car" and "auto,vehicle". The word is cut to MAXWORDLENGTH_LIMIT as it stands
// when the block is read, so that key has to come before the block in the file.
void ReadSynonymBlock(ConfigLineSource& in) {
  // emplace makes the list present even if no entry follows, and drops the entries of an earlier
  // block.
  auto& list = g_config.SYNONYMS.emplace();
  std::string line;
  while (NextEntryLine(in, line, "#SYNONYMS_END")) {
    size_t end = line.find_first_of(", \r\n");
    std::string_view word = std::string_view(line).substr(0, end);
    // A line that starts with a separator has no word and ends the block here; the lines after it
    // go back to the ordinary line reading.
    if (word.empty()) return;
    SynonymEntry entry;
    entry.word = DecodeWide(word, static_cast<size_t>(g_config.MAXWORDLENGTH_LIMIT));
    if (entry.word.empty()) throw ConfigError("Unable to convert UTF-8 to wchar for synonym");
    std::string_view rest = end == std::string::npos ? std::string_view{} : std::string_view(line).substr(end + 1);
    if (rest.empty()) throw ConfigError("Incorrect synonyms syntax (no synonyms for word specified)");
    // An entry with a blank among its synonyms is passed over without an error: "car, auto" leaves
    // " auto" and is not stored.
    if (rest.find(' ') != std::string_view::npos) continue;
    entry.synonyms = DecodeWide(rest, 100);
    if (entry.synonyms.empty()) throw ConfigError("Unable to convert synonym from UTF-8 to wchar.");
    list.push_back(std::move(entry));
  }
}

// A link takes four lines in files before version 6 and five from then on. Reading the image line
// from an older file would swallow the next link's keywords and shift every entry after it.
void ReadRecommendedBlock(ConfigLineSource& in, int version) {
  auto& list = g_config.RECOMMENDED.emplace();
  std::string keywords;
  while (NextEntryLine(in, keywords, "#RECOMMENDED_END")) {
    RecommendedLink link;
    link.keywords = Cut(keywords, 500);
    link.url = Cut(NeedLine(in, "Incorrect recommended links syntax (no URL specified)"), kCfgUrlLen);
    link.title = Cut(NeedLine(in, "Incorrect recommended links syntax (no title specified)"), 512);
    link.description = Cut(NeedLine(in, "Incorrect recommended links syntax (no description specified)"), 300);
    if (version >= 6)
      link.imageUrl = Cut(NeedLine(in, "Incorrect recommended links syntax (no image url specified)"), kCfgUrlLen);
    list.push_back(std::move(link));
  }
}

// A field takes five lines: name, type, show name, form name and method. Types 2 and 3 are
// followed by a list of drop-down options.
void ReadMetaFieldBlock(ConfigLineSource& in) {
  auto& list = g_config.METAFIELDS.emplace();
  std::string name;
  while (NextEntryLine(in, name, "#METAFIELD_END")) {
    MetaFieldEntry field;
    field.name = Cut(name, 100);
    field.type = ConfigNumber(NeedLine(in, "Incorrect metafields syntax (no type specified)"));
    // Types from 5 up fall back to 0, so 4 is the highest one kept.
    if (field.type >= 5) field.type = 0;
    field.showName = Cut(NeedLine(in, "Incorrect metafields syntax (no show name specified)"), 100);
    field.formName = Cut(NeedLine(in, "Incorrect metafields syntax (no form name specified)"), 100);
    field.method = ConfigNumber(NeedLine(in, "Incorrect metafields syntax (no method specified)"));
    bool blockEnded = false;
    if (field.type == 2 || field.type == 3) {
      std::string line;
      // For these types one more line is consumed whatever it holds, which is why the writer puts
      // out the drop-down block even for a field without options.
      if (in.ReadLine(line)) {
        if (StartsWith(line, "#DROPDOWN_START")) {
          while (in.ReadLine(line)) {
            if (line.empty() || StartsWith(line, "#DROPDOWN_END")) break;
            // Options past the limit are dropped; the end line still ends
            // the list, so it is never taken for the next field's name.
            if (static_cast<int>(field.options.size()) < kMaxDropdownOptions) {
              field.options.push_back(Cut(line, kDropdownOptionLen));
            }
          }
        } else {
          // Any other line there is dropped, but the block's end line must
          // still end the block, or the key lines after it would be read as
          // meta fields.
          blockEnded = StartsWith(line, "#METAFIELD_END");
        }
      }
    }
    list.push_back(std::move(field));
    if (blockEnded) return;
  }
}

// Called for each stored filter entry. One entry without a leading '-' is enough to set the mark,
// and later entries do not clear it. Reading entry[0] relies on ReadTextTable having skipped empty
// lines.
bool NoteFilterEntry(std::string_view entry) {
  if (entry[0] != '-') g_config.FILTER_POSITIVE = 1;
  return true;
}

// The five lines are known by position alone: server, port, login, scrambled password, path. The
// end line is not consumed here; it comes back through the ordinary line loop.
void ReadFtpBlock(ConfigLineSource& in) {
  EngineConfig& c = g_config;
  SetConfigText(c.FTPINFO_SERVER, NeedLine(in, "Missing FTP serverinformation"));
  int32_t port = ConfigNumber(NeedLine(in, "Missing FTP port number"));
  // Zero, a negative number or anything else that reads as such gives the standard FTP port 21.
  c.FTPINFO_PORT = port <= 0 ? 21 : port;
  SetConfigText(c.FTPINFO_LOGIN, NeedLine(in, "Missing FTP login information"));
  std::string password = NeedLine(in, "Missing FTP login information");
  if (password.size() > static_cast<size_t>(kCfgFtpPasswordLen)) password.resize(kCfgFtpPasswordLen);
  // The true here must match the flag the writer passes to ScramblePassword for the FTP password;
  // the other passwords are written with false.
  UnscramblePassword(password, true, c.FTPINFO_PASSWORD, sizeof c.FTPINFO_PASSWORD);
  SetConfigText(c.FTPINFO_PATH, NeedLine(in, "Missing FTP upload path information"));
}

// Handles a block's start line; false when the line starts no block.
bool ReadBlock(ConfigLineSource& in, std::string_view line, int version) {
  EngineConfig& c = g_config;
  // These are prefix tests, so text behind the marker does not matter. The synonym, recommended
  // and meta field markers include their colon and are not recognised without it.
  if (StartsWith(line, "#EXTENSIONS_START")) {
    ReadExtensionBlock(in);
  } else if (StartsWith(line, "#ADDSTARTURLS_START")) {
    ReadStartUrlBlock(in);
  } else if (StartsWith(line, "#ADDSTARTDIRS_START")) {
    ReadStartDirBlock(in);
  } else if (StartsWith(line, "#SKIPPAGES_START")) {
    ReadTextTable(in, c.SKIPPAGES, "#SKIPPAGES_END", "Invalid skip pages section in config file");
  } else if (StartsWith(line, "#SKIPWORDS_START")) {
    ReadSkipWordBlock(in);
  } else if (StartsWith(line, "#CATEGORIES_START")) {
    ReadCategoryBlock(in);
  } else if (StartsWith(line, "#SYNONYMS_START:")) {
    ReadSynonymBlock(in);
  } else if (StartsWith(line, "#RECOMMENDED_START:")) {
    ReadRecommendedBlock(in, version);
  } else if (StartsWith(line, "#METAFIELD_START:")) {
    ReadMetaFieldBlock(in);
  } else if (StartsWith(line, "#FILTER_START")) {
    ReadTextTable(in, c.FILTER, "#FILTER_END", "Invalid content filter section in config file", NoteFilterEntry);
  } else if (StartsWith(line, "#AUTOCOMPLETE_START")) {
    ReadTextTable(in, c.AUTOCOMPLETE, "#AUTOCOMPLETE_END", "Invalid autocomplete section in config file");
  } else if (StartsWith(line, "#FTPINFO_START")) {
    ReadFtpBlock(in);
  } else {
    return false;
  }
  return true;
}

// The marker may stand anywhere in the line, and the newest is looked for first. The answer 0
// means no known marker and sends LoadConfigFile to the legacy reader.
int VersionOf(std::string_view firstLine) {
  static const struct {
    const char* marker;
    int version;
  } kMarkers[] = {{"__7_0", 7}, {"__6_0", 6}, {"__5_0", 5}, {"__4_0", 4}};
  for (const auto& m : kMarkers)
    if (firstLine.find(m.marker) != std::string_view::npos) return m.version;
  return 0;
}

// --- Writer ---

void WriteFlag(ConfigWriter& out, const char* key, uint8_t flag) { out.Key(key, flag ? 1 : 0); }

// When the flag is off no key is written, so on loading the setting keeps the value that
// SetDefaultSettings gave it.
void WriteIfOne(ConfigWriter& out, const char* key, uint8_t flag) {
  if (flag) out.Key(key, 1);
}

void WriteTextTable(ConfigWriter& out, const char* start, const char* end, const char* table, size_t rows,
                    size_t cols) {
  out.Line(start);
  // The table arrives flattened, so row i begins at i * cols. The first empty row ends the output,
  // even if later rows hold text.
  for (size_t i = 0; i < rows && table[i * cols]; ++i) out.Line(std::string_view(table + i * cols));
  out.Line(end);
}

template <size_t Rows, size_t Cols>
void WriteTextTable(ConfigWriter& out, const char* start, const char* end, const char (&table)[Rows][Cols]) {
  WriteTextTable(out, start, end, &table[0][0], Rows, Cols);
}

void WriteStartLists(ConfigWriter& out) {
  const EngineConfig& c = g_config;
  // A missing list writes no block, while a present but empty one writes just the start and end
  // lines and so is present again after loading.
  if (c.ADDSTARTURLS) {
    out.Line("#ADDSTARTURLS_START");
    for (const URLNode* n = c.ADDSTARTURLS->head; n; n = n->next) {
      out.Line(n->url);
      // The numbers stand in the order ReadStartUrlBlock expects. useLimit is reduced to 0 or 1
      // because the reader accepts nothing but 1 as set.
      out.Line(std::to_string(n->urlType) + "|" + std::to_string(n->useLimit ? 1 : 0) + "|" + std::to_string(n->limit) +
               "|" + std::to_string(n->boost));
      out.Line(n->baseUrl ? n->baseUrl : "");
    }
    out.Line("#ADDSTARTURLS_END");
  }
  if (c.ADDSTARTDIRS) {
    out.Line("#ADDSTARTDIRS_START");
    for (const URLNode* n = c.ADDSTARTDIRS->head; n; n = n->next) {
      out.Line(n->url);
      out.Line(n->baseUrl ? n->baseUrl : "");
    }
    out.Line("#ADDSTARTDIRS_END");
  }
}

void WriteCategoryLists(ConfigWriter& out) {
  EngineConfig& c = g_config;
  if (!c.CATEGORIES.empty()) {
    out.Line("#CATEGORIES_START");
    // The reader rejects a block whose first line is empty, so an unset default name is replaced.
    out.Line(c.CATEGORIES_DEFAULTNAME[0] ? c.CATEGORIES_DEFAULTNAME : "Misc.");
    for (CategoryEntry& cat : c.CATEGORIES) {
      // The options line splits at '|': a description must not hold one.
      size_t bar = cat.description.find('|');
      // This shortens the description in g_config itself, not in a copy.
      if (bar != std::string::npos) cat.description.resize(bar);
      out.Line(cat.name);
      out.Line(cat.patterns);
      out.Line(cat.description + "|" + std::to_string(cat.options) + "|");
    }
    out.Line("#CATEGORIES_END");
  }
  if (c.SYNONYMS) {
    out.Line("#SYNONYMS_START:");
    // The comma is the separator at which ReadSynonymBlock splits the line again.
    for (const SynonymEntry& s : *c.SYNONYMS) out.Line(EncodeWide(s.word) + "," + EncodeWide(s.synonyms));
    out.Line("#SYNONYMS_END");
  }
  if (c.RECOMMENDED) {
    out.Line("#RECOMMENDED_START:");
    for (const RecommendedLink& r : *c.RECOMMENDED) {
      out.Line(r.keywords);
      out.Line(r.url);
      out.Line(r.title);
      out.Line(r.description);
      // The reader takes this line from version 6 on, so kConfigVersionLine must carry a marker of
      // at least that version.
      out.Line(r.imageUrl);
    }
    out.Line("#RECOMMENDED_END");
  }
  // Written whether or not there are links, unlike the currency keys below, which depend on the
  // meta field list.
  out.Key("RECOMMENDED_MAX", c.RECOMMENDED_MAX);
  if (c.METAFIELDS) {
    out.Line("#METAFIELD_START:");
    for (const MetaFieldEntry& m : *c.METAFIELDS) {
      out.Line(m.name);
      out.Line(std::to_string(m.type));
      out.Line(m.showName);
      out.Line(m.formName);
      out.Line(std::to_string(m.method));
      // The block is written even without options: the reader consumes a line here in any case and
      // would otherwise drop the name of the next field.
      if (m.type == 2 || m.type == 3) {
        out.Line("#DROPDOWN_START:");
        for (const std::string& o : m.options) out.Line(o);
        out.Line("#DROPDOWN_END");
      }
    }
    out.Line("#METAFIELD_END");
    out.Key("METAFIELD_MONEY_CURRENCY", c.METAFIELD_MONEY_CURRENCY);
    WriteFlag(out, "METAFIELD_MONEY_SHOWDEC", c.METAFIELD_MONEY_SHOWDEC);
  }
}

// Any value other than 1, 2 or 3 is written as PHP.
const char* OutputWord(int32_t platform) {
  switch (platform) {
    case 1: return "ASP";
    case 2: return "JSFILE";
    case 3: return "CGI";
    default: return "PHP";
  }
}

void LogLoadFailure(const char* path, const char* text) {
  LogFormat(kLogError, "Failed to load config file: %s", path);
  LogMessage(text, kLogWarning);
  LogMessage("Please refer to documentation for correct .vcfg file format", kLogWarning);
}

}  // namespace

// Applies lines until the source ends. A ConfigError stops it with false, but the settings applied
// up to that line stay in g_config, so the caller must not go on with them as a complete
// configuration.
bool LoadConfigLines(ConfigLineSource& in, int version, const char* path) {
  ConfigReadContext ctx{in, version};
  std::string line;
  try {
    while (in.ReadLine(line)) {
      // The order of the tests decides: a line that matches a key never reaches the block readers,
      // and the plugin settings get only what neither of them took. The context carries the line
      // source along with the version for the key handlers.
      if (const KeySpec* spec = FindConfigKey(line)) {
        ApplyConfigKey(*spec, ctx, std::string_view(line).substr(std::strlen(spec->key)));
      } else if (!ReadBlock(in, line, version)) {
        LoadPluginSettings(in, line);
      }
    }
  } catch (const ConfigError& e) {
    LogLoadFailure(path, e.what());
    return false;
  }
  // Done after the last line, so an INDEXOPTIONS line cannot switch these two off again, wherever
  // it stands in the file.
  if (g_config.RECOMMENDED && !g_config.RECOMMENDED->empty()) {
    g_config.INDEXOPTIONS.TITLE = 1;
    g_config.INDEXOPTIONS.METADESC = 1;
  }
  return true;
}

// Answers false when the file cannot be opened, is shorter than five bytes, needs a converter that
// fails to open, or holds a broken block. The first line serves to find the version and is used up
// by that, so the settings start at the second.
bool LoadConfigFile(const char* path) {
  FILE* file = g_fileApi.Open(path, FileAccessRead);
  if (!file) {
    LogFormat(kLogError, "File not found (%s) - Config file not loaded", path);
    return false;
  }
  unsigned char head[5];
  size_t got = 0;
  g_fileApi.Read(file, head, sizeof head, &got);
  if (got < sizeof head) {
    LogMessage("Unable to check version of .vcfg file format", kLogError);
    g_fileApi.Close(file);
    return false;
  }
  bool utf16 = false;
  int64_t start = 0;
  // The leading bytes choose the decoding and where the text starts: FF FE means UTF-16 from
  // offset 2, EF BB BF means UTF-8 from offset 3, and anything else is read from offset 0.
  if (head[0] == 0xFF && head[1] == 0xFE) {
    if (!OpenUtf16Converter()) {
      LogFormat(kLogError, "Could not initialize UTF-16 conversion (error number: %d)", errno);
      g_fileApi.Close(file);
      return false;
    }
    utf16 = true;
    start = 2;
  } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    start = 3;
  }
  // Five bytes have been read already, so the position must go back even for a file without a
  // mark.
  g_fileApi.Seek(file, start, nullptr, 0);

  FileLineSource in(file, utf16);
  std::string first;
  int version = in.ReadLine(first) ? VersionOf(first) : 0;
  if (version == 0) {
    // The legacy reader gets the path, not this handle, so the file and the converter are released
    // first.
    g_fileApi.Close(file);
    if (utf16) CloseUtf16Converter();
    SetDefaultSettings();
    return LoadLegacyConfigFile(path);
  }

  // Defaults must come before the lines: a key that is absent from the file leaves its setting
  // untouched.
  SetDefaultSettings();
  g_config.USE_COOKIES = 1;
  // Dropped so that the lists exist after the load only if the file has their blocks.
  g_config.ADDSTARTURLS.reset();
  g_config.ADDSTARTDIRS.reset();
  bool ok = LoadConfigLines(in, version, path);
  g_fileApi.Close(file);
  if (utf16) CloseUtf16Converter();
  return ok;
}

// Returns only after a successful load; a failure ends the process with status 3, so callers have
// nothing to check. The steps after the load depend on the settings just read.
void LoadConfig(const char* path) {
  if (!LoadConfigFile(path)) {
    fflush(nullptr);
    std::exit(kExitConfigFailed);
  }
  if (g_config.LOGDEBUGMODE && LogSink()) LogSink()->EnableFileLog(true);
  // The hook is optional: when none is registered, plugin detection is left out.
  if (g_engineHooks.detectPlugins != nullptr) g_engineHooks.detectPlugins();
  g_LoadedConfigPath = path;
  LogFormat(kLogInfo, "Config file loaded: %s", path);
}

// Builds the whole file in memory. It is not a pure read of g_config: an FTP port of 0 or less
// becomes 21 there when a server is set, and category descriptions are cut at their first bar.
std::string BuildConfigFileBytes() {
  EngineConfig& c = g_config;
  ConfigWriter out;
  // LoadConfigFile recognises these three bytes and skips them. The version line must follow
  // directly, because only the first line is searched for the version.
  out.Raw("\xEF\xBB\xBF");
  out.Line(kConfigVersionLine);

  // 1. Folders, start point, mode.
  out.Key("STARTDIR", c.STARTDIR);
  out.Key("SPIDERURL", c.SPIDERURL);
  out.Key("BASEURL", c.BASEURL);
  out.Key("OUTDIR", c.OUTDIR);
  out.Key("SPIDERURLTYPE", c.SPIDERURLTYPE);
  WriteFlag(out, "SPIDERURLUSELIMIT", c.SPIDERURLUSELIMIT);
  out.Key("SPIDERURLLIMIT", c.SPIDERURLLIMIT);
  out.Key("SPIDERURLBOOST", c.SPIDERURLBOOST);
  WriteFlag(out, "USE-CRC", c.USE_CRC);
  out.Key("CURRENTMODE", c.CURRENTMODE);
  out.Key("DLTHREADS", c.DLTHREADS);
  WriteFlag(out, "NOCACHE", c.NOCACHE);
  WriteFlag(out, "BEEP-ON-FINISH", c.BEEP_ON_FINISH);
  out.Key("THROTTLEDELAY", c.THROTTLEDELAY);

  // 2. Output platform.
  out.Key("OUTPUT", OutputWord(c.OUTPUT));
  out.Key("OUTPUT_OS", c.OUTPUT_OS);
  WriteFlag(out, "ISDOTNET", c.ISDOTNET);
  WriteFlag(out, "DOTNETUSEFORMTAGS", c.DOTNETUSEFORMTAGS);
  WriteFlag(out, "DOTNETUSEPOSTBACKS", c.DOTNETUSEPOSTBACKS);
  WriteFlag(out, "VERBOSE", c.VERBOSE);
  out.Key("APPDATAPATH", g_AppFolder);
  out.Key("LOGMODE", c.LOGMODE);

  // 3. Logging.
  out.Key("LOGOPTIONS", WordSetValue(kLogOptionWords));
  WriteFlag(out, "LOGWRITETOFILE", c.LOGWRITETOFILE);
  out.Key("LOGWRITETOFILENAME", c.LOGWRITETOFILENAME);
  WriteFlag(out, "LOGAPPENDDATETIME", c.LOGAPPENDDATETIME);
  WriteFlag(out, "LOGDEBUGMODE", c.LOGDEBUGMODE);
  WriteFlag(out, "LOGHTMLERRORS", c.LOGHTMLERRORS);
  // Several settings combine a switch and a value in one key: the key is left out while the switch
  // is off, so its presence in the file carries the switch.
  if (c.USESRCPATH) out.Key("USESRCPATH_SCRIPT", c.USESRCPATH_SCRIPT);

  // 4. Scanning.
  WriteFlag(out, "SCAN_NOEXTENSION", c.SCAN_NOEXTENSION);
  WriteFlag(out, "SCAN_UNKNOWNEXTENSIONS", c.SCAN_UNKNOWNEXTENSIONS);
  WriteFlag(out, "SCAN_FILELINKS", c.SCAN_FILELINKS);
  WriteFlag(out, "SCAN_USELOCALDESCPATH", c.SCAN_USELOCALDESCPATH);
  out.Key("SCAN_LOCALDESCPATH", c.SCAN_LOCALDESCPATH);
  WriteFlag(out, "SCAN_ROBOTSTXT", c.SCAN_ROBOTSTXT);
  WriteFlag(out, "SCAN_CHECKTHUMBS", c.SCAN_CHECKTHUMBS);
  WriteFlag(out, "PARSEJSLINKS", c.PARSEJSLINKS);
  WriteFlag(out, "SCAN_ALLEMAILATTACHMENTS", c.SCAN_ALLEMAILATTACHMENTS);
  if (c.USERAGENTSTR[0]) out.Key("USERAGENTSTR", c.USERAGENTSTR);
  WriteFlag(out, "REWRITELINKS", c.REWRITELINKS);
  out.Key("REWRITEFIND", c.REWRITEFIND);
  out.Key("REWRITEWITH", c.REWRITEWITH);

  // 5. Index and result options.
  out.Key("INDEXOPTIONS", WordSetValue(kIndexOptionWords));
  out.Key("INDEXHTML5", WordSetValue(kIndexHtml5Words));
  WriteFlag(out, "INDEXMETAOUTSIDEHEAD", c.INDEXMETAOUTSIDEHEAD);
  out.Key("RESULTOPTIONS", WordSetValue(kResultOptionWords));

  // 6. Words and the search form.
  WriteFlag(out, "USE-UTF8", c.USE_UTF8);
  out.Key("CODEPAGE", c.CODEPAGE);
  WriteFlag(out, "USESTEMMING", c.USESTEMMING);
  out.Key("STEMALGO", c.STEMALGO);
  // The words are joined without a separator: accents and ligatures off gives
  // "NOACCENTSNOLIGATURES". With all three on the value is empty, and the key alone says that
  // mapping is enabled.
  if (c.MAPACCENTS.enabled) {
    std::string value;
    if (!c.MAPACCENTS.accents) value += "NOACCENTS";
    if (!c.MAPACCENTS.umlauts) value += "NOUMLAUTS";
    if (!c.MAPACCENTS.ligatures) value += "NOLIGATURES";
    out.Key("MAPACCENTS", value);
  }
  WriteFlag(out, "DIGRAPHS", c.DIGRAPHS);
  WriteFlag(out, "MAPLATINLIGATURES", c.MAPLATINLIGATURES);
  // A name of one character counts as unset here, just like an empty one.
  if (std::strlen(c.VLANGFILE) > 1) out.Key("VLANGFILE", c.VLANGFILE);
  WriteFlag(out, "SKIPUNDERSCORE", c.SKIPUNDERSCORE);
  WriteFlag(out, "SKIPURLCASE", c.SKIPURLCASE);
  out.Key("MINWORDLEN", c.MINWORDLEN);
  out.Key("FORMFORMAT", c.FORMFORMAT);
  WriteFlag(out, "HIGHLIGHTING", c.HIGHLIGHTING);
  WriteFlag(out, "GOTOHIGHLIGHT", c.GOTOHIGHLIGHT);

  // 7. XML, search log and search options.
  WriteFlag(out, "USEXML", c.USEXML);
  out.Key("XMLTITLE", c.XMLTITLE);
  out.Key("XMLDESC", c.XMLDESC);
  out.Key("XMLURL", c.XMLURL);
  out.Key("XMLXSLTURL", c.XMLXSLTURL);
  out.Key("XML_OPENSEARCH_DESCURL", c.XML_OPENSEARCH_DESCURL);
  WriteFlag(out, "XMLHIGHLIGHT", c.XMLHIGHLIGHT);
  WriteFlag(out, "LOGGING", c.LOGGING);
  out.Key("LOGGING_FILE", c.LOGGING_FILE);
  WriteFlag(out, "TIMING", c.TIMING);
  WriteFlag(out, "NOCHARSET", c.NOCHARSET);
  WriteFlag(out, "ESCAPEURLSUTF8", c.ESCAPEURLSUTF8);
  WriteFlag(out, "USEUTCTIME", c.USEUTCTIME);
  WriteFlag(out, "DEFAULT_TO_AND", c.DEFAULT_TO_AND);
  out.Key("CONTEXTSIZE", c.CONTEXTSIZE);
  out.Key("MAXRESULTSPERQUERY", c.MAXRESULTSPERQUERY);
  // Switch and value share one number: 0 when the option is off, otherwise the value itself.
  out.Key("EXACTPHRASE", c.EXACTPHRASE ? c.EXACTPHRASE_VALUE : 0);
  if (c.LINKTARGET[0]) out.Key("LINKTARGET", c.LINKTARGET);
  if (c.TRUNCATESHOWURL) out.Key("TRUNCATESHOWURL", c.TRUNCATESHOWURL_LENGTH);
  WriteFlag(out, "SEARCHASSUBSTRING", c.SEARCHASSUBSTRING);
  WriteFlag(out, "STRIPDIACRITICS", c.STRIPDIACRITICS);
  WriteFlag(out, "NO_TOLOWER", c.NO_TOLOWER);
  WriteFlag(out, "VESKINFO", c.VESKINFO);
  WriteFlag(out, "USEDATETIME", c.USEDATETIME);
  WriteFlag(out, "DATERANGESEARCH", c.DATERANGESEARCH);
  out.Key("DATERANGEFORMAT", c.DATERANGEFORMAT);
  out.Key("DEFAULTSORT", c.DEFAULTSORT);
  out.Key("WORDJOINCHARS", EncodeWide(c.WORDJOINCHARS, WideLen(c.WORDJOINCHARS)));
  WriteFlag(out, "VESKIMAGE", c.VESKIMAGE);
  WriteFlag(out, "USEDOMAINDIVERSITY", c.USEDOMAINDIVERSITY);
  WriteFlag(out, "SPELLING", c.SPELLING);
  out.Key("SPELLINGWHENLESSTHAN", c.SPELLINGWHENLESSTHAN);

  // 8. Converter window and time-out, reports.
  WriteIfOne(out, "PLUGINOPENNEWWINDOW", c.PLUGINOPENNEWWINDOW);
  if (c.PLUGINUSETIMEOUT) {
    out.Key("PLUGINUSETIMEOUT", 1);
    out.Key("PLUGINTIMEOUTVALUE", c.PLUGINTIMEOUTVALUE);
  }
  if (c.LINKBACKURL[0]) out.Key("LINKBACKURL", c.LINKBACKURL);
  WriteFlag(out, "WIZARD_UPLOADREQD", c.WIZARD_UPLOADREQD);
  if (c.REPORTLOGFILE[0]) out.Key("REPORTLOGFILE", c.REPORTLOGFILE);
  if (c.REPORTOUTDIR[0]) out.Key("REPORTOUTDIR", c.REPORTOUTDIR);
  out.Key("REPORTUSEDATES", c.REPORTUSEDATES);
  // The PRESENT flags decide, not the values, so a report setting of 0 is still written if it is
  // present.
  if (c.REPORT_TOP10_PRESENT) out.Key("REPORT_TOP10", c.REPORT_TOP10);
  if (c.REPORT_TOPNR_PRESENT) out.Key("REPORT_TOPNR", c.REPORT_TOPNR);
  if (c.REPORT_DAY_PRESENT) {
    out.Key("REPORT_DAY", c.REPORT_DAY);
    out.Key("REPORT_DAY_TYPE", c.REPORT_DAY_TYPE);
  }
  if (c.REPORT_WEEK_PRESENT) {
    out.Key("REPORT_WEEK", c.REPORT_WEEK);
    out.Key("REPORT_WEEK_TYPE", c.REPORT_WEEK_TYPE);
  }
  if (c.REPORT_MONTH_PRESENT) {
    out.Key("REPORT_MONTH", c.REPORT_MONTH);
    out.Key("REPORT_MONTH_TYPE", c.REPORT_MONTH_TYPE);
  }
  if (c.REPORT_LISTALL_PRESENT) out.Key("REPORT_LISTALL", c.REPORT_LISTALL);

  // 9. Word weights.
  out.Key("WORDWEIGHT_TITLE", c.WORDWEIGHT_TITLE);
  out.Key("WORDWEIGHT_DESC", c.WORDWEIGHT_DESC);
  out.Key("WORDWEIGHT_KEYWORDS", c.WORDWEIGHT_KEYWORDS);
  out.Key("WORDWEIGHT_FILENAME", c.WORDWEIGHT_FILENAME);
  out.Key("WORDWEIGHT_HEADINGS", c.WORDWEIGHT_HEADINGS);
  out.Key("WORDWEIGHT_LINKTEXT", c.WORDWEIGHT_LINKTEXT);
  out.Key("WORDWEIGHT_CONTENT", c.WORDWEIGHT_CONTENT);
  out.Key("WORDWEIGHT_DENSITY", c.WORDWEIGHT_DENSITY);
  out.Key("WORDWEIGHT_SHORTURLS", c.WORDWEIGHT_SHORTURLS);
  out.Key("WORDWEIGHT_PROXIMITY", c.WORDWEIGHT_PROXIMITY);

  // 10. Authentication and form login.
  WriteFlag(out, "USE-AUTH", c.USE_AUTH);
  WriteFlag(out, "USE-COOKIES", c.USE_COOKIES);
  // Name and password go out together or not at all. The password has no key of its own; it is
  // known by being the line right after AUTHINFO, so nothing may be written between the two.
  if (c.AUTHINFO[0] && c.AUTHINFO_PASSWORD[0]) {
    out.Key("AUTHINFO", c.AUTHINFO);
    out.Line(ScramblePassword(c.AUTHINFO_PASSWORD, false));
  }
  WriteFlag(out, "USE-COOKIELOGIN", c.USE_COOKIELOGIN);
  if (c.USE_COOKIELOGIN) {
    out.Key("COOKIELOGINURL", c.COOKIELOGINURL);
    out.Key("COOKIELOGINNAME", c.COOKIELOGINNAME);
    out.Key("COOKIELOGINVALUE", c.COOKIELOGINVALUE);
    out.Key("COOKIEPARAMS", c.COOKIEPARAMS);
    out.Key("COOKIEPASSNAME", c.COOKIEPASSNAME);
    // As with AUTHINFO, this line belongs to the key just before it and must stay directly behind
    // COOKIEPASSNAME.
    out.Line(ScramblePassword(c.COOKIEPASSNAME_PASSWORD, false));
  }

  // 11. FTP account.
  if (c.FTPINFO_SERVER[0]) {
    if (c.FTPINFO_PORT <= 0) c.FTPINFO_PORT = 21;
    out.Line("#FTPINFO_START");
    out.Line(c.FTPINFO_SERVER);
    out.Line(std::to_string(c.FTPINFO_PORT));
    out.Line(c.FTPINFO_LOGIN);
    out.Line(ScramblePassword(c.FTPINFO_PASSWORD, true));
    out.Line(c.FTPINFO_PATH);
    out.Line("#FTPINFO_END");
    WriteIfOne(out, "FTPAUTO", c.FTPAUTO);
    WriteIfOne(out, "FTPNOTEMPLATE", c.FTPNOTEMPLATE);
    WriteIfOne(out, "FTPRENAMETMP", c.FTPRENAMETMP);
    WriteFlag(out, "FTPSETPERMISSIONS", c.FTPSETPERMISSIONS);
    WriteIfOne(out, "FTPUSEPASV", c.FTPUSEPASV);
  }

  // 12. Binary files and converters.
  WriteFlag(out, "BINUSEDESC", c.BINUSEDESC);
  WriteFlag(out, "BINEXTRACTSTRINGS", c.BINEXTRACTSTRINGS);
  SavePluginSettings(out);

  // 13. Limits.
  out.Key("MAXPAGES_LIMIT", c.MAXPAGES_LIMIT);
  out.Key("MAXWORDS_LIMIT", c.MAXWORDS_LIMIT);
  // Has to precede the synonym block further down, whose reader cuts words to this limit.
  out.Key("MAXWORDLENGTH_LIMIT", c.MAXWORDLENGTH_LIMIT);
  WriteIfOne(out, "USE_MAXWORDS_LIMIT", c.USE_MAXWORDS_LIMIT);
  out.Key("MAXFILESIZE_LIMIT", static_cast<long long>(c.MAXFILESIZE_LIMIT));
  out.Key("DESCLENGTH_LIMIT", c.DESCLENGTH_LIMIT);
  // The USE_ switches of these four limits have no key here; a limit is written only while its
  // switch is on.
  if (c.USE_MAXPAGES_PER_STARTPT_LIMIT) out.Key("MAXPAGES_PER_STARTPT_LIMIT", c.MAXPAGES_PER_STARTPT_LIMIT);
  if (c.USE_MAXURLVISITS_PER_STARTPT_LIMIT) out.Key("MAXURLVISITS_PER_STARTPT_LIMIT", c.MAXURLVISITS_PER_STARTPT_LIMIT);
  if (c.USE_MAXWORDS_PER_PAGE_LIMIT) out.Key("MAXWORDS_PER_PAGE_LIMIT", c.MAXWORDS_PER_PAGE_LIMIT);
  if (c.USE_TRUNCATE_TITLELEN) out.Key("TRUNCATE_TITLELEN", c.TRUNCATE_TITLELEN);

  // 14. Optimisation, extensions, start points, skip lists.
  out.Key("OPTIMIZE_SETTING", c.OPTIMIZE_SETTING);
  SaveExtensionBlock(out);
  WriteStartLists(out);
  WriteTextTable(out, "#SKIPPAGES_START", "#SKIPPAGES_END", c.SKIPPAGES);
  out.Line("#SKIPWORDS_START");
  // Ends at the first empty word or at a full table, matching how ReadSkipWordBlock fills it. Each
  // word is encoded back to UTF-8.
  for (int i = 0; i < kMaxSkipWords && c.SKIPWORDS[i][0]; ++i)
    out.Line(EncodeWide(c.SKIPWORDS[i], WideLen(c.SKIPWORDS[i])));
  out.Line("#SKIPWORDS_END");

  // 15. Categories, synonyms, recommended links, meta fields.
  WriteFlag(out, "USECATS", c.USECATS);
  WriteFlag(out, "USEDEFCATNAME", c.USEDEFCATNAME);
  WriteFlag(out, "SEARCHMULTICATS", c.SEARCHMULTICATS);
  WriteFlag(out, "DISPLAYCATSUMMARY", c.DISPLAYCATSUMMARY);
  WriteCategoryLists(out);

  // 16. Content filter and autocomplete.
  WriteFlag(out, "USEFILTER", c.USEFILTER);
  WriteTextTable(out, "#FILTER_START", "#FILTER_END", c.FILTER);
  WriteFlag(out, "USEAUTOCOMPLETE", c.USEAUTOCOMPLETE);
  WriteTextTable(out, "#AUTOCOMPLETE_START", "#AUTOCOMPLETE_END", c.AUTOCOMPLETE);
  WriteFlag(out, "USEAUTOCOMPLETE_IMPORT", c.USEAUTOCOMPLETE_IMPORT);
  out.Key("AUTOCOMPLETE_IMPORTNUM", c.AUTOCOMPLETE_IMPORTNUM);
  out.Key("AUTOCOMPLETE_IMPORTURL", c.AUTOCOMPLETE_IMPORTURL);
  WriteFlag(out, "AUTOCOMPLETE_USEPAGETITLE", c.AUTOCOMPLETE_USEPAGETITLE);
  WriteFlag(out, "AUTOCOMPLETE_USEMETADESC", c.AUTOCOMPLETE_USEMETADESC);

  // 17. Sitemaps and proxy.
  WriteFlag(out, "SITEMAP_TXT", c.SITEMAP_TXT);
  WriteFlag(out, "SITEMAP_XML", c.SITEMAP_XML);
  WriteFlag(out, "SITEMAP_UPLOAD", c.SITEMAP_UPLOAD);
  out.Key("SITEMAP_UPLOADPATH", c.SITEMAP_UPLOADPATH);
  WriteFlag(out, "SITEMAP_USEPAGEBOOST", c.SITEMAP_USEPAGEBOOST);
  WriteFlag(out, "SITEMAP_USEBASEURL", c.SITEMAP_USEBASEURL);
  out.Key("SITEMAP_BASEURL", c.SITEMAP_BASEURL);
  WriteFlag(out, "USEPROXYSERVER", c.USEPROXYSERVER);
  out.Key("PROXYSERVER", c.PROXYSERVER);
  return out.bytes();
}

// Answers false, after showing a message box, if opening, writing or closing fails.
bool SaveConfigFile(const char* path) {
  // The bytes are built before the open call, which empties an existing file.
  std::string bytes = BuildConfigFileBytes();
  // Backslashes are turned into slashes in a copy; the caller's path stays as given.
  std::string osPath(path);
  for (char& ch : osPath)
    if (ch == '\\') ch = '/';
  // The file holds the scrambled passwords: readable by its owner only.
  int fd = open(osPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  // write may take fewer bytes than offered: if 4096 of 10000 are accepted, the next call starts
  // at 4096. An interrupted call is repeated from the same place, and a result of 0 counts as
  // failure, since the loop would otherwise make no progress.
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // close can report a write error that surfaced late, so its result counts too. It is called even
  // after a failed write, to release the descriptor.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) {
    ShowMessageBox(0,
                   "Could not save configuration to disk in file\nCheck that the directory exists.\n"
                   "and that you have write access to this directory.\n",
                   "Can't save to file", 0);
  }
  return ok;
}

// Logs success only; SaveConfigFile has already told the user about a failure.
bool SaveConfig(const char* path) {
  bool ok = SaveConfigFile(path);
  if (ok) LogFormat(kLogInfo, "Config file saved: %s", path);
  return ok;
}
