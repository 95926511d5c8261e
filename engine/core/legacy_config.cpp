// Configuration files older than version 4: a fixed sequence of sectioned
// values ("[STARTDIR]" and its value line, ...), read into the same record
// as the current format. ReadBody below reads the sections in their order,
// with each value line and its value when absent; settings that exist as keys of
// the current format are applied through the key table, so capacities,
// ranges and their messages are the same in both formats.
//
// Lines are read whole and cut to kLegacyLineMax bytes (the rest of a longer
// line is dropped, never read as a line of its own). A header matches only
// its whole section name, so "[REPORT_DAY_TYPE]" is no "[REPORT_DAY]". A
// value line loses its line end (LF, then CR, each only when present).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/charset_table.h"
#include "engine/core/config_file.h"
#include "engine/core/config_keys.h"
#include "engine/core/engine_config.h"
#include "engine/core/extension_settings.h"
#include "engine/core/file_types.h"
#include "engine/core/logger.h"
#include "engine/core/password_scramble.h"
#include "engine/core/text_util.h"
#include "engine/core/url_list.h"
#include "engine/core/url_util.h"
#include "engine/core/utf8.h"

namespace {

// Counts stored bytes, the LF included, so a line that is cut loses its LF as well.
constexpr size_t kLegacyLineMax = 4365;

// Thrown by the section readers for a file that cannot be read further. LoadLegacyConfigFile
// catches it and logs the text.
struct LegacyError {
  std::string text;
};

// Lets the unique_ptr close the file on every way out, the exceptions included.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The key handlers take a line source only for keys that read further lines;
// none of those is applied from here.
class NoLines : public ConfigLineSource {
 public:
  bool ReadLine(std::string&) override { return false; }
};

// Applies a value as if it stood in a current file: "MINWORDLEN" is looked up as "#MINWORDLEN:". A
// name that the key table does not have is ignored without a message.
void SetKey(const char* key, std::string_view value) {
  const std::string line = std::string("#") + key + ":";
  const KeySpec* spec = FindConfigKey(line);
  if (spec == nullptr) return;
  NoLines none;
  ConfigReadContext ctx{none, 7};
  ApplyConfigKey(*spec, ctx, value);
}

// Characters that can continue a section name; '-' belongs to them because of names such as
// USE-AUTH. The cast is needed because isalnum is undefined for negative char values.
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// Holds one current line. IsHeader looks at it without consuming it, so an optional section can be
// tested and left for the next reader, and Next moves on. Each section reader relies on finding
// the first line that its predecessor did not take.
class LegacyReader {
 public:
  explicit LegacyReader(FILE* file) : file_(file) {}

  // Reads the next line; false at the end of the file.
  bool Next() {
    line_.clear();
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    bool any = false;
    while ((c = std::fgetc(file_)) != EOF) {
      any = true;
      // Bytes past the limit are still read, just not stored, so the next call starts at a true
      // line start.
      if (line_.size() < kLegacyLineMax) line_.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    // The end is reached only when not a single byte could be read. A last line without LF is
    // therefore still delivered, and the call after it returns false.
    atEnd_ = !any;
    return any;
  }
  bool AtEnd() const { return atEnd_; }
  const std::string& Raw() const { return line_; }

  // The current line names the section (as a whole word, any case).
  bool IsHeader(std::string_view name) const {
    // Only the line is converted to upper case, so name must be passed in upper case.
    if (atEnd_) return false;
    std::string upper = line_;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Tries each occurrence, since the first may be part of a longer word while a later one stands
    // alone. For "REPORT_DAY" in "[REPORT_DAY_TYPE]" the next character is '_', so that occurrence
    // is rejected. Only the neighbouring characters are tested; the brackets themselves are not
    // required.
    for (size_t at = upper.find(name); at != std::string::npos; at = upper.find(name, at + 1)) {
      const bool before = at > 0 && NameChar(upper[at - 1]);
      const size_t end = at + name.size();
      const bool after = end < upper.size() && NameChar(upper[end]);
      if (!before && !after) return true;
    }
    return false;
  }
  // For sections that carry their options on the header line itself.
  std::string UpperLine() const {
    std::string upper = line_;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper;
  }

  // The next line as a value (its line end removed); missing: throws.
  std::string Value(const std::string& missing) {
    // Only the end of the file counts as missing; an empty line is a valid, empty value.
    if (!Next()) throw LegacyError{missing};
    return Stripped();
  }
  // A value line that may be missing: the end of the file reads as an empty
  // value, and the sections after it are then absent, so such a file fails
  // on the first required section that follows.
  std::string ValueOrEmpty() { return Next() ? Stripped() : std::string(); }
  std::string Stripped() const {
    std::string v = line_;
    // LF has to go first, as the CR stands before it: "abc\r\n" becomes "abc". Other white space
    // at either end is kept.
    if (!v.empty() && v.back() == '\n') v.pop_back();
    if (!v.empty() && v.back() == '\r') v.pop_back();
    return v;
  }

 private:
  FILE* file_;
  std::string line_;
  bool atEnd_ = false;
};

// Takes the leading number and ignores what follows, so "12abc" gives 12. Text without a number
// gives 0, and callers cannot tell that from a written 0.
int32_t Number(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

std::u32string Wide(const std::string& text, size_t maxChars) {
  // UTF-8 needs at least one byte per character, so the byte count is always enough room; the
  // string is then shortened to the number of characters decoded.
  std::u32string out(text.size() + 1, U'\0');
  out.resize(DecodeUtf8ToUcs4(text.data(), text.size(), out.data(), out.size(), kUtf8SkipInvalid, nullptr));
  // Callers copy the result into fixed arrays and rely on this limit.
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

// The old format has one switch for all plug-in types together, whereas the current record keeps
// one per type.
void SetPluginSwitches(PluginTypeSwitches& s, uint8_t on) {
  s.PDF = s.DOC = s.XLS = s.PPT = s.WPD = s.SWF = s.RTF = s.DJVU = on;
}

// Lines up to one that begins with '['; each handed to take.
void ReadList(LegacyReader& in, const std::function<void(const std::string&)>& take) {
  // Stops on the next header and leaves it as the current line, so the caller must not call Next
  // again. Empty lines are handed on as well; each caller decides what to do with them.
  while (in.Next()) {
    if (!in.Raw().empty() && in.Raw()[0] == '[') return;
    take(in.Stripped());
  }
}

// Splits at ';' into at most n parts; missing parts are empty.
std::vector<std::string> Parts(const std::string& line, size_t n) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Stops one part short of n, so the last part keeps any further separators: "a;b;c;d" with n = 3
  // gives "a", "b" and "c;d".
  while (parts.size() + 1 < n) {
    const size_t semi = line.find(';', start);
    if (semi == std::string::npos) break;
    parts.push_back(line.substr(start, semi - start));
    start = semi + 1;
  }
  // For a line that ends in ';' the start equals the length, and this part is empty.
  parts.push_back(line.substr(std::min(start, line.size())));
  // Always returns n parts, so callers can index them without checking.
  parts.resize(n);
  return parts;
}

void ReadLimit(LegacyReader& in, const char* key, const char* missing) { SetKey(key, in.Value(missing)); }

// Expects the section header as the current line. The line after it is the default category name,
// which must not be empty, and the lines after that are "name;patterns;description".
void ReadCategories(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (!in.Next()) throw LegacyError{"Invalid [CATEGORIES] syntax"};
  const std::string name = in.Stripped();
  if (name.empty()) throw LegacyError{"Invalid [CATEGORIES] syntax"};
  c.USECATS = 1;
  c.USEDEFCATNAME = 1;
  SetConfigText(c.CATEGORIES_DEFAULTNAME, "Misc.");
  SetConfigText(c.CATEGORIES_DEFAULTNAME, name);
  while (in.Next()) {
    const std::string line = in.Stripped();
    // An empty line ends the list just as a header does.
    if (line.empty() || line[0] == '[') break;
    // An empty first part would be a category without a name, and this ends the whole load instead
    // of skipping the line.
    if (line[0] == ';') throw LegacyError{"Incorrect categories syntax (no category name specified)"};
    const std::vector<std::string> parts = Parts(line, 3);
    CategoryEntry entry;
    // Each part is cut to its own limit rather than refused.
    entry.name = parts[0].substr(0, kCfgNameLen);
    entry.patterns = parts[1].substr(0, kCfgUrlLen);
    entry.description = parts[2].substr(0, 1000);
    // Descriptions are kept free of '|': "News;/news/;a|b" is stored with the description "a b".
    std::replace(entry.description.begin(), entry.description.end(), '|', ' ');
    c.CATEGORIES.push_back(std::move(entry));
  }
}

// A section that must be here, with its value line cut to the field.
void ReadRequired(LegacyReader& in, const char* name, std::span<char> field) {
  // The same message serves a missing header and a header at the very end of the file.
  const std::string missing = std::string("Could not find expected [") + name + "] section.";
  if (!in.IsHeader(name)) throw LegacyError{missing};
  const std::string value = in.Value(missing);
  // Leaves room for the terminator, so field must hold at least one char.
  const size_t n = std::min(value.size(), field.size() - 1);
  std::memcpy(field.data(), value.data(), n);
  field[n] = '\0';
  // Steps past the value line to what should be the next header.
  in.Next();
}

// A section without a value: its presence sets the field.
void ReadFlag(LegacyReader& in, const char* name, uint8_t& field, uint8_t present, uint8_t absent) {
  // Takes both values as arguments because some sections are negations: NOMETADESC stores 0 when
  // present and 1 when absent. An absent section leaves the reader where it is.
  if (in.IsHeader(name)) {
    field = present;
    in.Next();
  } else {
    field = absent;
  }
}

// One value line: handled when the header is here, else absent().
void ReadValued(LegacyReader& in, const char* name, const std::function<void(const std::string&)>& present,
                const std::function<void()>& absent) {
  // An empty absent function means that the setting keeps the value it had before the load.
  if (in.IsHeader(name)) {
    present(in.ValueOrEmpty());
    in.Next();
  } else if (absent) {
    absent();
  }
}

void ReadLocations(LegacyReader& in) {
  EngineConfig& c = g_config;
  ReadRequired(in, "STARTDIR", c.STARTDIR);
  ReadRequired(in, "SPIDERURL", c.SPIDERURL);
  ReadRequired(in, "BASEURL", c.BASEURL);
  ReadRequired(in, "OUTDIR", c.OUTDIR);
  // Unlike the four sections above it, this one is optional.
  ReadValued(
      in, "SPIDERURLTYPE", [&](const std::string& v) { c.SPIDERURLTYPE = Number(v); }, [&] { c.SPIDERURLTYPE = 0; });
}

// At most one of the three headers is taken, and none of them means PHP. The reader is left on the
// line after the section.
void ReadOutputPlatform(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (in.IsHeader("OUTPUT_JSFILE")) {
    c.OUTPUT = kOutputJavaScript;
    in.Next();
  } else if (in.IsHeader("OUTPUT_ASP")) {
    c.OUTPUT = kOutputAsp;
    in.Next();
  } else if (in.IsHeader("OUTPUT_CGI")) {
    c.OUTPUT = kOutputCgi;
    if (in.Next()) {
      // The number line is optional. A line that begins with '[' is already the next section and
      // must stay current, so there is no call to Next in this branch.
      if (!in.Raw().empty() && in.Raw()[0] == '[') {
        c.OUTPUT_OS = 0;  // no number: this line is the next header
      } else {
        const int32_t os = Number(in.Stripped());
        // Numbers outside 0 to 5 are stored as 0.
        c.OUTPUT_OS = os >= 0 && os <= 5 ? os : 0;
        in.Next();
      }
    }
  } else {
    c.OUTPUT = kOutputPhp;
  }
}

// The words after "LOGOPTIONS" on its header line.
void ReadLogOptions(LegacyReader& in) {
  // Without the section the log options stay as they are; with it they are all cleared first, so
  // only the words on the line are on.
  if (!in.IsHeader("LOGOPTIONS")) return;
  const std::string words = in.UpperLine();
  LogOptionSet& o = g_config.LOGOPTIONS;
  o = LogOptionSet{};
  // The words are those of the old format and need not equal the field names: SCANNED sets
  // INDEXED.
  const struct {
    const char* word;
    uint8_t* field;
  } table[] = {{"SCANNED", &o.INDEXED}, {"SKIPPED", &o.SKIPPED}, {"INIT", &o.INIT},     {"DOWNLOAD", &o.DOWNLOAD},
               {"UPLOAD", &o.UPLOAD},   {"FILEIO", &o.FILEIO},   {"PLUGIN", &o.PLUGIN}, {"INFO", &o.INFO},
               {"ERROR", &o.ERROR},     {"WARNING", &o.WARNING}, {"QUEUE", &o.QUEUE},   {"SUMMARY", &o.SUMMARY},
               {"THREAD", &o.THREAD},   {"BROKEN", &o.BROKEN}};
  // The search starts 10 characters after the start of "LOGOPTIONS", the length of that name, so
  // the name itself cannot supply a match. The words are found as plain substrings, in any order.
  for (const auto& t : table)
    if (words.find(t.word, words.find("LOGOPTIONS") + 10) != std::string::npos) *t.field = 1;
  in.Next();
}

// CODEPAGE, ENCODING (which overrides it by name) and MAPACCENTS.
void ReadCharacterSet(LegacyReader& in) {
  EngineConfig& c = g_config;
  ReadValued(
      in, "CODEPAGE",
      [&](const std::string& v) {
        const int32_t cp = Number(v);
        // Set first and overwritten only when the table lists the number, so an unlisted code page
        // ends up as 1252.
        c.CODEPAGE = 1252;
        for (size_t i = 0; i < kCharsetTableSize; ++i)
          if (CharsetTable[i].codePage == cp) c.CODEPAGE = cp;
      },
      [&] { c.CODEPAGE = 1252; });
  ReadValued(
      in, "ENCODING",
      [&](const std::string& v) {
        // An empty name keeps the code page chosen above.
        if (v.empty()) return;
        // Does not stop at a match, so the last matching table entry decides.
        for (size_t i = 0; i < kCharsetTableSize; ++i)
          if (FindNoCase(CharsetTable[i].name, v.c_str()) != nullptr) c.CODEPAGE = CharsetTable[i].codePage;
      },
      nullptr);
  if (in.IsHeader("MAPACCENTS")) {
    // The options stand on the header line, so the whole line goes to the key handler instead of a
    // value line.
    SetKey("MAPACCENTS", in.UpperLine());
    in.Next();
  } else {
    c.MAPACCENTS = MapAccentSet{};
  }
}

// MINWORDLEN up to DEFAULT_TO_AND: the search form and its result page.
void ReadFormOptions(LegacyReader& in) {
  EngineConfig& c = g_config;
  ReadValued(
      in, "MINWORDLEN", [&](const std::string& v) { SetKey("MINWORDLEN", v); }, [&] { c.MINWORDLEN = 2; });
  ReadValued(
      in, "FORMFORMAT", [&](const std::string& v) { SetKey("FORMFORMAT", v); }, [&] { c.FORMFORMAT = 2; });
  // The number only clears fields and sets none: 1 clears CONTEXT and DATE and leaves METADESC as
  // it was. Other numbers, or no section at all, leave the options unchanged.
  ReadValued(
      in, "RESULTFORMAT",
      [&](const std::string& v) {
        ResultOptionSet& r = c.RESULTOPTIONS;
        switch (Number(v)) {
          case 0: r.METADESC = r.CONTEXT = r.DATE = 0; break;
          case 1: r.CONTEXT = r.DATE = 0; break;
          case 2: r.METADESC = r.DATE = 0; break;
          default: break;
        }
      },
      nullptr);
  // The value line is read, to keep the reader in step, but its content is not used.
  ReadValued(
      in, "HIGHLIGHTING", [&](const std::string&) { c.HIGHLIGHTING = 1; }, [&] { c.HIGHLIGHTING = 0; });
  ReadValued(
      in, "LOGGING",
      [&](const std::string& v) {
        c.LOGGING = 1;
        SetConfigText(c.LOGGING_FILE, v);
      },
      [&] {
        c.LOGGING = 0;
        SetConfigText(c.LOGGING_FILE, "./logs/searchwords.log");
      });
  ReadFlag(in, "TIMING", c.TIMING, 1, 0);
  ReadFlag(in, "DEFAULT_TO_AND", c.DEFAULT_TO_AND, 1, 0);
}

// INDEXMETAONLY up to REPORTLOGFILE.
// clang-format off
void ReadMatchOptions(LegacyReader& in) {
  EngineConfig& c = g_config;
  // Read after NOMETADESC, so it turns METADESC on again when a file has both sections.
  if (in.IsHeader("INDEXMETAONLY")) {
    c.INDEXOPTIONS.METADESC = c.INDEXOPTIONS.KEYWORDS = c.INDEXOPTIONS.TITLE = 1;
    c.INDEXOPTIONS.FILENAME = 0;
    in.Next();
  }
  ReadValued(in, "CONTEXTSIZE", [&](const std::string& v) { c.CONTEXTSIZE = Number(v); },
             [&] { c.CONTEXTSIZE = 30; });
  ReadValued(in, "EXACTPHRASE",
             [&](const std::string& v) {
               c.EXACTPHRASE = 1;
               c.EXACTPHRASE_VALUE = Number(v);
             },
             [&] {
               c.EXACTPHRASE = 0;
               // The phrase limit gets its default even though the option is off.
               c.EXACTPHRASE_VALUE = 500;
             });
  ReadValued(in, "LINKTARGET", [&](const std::string& v) { SetConfigText(c.LINKTARGET, v); },
             [&] { c.LINKTARGET[0] = '\0'; });
  ReadFlag(in, "SEARCHASSUBSTRING", c.SEARCHASSUBSTRING, 1, 0);
  ReadFlag(in, "NO_TOLOWER", c.NO_TOLOWER, 1, 0);
  // A negated section: its presence stores 0.
  ReadFlag(in, "NOVESKINFO", c.VESKINFO, 0, 1);
  ReadFlag(in, "USEDATETIME", c.USEDATETIME, 1, 0);
  // Writes a terminator after the characters, so WORDJOINCHARS needs one element more than the
  // kCfgWordJoinChars to which a configured value is cut.
  auto setJoinChars = [&](const std::u32string& chars) {
    std::copy(chars.begin(), chars.end(), c.WORDJOINCHARS);
    c.WORDJOINCHARS[chars.size()] = 0;
  };
  ReadValued(in, "WORDJOINCHARS", [&](const std::string& v) { setJoinChars(Wide(v, kCfgWordJoinChars)); },
             [&] { setJoinChars(U"._-'"); });
  ReadValued(in, "LINKBACKURL", [&](const std::string& v) { SetConfigText(c.LINKBACKURL, v); },
             [&] { c.LINKBACKURL[0] = '\0'; });
  ReadValued(in, "REPORTLOGFILE", [&](const std::string& v) { SetConfigText(c.REPORTLOGFILE, v); },
             [&] { c.REPORTLOGFILE[0] = '\0'; });
}
// clang-format on

void ReadReports(LegacyReader& in) {
  EngineConfig& c = g_config;
  // The rows follow the order of the sections in the file, and the reader never goes back, so they
  // must not be sorted differently. The TYPE rows have no presence flag; when such a section is
  // absent, its value stays as it was.
  const struct {
    const char* name;
    int32_t* value;
    uint8_t* present;
  } reports[] = {{"REPORT_TOP10", &c.REPORT_TOP10, &c.REPORT_TOP10_PRESENT},
                 {"REPORT_TOPNR", &c.REPORT_TOPNR, &c.REPORT_TOPNR_PRESENT},
                 {"REPORT_DAY", &c.REPORT_DAY, &c.REPORT_DAY_PRESENT},
                 {"REPORT_DAY_TYPE", &c.REPORT_DAY_TYPE, nullptr},
                 {"REPORT_WEEK", &c.REPORT_WEEK, &c.REPORT_WEEK_PRESENT},
                 {"REPORT_WEEK_TYPE", &c.REPORT_WEEK_TYPE, nullptr},
                 {"REPORT_MONTH", &c.REPORT_MONTH, &c.REPORT_MONTH_PRESENT},
                 {"REPORT_MONTH_TYPE", &c.REPORT_MONTH_TYPE, nullptr}};
  for (const auto& r : reports) {
    ReadValued(
        in, r.name,
        [&](const std::string& v) {
          *r.value = Number(v);
          if (r.present != nullptr) *r.present = 1;
        },
        [&] {
          if (r.present != nullptr) *r.present = 0;
        });
  }
}

// Three value lines: title, description, keywords.
void ReadWordWeighting(LegacyReader& in) {
  EngineConfig& c = g_config;
  // Lines missing at the end of the file read as empty and give a weight of 0.
  if (in.IsHeader("WORDWEIGHTING")) {
    c.WORDWEIGHT_TITLE = Number(in.ValueOrEmpty());
    c.WORDWEIGHT_DESC = Number(in.ValueOrEmpty());
    c.WORDWEIGHT_KEYWORDS = Number(in.ValueOrEmpty());
    in.Next();
  } else {
    c.WORDWEIGHT_TITLE = c.WORDWEIGHT_DESC = c.WORDWEIGHT_KEYWORDS = 0;
  }
}

// Two value lines: the script's folder and the template's.
void ReadSourcePath(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (in.IsHeader("USESRCPATH")) {
    SetConfigText(c.USESRCPATH_SCRIPT, in.ValueOrEmpty());
    SetConfigText(c.USESRCPATH_TEMPLATE, in.ValueOrEmpty());
    // An empty script folder would point the script copy at the output root.
    c.USESRCPATH = c.USESRCPATH_SCRIPT[0] != '\0';
    // Shown whenever the section is present, also when its script folder is empty and the option
    // stays off.
    ShowMessageBox(0,
                   "You are using a VCFG file from an older version of Vesk (Version 3.1 or earlier)\nwhich "
                   "specifies a custom path for the source script.\n\nPlease note that this script needs to be "
                   "updated with the current version.\nOlder versions of the search script will not work with the "
                   "new index data generated.",
                   "Warning: Custom script path defined for old VCFG file", 0);
    in.Next();
  } else {
    c.USESRCPATH = 0;
  }
}

// USE-AUTH, then AUTHINFO with the login and the scrambled password.
void ReadAuthentication(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (in.IsHeader("USE-AUTH")) {
    c.USE_AUTH = 1;
    in.Next();
    // Authentication needs both sections. USE-AUTH without AUTHINFO turns it off again and empties
    // login and password, so that nothing from an earlier configuration remains.
    if (in.IsHeader("AUTHINFO")) {
      SetConfigText(c.AUTHINFO, in.ValueOrEmpty());
      std::string password = in.ValueOrEmpty();
      // The limit applies to the scrambled text, before it is decoded.
      if (password.size() > static_cast<size_t>(kCfgPasswordLen)) password.resize(kCfgPasswordLen);
      UnscramblePassword(password, false, c.AUTHINFO_PASSWORD, sizeof c.AUTHINFO_PASSWORD);
      in.Next();
    } else {
      c.USE_AUTH = 0;
      c.AUTHINFO[0] = c.AUTHINFO_PASSWORD[0] = '\0';
    }
  } else {
    c.USE_AUTH = 0;
    c.AUTHINFO[0] = c.AUTHINFO_PASSWORD[0] = '\0';
  }
}

// Server, port, login, scrambled password and path, then an optional FTPAUTO.
void ReadFtp(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (in.IsHeader("FTPINFO")) {
    // All five lines are required here, unlike in the login section above; the end of the file at
    // any of them ends the load.
    SetConfigText(c.FTPINFO_SERVER, in.Value("Missing FTP information"));
    const int32_t port = Number(in.Value("Missing FTP server information"));
    // Text without a number reads as 0 and so gets the FTP default port 21 too.
    c.FTPINFO_PORT = port <= 0 ? 21 : port;
    SetConfigText(c.FTPINFO_LOGIN, in.Value("Missing FTP login information"));
    std::string password = in.Value("Missing FTP login information");
    if (password.size() > static_cast<size_t>(kCfgFtpPasswordLen)) password.resize(kCfgFtpPasswordLen);
    UnscramblePassword(password, true, c.FTPINFO_PASSWORD, sizeof c.FTPINFO_PASSWORD);
    SetConfigText(c.FTPINFO_PATH, in.Value("Missing FTP upload path"));
    // FTP information cannot be the last thing in a file, as required sections follow it.
    if (!in.Next()) throw LegacyError{"Missing information after FTP info"};
    // The line is consumed only if it is FTPAUTO; otherwise it belongs to the next section. In
    // that case FTPAUTO keeps the value it had.
    if (in.UpperLine().find("FTPAUTO") != std::string::npos) {
      c.FTPAUTO = 1;
      in.Next();
    }
  } else {
    c.FTPINFO_SERVER[0] = c.FTPINFO_LOGIN[0] = c.FTPINFO_PASSWORD[0] = c.FTPINFO_PATH[0] = '\0';
    c.FTPINFO_PORT = 21;
    c.FTPAUTO = c.FTPNOTEMPLATE = c.FTPRENAMETMP = 0;
  }
}

// Sets every type of the group to the same value, depending only on whether the header is there.
void ReadPluginSwitches(LegacyReader& in, const char* name, PluginTypeSwitches& switches) {
  if (in.IsHeader(name)) {
    SetPluginSwitches(switches, 1);
    in.Next();
  } else {
    SetPluginSwitches(switches, 0);
  }
}

void ReadLimits(LegacyReader& in) {
  EngineConfig& c = g_config;
  const struct {
    const char* name;
    const char* missing;
  } limits[] = {{"MAXPAGES_LIMIT", "Missing max files limit defined in .vcfg file"},
                {"MAXWORDS_LIMIT", "Missing max words limit defined in .vcfg file"},
                {"MAXFILESIZE_LIMIT", "Missing max file size limit defined in .vcfg file"},
                {"DESCLENGTH_LIMIT", "Missing description length limit value defined in .vcfg file"}};
  for (const auto& limit : limits) {
    // An absent limit keeps the value it already has in the configuration.
    if (!in.IsHeader(limit.name)) continue;
    ReadLimit(in, limit.name, limit.missing);
    // ReadLimit stops on the value line, so this moves on to the next header.
    in.Next();
  }
  if (in.IsHeader("MAXPAGES_PER_STARTPT_LIMIT")) {
    const int32_t v = Number(in.Value("Missing max files (per start point) value defined in .vcfg file"));
    // A 0, which is also what text without a number gives, is not taken as a limit: both fields
    // keep their values and a message is logged.
    if (v == 0) {
      LogMessage("Invalid max files (per start point) defined in .vcfg file. Setting skipped.", kLogInfo);
    } else {
      c.MAXPAGES_PER_STARTPT_LIMIT = v;
      c.USE_MAXPAGES_PER_STARTPT_LIMIT = 1;
    }
    in.Next();
  } else {
    // Falls back to the overall page limit, so the loop above must have read MAXPAGES_LIMIT before
    // this.
    c.MAXPAGES_PER_STARTPT_LIMIT = c.MAXPAGES_LIMIT;
    c.USE_MAXPAGES_PER_STARTPT_LIMIT = 0;
  }
}

// EXTENSIONS: lines before it are skipped; its list must end at a header.
void ReadExtensions(LegacyReader& in) {
  EngineConfig& c = g_config;
  while (!in.AtEnd() && !in.IsHeader("EXTENSIONS")) in.Next();
  // The skipping loop also ends at the end of the file, which has to be told apart from a header
  // that was found.
  if (in.AtEnd()) throw LegacyError{"Could not find expected [EXTENSIONS] section"};
  // The list in the file replaces the extension table instead of adding to it.
  ClearExtensionTable();
  for (;;) {
    // The list may not run to the end of the file, because the required skip lists come after it.
    if (!in.Next()) throw LegacyError{"Invalid settings for file extensions"};
    if (!in.Raw().empty() && in.Raw()[0] == '[') break;
    const std::string ext = in.Stripped();
    // Accepts a dot with at least one character after it, up to 256 bytes in all; other lines,
    // empty ones included, are passed over.
    if (ext.size() < 2 || ext.size() > 256 || ext[0] != '.') continue;
    const int index = AddExtension(ext.c_str(), nullptr);
    // The old format lists bare extensions, so the type comes from the built-in table. A negative
    // index means that there is no record to set.
    if (index >= 0) c.EXTENSIONS[index].fileType = GetFileTypeFromExtension(ext.c_str());
  }
}

// OTHER_BASEURLS ("url;limit;base") and OTHER_STARTDIRS ("folder;base").
void ReadStartPoints(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (in.IsHeader("OTHER_BASEURLS")) {
    // A fresh list is made only when the section is present; without it ADDSTARTURLS is not
    // touched.
    c.ADDSTARTURLS = std::make_unique<StartURLList>();
    ReadList(in, [&](const std::string& line) {
      if (line.empty()) return;
      const std::vector<std::string> parts = Parts(line, 3);
      std::string base = parts[2];
      // When the limit or the base is empty, the base is worked out from the URL, and it stays
      // empty if that fails. A line with only a URL thus gets its own folder as base and a limit
      // of 0.
      if (parts[1].empty() || base.empty()) {
        char folder[kCfgUrlLen + 1] = "";
        base = BaseFolderOf(parts[0].c_str(), folder, sizeof folder, false) ? folder : "";
      }
      c.ADDSTARTURLS->Add(parts[0].substr(0, kCfgUrlLen).c_str(), static_cast<uint32_t>(Number(parts[1])), nullptr,
                          base.substr(0, kCfgUrlLen).c_str(), 0, nullptr, 0, 0, 0);
    });
  }
  if (in.IsHeader("OTHER_STARTDIRS")) {
    c.ADDSTARTDIRS = std::make_unique<StartURLList>();
    ReadList(in, [&](const std::string& line) {
      if (line.empty()) return;
      const std::vector<std::string> parts = Parts(line, 2);
      c.ADDSTARTDIRS->Add(parts[0].substr(0, kCfgUrlLen).c_str(), 0, nullptr, parts[1].substr(0, kCfgUrlLen).c_str(), 0,
                          nullptr, 0, 0, 0);
    });
  }
}

// SKIPPAGES and SKIPWORDS, both required; lists past their capacity are cut.
void ReadSkipLists(LegacyReader& in) {
  EngineConfig& c = g_config;
  if (!in.IsHeader("SKIPPAGES")) throw LegacyError{"Could not find expected [SKIPPAGES] section"};
  int pages = 0;
  ReadList(in, [&](const std::string& line) {
    // Lines past the capacity are still read, so the reader arrives at the SKIPWORDS header.
    if (line.empty() || pages >= kMaxSkipPages) return;
    SetConfigText(c.SKIPPAGES[pages++], line);
  });
  // An empty entry marks the end of the list; a full list has no slot left for it.
  if (pages < kMaxSkipPages) c.SKIPPAGES[pages][0] = '\0';
  if (!in.IsHeader("SKIPWORDS")) throw LegacyError{"Could not find expected [SKIPWORDS] section"};
  int words = 0;
  ReadList(in, [&](const std::string& line) {
    // Cut to kSkipWordLen characters, which leaves the terminator below as the one extra element a
    // slot must have. A line that decodes to nothing takes no slot.
    const std::u32string word = Wide(line, kSkipWordLen);
    if (word.empty() || words >= kMaxSkipWords) return;
    std::copy(word.begin(), word.end(), c.SKIPWORDS[words]);
    c.SKIPWORDS[words][word.size()] = 0;
    ++words;
  });
  if (words < kMaxSkipWords) c.SKIPWORDS[words][0] = 0;
}

// USECATS, then the CATEGORIES section it requires.
void ReadCategorySections(LegacyReader& in) {
  if (in.IsHeader("USECATS")) {
    in.Next();
    // The header must follow directly; no other line may stand between the two.
    if (!in.IsHeader("CATEGORIES")) throw LegacyError{"Could not find expected [CATEGORIES] section"};
    ReadCategories(in);
  } else {
    g_config.USECATS = 0;
  }
}

// The sections in the order the format fixes; each step leaves the reader on
// the line after what it took.
void ReadBody(LegacyReader& in) {
  // Each reader tests only the current line, so the calls must keep the order of the file. A
  // section out of place is not found: its reader takes the absent branch, as do the optional ones
  // after it, until ReadExtensions skips ahead to its own header.
  EngineConfig& c = g_config;
  ReadLocations(in);
  ReadFlag(in, "USE-CRC", c.USE_CRC, 1, 0);
  ReadFlag(in, "BEEP-ON-FINISH", c.BEEP_ON_FINISH, 1, 0);
  ReadOutputPlatform(in);
  ReadFlag(in, "VERBOSE", c.VERBOSE, 1, 0);
  ReadLogOptions(in);
  ReadFlag(in, "SCAN_NOEXTENSION", c.SCAN_NOEXTENSION, 1, 0);
  ReadFlag(in, "NOMETADESC", c.INDEXOPTIONS.METADESC, 0, 1);
  ReadFlag(in, "USE-UTF8", c.USE_UTF8, 1, 0);
  ReadCharacterSet(in);
  ReadFlag(in, "DONOTSKIPUNDERSCORE", c.SKIPUNDERSCORE, 0, 1);
  ReadFormOptions(in);
  ReadMatchOptions(in);
  ReadReports(in);
  ReadWordWeighting(in);
  ReadSourcePath(in);
  ReadAuthentication(in);
  ReadFtp(in);
  ReadPluginSwitches(in, "USE-DESCFILES", c.PLUGIN_DESCFILES);
  ReadPluginSwitches(in, "USE-PLUGINMETA", c.PLUGIN_USEMETA);
  ReadLimits(in);
  ReadExtensions(in);
  ReadStartPoints(in);
  ReadSkipLists(in);
  ReadCategorySections(in);
}

}  // namespace

bool LoadLegacyConfigFile(const char* path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  // ReadCategories appends, so entries of an earlier load have to go first.
  g_config.CATEGORIES.clear();
  try {
    char marker[5];
    if (std::fread(marker, 1, sizeof marker, file.get()) != sizeof marker)
      throw LegacyError{"Unable to check version control of .vcfg file format"};
    // After one of the two known markers reading goes on right behind it. Otherwise the file is
    // rewound, because the five bytes already belong to the first line.
    if (std::memcmp(marker, "__2_1", 5) != 0 && std::memcmp(marker, "__3_0", 5) != 0) std::rewind(file.get());
    LegacyReader in(file.get());
    in.Next();
    // A line that still begins with "__" carries a marker other than the two accepted above.
    if (in.Raw().compare(0, 2, "__") == 0)
      throw LegacyError{
          "Invalid VCFG file format. Possible single-byte (ANSI) file when double-byte (Unicode) is expected."};
    ReadBody(in);
  } catch (const LegacyError& e) {
    // Settings stored before the error stay in g_config, so after a false result the configuration
    // may be partly filled.
    LogFormat(kLogError, "Failed to load config file: %s", path);
    LogMessage(e.text.c_str(), kLogWarning);
    LogMessage("Please refer to documentation for correct .vcfg file format", kLogWarning);
    return false;
  }
  return true;
}
