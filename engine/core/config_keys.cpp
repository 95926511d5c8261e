/*
 * Turns "#KEY:value" lines of the configuration into fields of the global g_config. FindConfigKey
 * picks the table entry whose key starts the line, and ApplyConfigKey stores the value by that
 * entry's rule, or passes it to a handler when it touches several fields, needs a second line or
 * has limits of its own. Lines take effect in the order they are applied, so a later line can
 * override what an earlier one set. The word lists serve both directions: ApplyWordSet sets flags
 * from text, and WordSetValue turns flags back into text.
 */
#include "engine/core/config_keys.h"

#include <algorithm>
#include <string>

#include "engine/core/config_file.h"
#include "engine/core/config_values.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/password_scramble.h"
#include "engine/core/utf8.h"

namespace {

// Case-sensitive substring search without word boundaries. Separators between words are thus
// optional when reading, but a new word that is part of another word in its set would be switched
// on together with it.
bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// --- Word sets ---

#define VESK_WORD(set, name)                                              \
  WordFlag {                                                              \
#name, [](EngineConfig & c) -> uint8_t& { return c.set.name; }, false \
  }

// The flags sit in a struct nested inside EngineConfig, which a pointer to a member of
// EngineConfig cannot reach. An entry therefore holds a captureless lambda that returns a
// reference to the flag, good for both reading and writing it.
const WordFlag kIndexOptionList[] = {
    VESK_WORD(INDEXOPTIONS, METADESC), VESK_WORD(INDEXOPTIONS, CONTENT),   VESK_WORD(INDEXOPTIONS, TITLE),
    VESK_WORD(INDEXOPTIONS, KEYWORDS), VESK_WORD(INDEXOPTIONS, FILENAME),  VESK_WORD(INDEXOPTIONS, AUTHOR),
    VESK_WORD(INDEXOPTIONS, LINKTEXT), VESK_WORD(INDEXOPTIONS, ALTTEXT),   VESK_WORD(INDEXOPTIONS, DCMETA),
    VESK_WORD(INDEXOPTIONS, PARAM),    VESK_WORD(INDEXOPTIONS, URLDOMAIN), VESK_WORD(INDEXOPTIONS, URLPATH),
};
// List order is output order: with NAV and HEADER on, WordSetValue gives "HEADER|NAV|".
const WordFlag kIndexHtml5List[] = {
    VESK_WORD(INDEXHTML5, HEADER),  VESK_WORD(INDEXHTML5, FOOTER),  VESK_WORD(INDEXHTML5, NAV),
    VESK_WORD(INDEXHTML5, ARTICLE), VESK_WORD(INDEXHTML5, SECTION),
};
// TITLE and METADESC are index options too. The two do not interfere, because a set is matched
// against the value of its own key and the lambdas here point into RESULTOPTIONS.
const WordFlag kResultOptionList[] = {
    VESK_WORD(RESULTOPTIONS, NUMBER),  VESK_WORD(RESULTOPTIONS, TITLE), VESK_WORD(RESULTOPTIONS, METADESC),
    VESK_WORD(RESULTOPTIONS, CONTEXT), VESK_WORD(RESULTOPTIONS, TERMS), VESK_WORD(RESULTOPTIONS, SCORE),
    VESK_WORD(RESULTOPTIONS, DATE),    VESK_WORD(RESULTOPTIONS, URL),   VESK_WORD(RESULTOPTIONS, FILESIZE),
};
// clang-format off
const WordFlag kLogOptionList[] = {
    VESK_WORD(LOGOPTIONS, INDEXED),  VESK_WORD(LOGOPTIONS, SKIPPED), VESK_WORD(LOGOPTIONS, FILTERED),
    VESK_WORD(LOGOPTIONS, INIT),     VESK_WORD(LOGOPTIONS, DOWNLOAD), VESK_WORD(LOGOPTIONS, UPLOAD),
    VESK_WORD(LOGOPTIONS, FILEIO),   VESK_WORD(LOGOPTIONS, PLUGIN),  VESK_WORD(LOGOPTIONS, INFO),
    VESK_WORD(LOGOPTIONS, ERROR),    VESK_WORD(LOGOPTIONS, WARNING), VESK_WORD(LOGOPTIONS, QUEUE),
    VESK_WORD(LOGOPTIONS, SUMMARY),  VESK_WORD(LOGOPTIONS, THREAD),  VESK_WORD(LOGOPTIONS, BROKEN),
    // An older name of the INDEXED option.
    WordFlag{"SCANNED", [](EngineConfig& c) -> uint8_t& { return c.LOGOPTIONS.INDEXED; }, true},
};
// clang-format on
#undef VESK_WORD

// --- Special keys ---

void ReadPasswordLine(ConfigReadContext& ctx, char* field, size_t fieldSize) {
  // The password stands on the line after the key's own line. Reading it here takes it out of
  // ctx.in, so it is not looked up as a key afterwards.
  std::string line;
  // At the end of the input the password field keeps its old content.
  if (!ctx.in.ReadLine(line)) return;
  // The cut comes before the unscrambling, so the limit applies to the text as stored, not to the
  // resulting password.
  if (line.size() > static_cast<size_t>(kCfgPasswordLen)) line.resize(kCfgPasswordLen);
  UnscramblePassword(line, false, field, fieldSize);
}

// Fills g_AppFolder, not a field of g_config. A path that FileExists does not find is dropped
// without a message and the current folder stays.
void ReadAppDataPath(ConfigReadContext&, std::string_view value) {
  if (value.size() > static_cast<size_t>(kCfgPathLen)) value = value.substr(0, kCfgPathLen);
  if (value.size() <= 1) return;
  // The view need not end in a zero byte, while FileExists takes a C string, hence the copy.
  std::string path(value);
  if (FileExists(path.c_str())) SetConfigText(g_AppFolder, path);
}

// Takes two lines of input when the value is longer than one byte: the name from this line and the
// password from the next.
void ReadAuthInfo(ConfigReadContext& ctx, std::string_view value) {
  if (value.size() <= 1) return;  // the password line is then an ordinary line
  SetConfigText(g_config.AUTHINFO, value);
  ReadPasswordLine(ctx, g_config.AUTHINFO_PASSWORD, sizeof g_config.AUTHINFO_PASSWORD);
}

// Same two-line form as ReadAuthInfo. With a value of 0 or 1 byte both fields keep their content
// and the next line stays in the input.
void ReadCookiePassName(ConfigReadContext& ctx, std::string_view value) {
  if (value.size() <= 1) return;
  SetConfigText(g_config.COOKIEPASSNAME, value);
  ReadPasswordLine(ctx, g_config.COOKIEPASSNAME_PASSWORD, sizeof g_config.COOKIEPASSNAME_PASSWORD);
}

// Differs from a FLAG key for negative numbers: -1 gives 0 here, while FlagNonZero would give 1.
void ReadUseMaxWordsLimit(ConfigReadContext&, std::string_view value) {
  g_config.USE_MAXWORDS_LIMIT = ConfigNumber(value) > 0 ? 1 : 0;
}

// Needs 64 bits, since a size such as 6000000000 does not fit the int32_t that the table's number
// rules store.
void ReadMaxFileSize(ConfigReadContext&, std::string_view value) {
  bool ok = false;
  // This parser also takes hexadecimal and octal: "0x100000" gives 1048576 and "010" gives 8. Text
  // without a number, such as "big", is reported through ok.
  int64_t n = ConfigNumber64(value, &ok);
  // The scan buffers are sized from it: a size of 0 or less cannot be used.
  if (!ok || n <= 0) {
    LogMessage("Max file size defined in .vcfg file invalid. Setting skipped.", kLogInfo);
    return;
  }
  g_config.MAXFILESIZE_LIMIT = n;
}

// Values from here up to 254 are lowered to this limit instead of being refused.
constexpr int32_t kMaxWordLengthLimit = 99;

// Has three outcomes: 0 or 255 is skipped and the old length stays, 100 to 254 becomes 99 with a
// warning, and 1 to 99 is stored unchanged.
void ReadMaxWordLength(ConfigReadContext&, std::string_view value) {
  bool ok = false;
  auto n = static_cast<int32_t>(ConfigNumber64(value, &ok));
  // Word buffers and the synonym words are sized from it.
  if (!ok || n < 1 || n > 254) {
    LogMessage("Max word length defined in .vcfg file invalid. Setting skipped.", kLogInfo);
    return;
  }
  // The warning has to come before n is overwritten, because it reports the number from the
  // configuration.
  if (n > kMaxWordLengthLimit) {
    LogFormat(kLogWarning, "MAXWORDLENGTH_LIMIT of %d is above %d, the longest word the index holds; %d is used.", n,
              kMaxWordLengthLimit, kMaxWordLengthLimit);
    n = kMaxWordLengthLimit;
  }
  g_config.MAXWORDLENGTH_LIMIT = n;
}

// Stores a platform even when no name matches: "PHP", "PERL" or a one-byte value gives 0,
// replacing whatever an earlier line had set.
void ReadOutput(ConfigReadContext&, std::string_view value) {
  int32_t platform = 0;
  if (value.size() > 1) {
    // The order of the tests decides when several names occur: "ASP JSFILE" gives 2, because
    // JSFILE is looked for first.
    if (Contains(value, "JSFILE"))
      platform = 2;
    else if (Contains(value, "ASP"))
      platform = 1;
    else if (Contains(value, "CGI"))
      platform = 3;
  }
  g_config.OUTPUT = platform;
}

// Switching this on overwrites four related settings, so its place among the keys matters.
// "#OUTPUT:ASP" before it is replaced by the CGI platform, while an OUTPUT line after it wins and
// leaves ISDOTNET at 1.
void ReadIsDotNet(ConfigReadContext&, std::string_view value) {
  g_config.ISDOTNET = ConfigNumber(value) == 1 ? 1 : 0;
  // Switching it off does not restore the output fields; they keep their present values.
  if (!g_config.ISDOTNET) return;
  g_config.OUTPUT = kOutputCgi;
  g_config.OUTPUT_OS = 0;
  g_config.DOTNETUSEFORMTAGS = 1;
  g_config.DOTNETUSEPOSTBACKS = 0;
}

// The mere presence of the key turns the mapping on, with an empty value too. The words in the
// value can only take single parts away again.
void ReadMapAccents(ConfigReadContext&, std::string_view value) {
  MapAccentSet& m = g_config.MAPACCENTS;
  // Starting from a full set on each call means a second MAPACCENTS line replaces the first
  // instead of adding to its exclusions.
  m = MapAccentSet{1, 1, 1, 1};
  if (value.size() <= 1) return;
  if (Contains(value, "NOACCENTS")) m.accents = 0;
  if (Contains(value, "NOUMLAUTS")) m.umlauts = 0;
  if (Contains(value, "NOLIGATURES")) m.ligatures = 0;
}

// Stores the characters as a zero-terminated UCS-4 string. For the UTF-8 bytes C3 A9 2D the field
// holds U+00E9, U+002D and 0.
void ReadWordJoinChars(ConfigReadContext&, std::string_view value) {
  char32_t* out = g_config.WORDJOINCHARS;
  // An empty value is a valid way to clear the list, so it must leave before the n == 0 test
  // below, which would treat it as a failed conversion.
  if (value.empty()) {
    out[0] = 0;
    return;
  }
  size_t n = DecodeUtf8ToUcs4(value.data(), value.size(), out, kCfgWordJoinChars, 0, nullptr);
  // A conversion failure is raised as an exception, unlike the range errors of the other handlers,
  // which log a message and go on.
  if (n == 0) throw ConfigError("Unable to convert UTF-8 to wchar for Word Join characters.");
  // The terminator goes after the decoded characters, so the field needs room for one element more
  // than the decoder may write.
  out[n] = 0;
}

// Zero is in range and means "do not cut". 80 gives flag 1 and length 80, 0 gives flag 0 and
// length 2083, and 2084 is skipped with both fields unchanged.
void ReadTruncateShowUrl(ConfigReadContext&, std::string_view value) {
  int32_t n = ConfigNumber(value);
  // The length cuts URLs of at most 2083 bytes; anything else is no length.
  if (n < 0 || n > kCfgUrlLen) {
    LogMessage("Invalid URL truncation length defined in .vcfg file. Setting skipped.", kLogInfo);
    return;
  }
  g_config.TRUNCATESHOWURL = n != 0 ? 1 : 0;
  // Switching the cut off also resets the length, so an earlier 80 does not linger in the field.
  g_config.TRUNCATESHOWURL_LENGTH = n != 0 ? n : kCfgUrlLen;
}

// One number carries both the switch and the value.
void ReadExactPhrase(ConfigReadContext&, std::string_view value) {
  int32_t n = ConfigNumber(value);
  g_config.EXACTPHRASE = n != 0 ? 1 : 0;
  // Zero switches the option off but leaves the last value in place, so the field does not become
  // 0.
  if (n != 0) g_config.EXACTPHRASE_VALUE = n;
}

// A number outside 1 to 99999999 switches the time-out off and restores 60000. A valid number
// leaves the switch alone, so PLUGINUSETIMEOUT has to be set by its own key.
void ReadPluginTimeout(ConfigReadContext&, std::string_view value) {
  int32_t n = ConfigNumber(value);
  if (n >= 1 && n <= 99999999) {
    g_config.PLUGINTIMEOUTVALUE = n;
    return;
  }
  // This overrides an earlier "#PLUGINUSETIMEOUT:1"; the same line placed after this key would
  // switch it on again, with 60000 as the value.
  g_config.PLUGINUSETIMEOUT = 0;
  g_config.PLUGINTIMEOUTVALUE = 60000;
}

// Setting the folder and the switch together keeps USESRCPATH from being turned on here without a
// script path.
void ReadSrcPathScript(ConfigReadContext&, std::string_view value) {
  if (value.size() <= 1) return;
  SetConfigText(g_config.USESRCPATH_SCRIPT, value);
  g_config.USESRCPATH = 1;
}

void ReadSrcPathTemplate(ConfigReadContext&, std::string_view value) {
  // Only a script folder turns the custom source path on: templates always
  // come from the program folder.
  if (value.size() > 1) SetConfigText(g_config.USESRCPATH_TEMPLATE, value);
}

// Reduces the number to 0 or 1: 9 is stored as 1.
void ReadReportUseDates(ConfigReadContext&, std::string_view value) {
  g_config.REPORTUSEDATES = ConfigNumber(value) != 0 ? 1 : 0;
}

// --- The table ---

#define VESK_FIELD(f) &EngineConfig::f
// The span carries the size of the char array along with its address. ApplyText relies on that
// size to cut the value, so f must be an array and not a pointer.
#define VESK_TEXT(f) [](EngineConfig& c) { return std::span<char>(c.f); }

// No range is given, so the number is stored as parsed, negative values included. The literals
// around k join into one string such as "#CODEPAGE:".
#define NUM(k, f) \
  KeySpec { .key = "#" k ":", .rule = KeyRule::Number, .number = VESK_FIELD(f) }
// The second field records that the key was present, which tells a stored 0 apart from a key that
// was not given.
#define NUM_PRESENT(k, f, present) \
  KeySpec { .key = "#" k ":", .rule = KeyRule::Number, .number = VESK_FIELD(f), .flag = VESK_FIELD(present) }
// Out of range replaces the old value by fb: with 1, 10, 1 both 0 and 11 give 1.
#define NUM_ELSE(k, f, lo, hi, fb)                                                                                \
  KeySpec {                                                                                                       \
    .key = "#" k ":", .rule = KeyRule::NumberElse, .number = VESK_FIELD(f), .low = lo, .high = hi, .fallback = fb \
  }
// clang-format off
#define NUM_IGNORE(k, f, lo, hi) \
  KeySpec{.key = "#" k ":", .rule = KeyRule::NumberIgnore, .number = VESK_FIELD(f), .low = lo, .high = hi}
// Out of range keeps the old value and logs msg, so msg must not be null.
#define NUM_SKIP(k, f, lo, hi, msg)                                                                  \
  KeySpec{.key = "#" k ":", .rule = KeyRule::NumberSkip, .number = VESK_FIELD(f), .low = lo, .high = hi, \
          .skipMessage = msg}
// The in-use flag is raised together with an accepted number. A refused number leaves the flag as
// it was.
#define NUM_SKIP_USE(k, f, use, lo, hi, msg)                                                      \
  KeySpec{.key = "#" k ":", .rule = KeyRule::NumberSkip, .number = VESK_FIELD(f), .flag = VESK_FIELD(use), \
          .low = lo, .high = hi, .skipMessage = msg}
// A value without a number parses as 0 and so switches the flag off.
#define FLAG(k, f) KeySpec{.key = "#" k ":", .rule = KeyRule::FlagNonZero, .flag = VESK_FIELD(f)}
// Stricter than FLAG: a value of 2 switches the flag off.
#define FLAG1(k, f) KeySpec{.key = "#" k ":", .rule = KeyRule::FlagIsOne, .flag = VESK_FIELD(f)}
// r is the bare name of a KeyRule enumerator and should be one of the Text rules, since
// ApplyConfigKey uses the text accessor for those alone.
#define TEXT(k, f, r) KeySpec{.key = "#" k ":", .rule = KeyRule::r, .text = VESK_TEXT(f)}
// Takes the address of a set that is declared in the header and defined after the table. An
// address is enough here, as the set is not read until a key is applied.
#define WORDS(k, set) KeySpec{.key = "#" k ":", .rule = KeyRule::WordSet, .words = &set}
// No field is named in the entry, because the handler writes to its fields itself.
#define SPECIAL(k, fn) KeySpec{.key = "#" k ":", .rule = KeyRule::Special, .special = fn}

// Keys must be distinct and end in their colon. The colon keeps "#OUTPUT:" from matching an
// "#OUTPUT_OS:" line, so entries can stand in whatever order reads best. Adding a setting that
// fits an existing rule takes one entry here and no new code.
const KeySpec kKeys[] = {
    // clang-format on
    // Folders, start point and mode.
    TEXT("STARTDIR", STARTDIR, TextEmptyClears),
    TEXT("SPIDERURL", SPIDERURL, TextShortClears),
    TEXT("BASEURL", BASEURL, TextEmptyClears),
    TEXT("OUTDIR", OUTDIR, TextEmptyIgnored),
    SPECIAL("APPDATAPATH", ReadAppDataPath),
    NUM("SPIDERURLTYPE", SPIDERURLTYPE),
    FLAG1("SPIDERURLUSELIMIT", SPIDERURLUSELIMIT),
    NUM("SPIDERURLLIMIT", SPIDERURLLIMIT),
    NUM("SPIDERURLBOOST", SPIDERURLBOOST),
    NUM("CURRENTMODE", CURRENTMODE),

    // Spider, HTTP and login.
    NUM_ELSE("DLTHREADS", DLTHREADS, 1, 10, 1),
    FLAG1("NOCACHE", NOCACHE),
    NUM_ELSE("THROTTLEDELAY", THROTTLEDELAY, 0, 15000, 0),
    TEXT("USERAGENTSTR", USERAGENTSTR, TextEmptyIgnored),
    FLAG("SCAN_ROBOTSTXT", SCAN_ROBOTSTXT),
    FLAG("SCAN_FILELINKS", SCAN_FILELINKS),
    FLAG("PARSEJSLINKS", PARSEJSLINKS),
    FLAG("SKIPURLCASE", SKIPURLCASE),
    FLAG("USE-AUTH", USE_AUTH),
    SPECIAL("AUTHINFO", ReadAuthInfo),
    FLAG("USE-COOKIES", USE_COOKIES),
    FLAG("USE-COOKIELOGIN", USE_COOKIELOGIN),
    TEXT("COOKIELOGINURL", COOKIELOGINURL, TextShortIgnored),
    TEXT("COOKIELOGINNAME", COOKIELOGINNAME, TextShortIgnored),
    TEXT("COOKIELOGINVALUE", COOKIELOGINVALUE, TextShortIgnored),
    TEXT("COOKIEPARAMS", COOKIEPARAMS, TextShortIgnored),
    SPECIAL("COOKIEPASSNAME", ReadCookiePassName),
    FLAG("USEPROXYSERVER", USEPROXYSERVER),
    TEXT("PROXYSERVER", PROXYSERVER, TextEmptyIgnored),
    FLAG("REWRITELINKS", REWRITELINKS),
    TEXT("REWRITEFIND", REWRITEFIND, TextAsIs),
    TEXT("REWRITEWITH", REWRITEWITH, TextAsIs),
    FLAG1("USE-CRC", USE_CRC),

    // Limits.
    NUM_SKIP("MAXPAGES_LIMIT", MAXPAGES_LIMIT, 1, INT32_MAX,
             "Invalid max files defined in .vcfg file. Setting skipped."),
    NUM_SKIP("MAXWORDS_LIMIT", MAXWORDS_LIMIT, 1, INT32_MAX,
             "Invalid max words defined in .vcfg file. Setting skipped."),
    SPECIAL("USE_MAXWORDS_LIMIT", ReadUseMaxWordsLimit),
    SPECIAL("MAXFILESIZE_LIMIT", ReadMaxFileSize),
    SPECIAL("MAXWORDLENGTH_LIMIT", ReadMaxWordLength),
    NUM_SKIP("DESCLENGTH_LIMIT", DESCLENGTH_LIMIT, 10, 2000,
             "Description length defined in .vcfg file invalid. Setting skipped."),
    NUM_SKIP_USE("MAXPAGES_PER_STARTPT_LIMIT", MAXPAGES_PER_STARTPT_LIMIT, USE_MAXPAGES_PER_STARTPT_LIMIT, 1, INT32_MAX,
                 "Invalid max pages (per start point) defined in .vcfg file. Setting skipped."),
    NUM_SKIP_USE("MAXURLVISITS_PER_STARTPT_LIMIT", MAXURLVISITS_PER_STARTPT_LIMIT, USE_MAXURLVISITS_PER_STARTPT_LIMIT,
                 1, INT32_MAX, "Invalid max URL visits (per start point) defined in .vcfg file. Setting skipped."),
    NUM_SKIP_USE("MAXWORDS_PER_PAGE_LIMIT", MAXWORDS_PER_PAGE_LIMIT, USE_MAXWORDS_PER_PAGE_LIMIT, 1, INT32_MAX,
                 "Invalid max words (per page) defined in .vcfg file. Setting skipped."),
    NUM_SKIP_USE("TRUNCATE_TITLELEN", TRUNCATE_TITLELEN, USE_TRUNCATE_TITLELEN, 1, 511,
                 "Invalid title length defined in .vcfg file. Setting skipped."),

    // Scanning and binary files.
    FLAG("SCAN_NOEXTENSION", SCAN_NOEXTENSION),
    FLAG("SCAN_UNKNOWNEXTENSIONS", SCAN_UNKNOWNEXTENSIONS),
    FLAG("SCAN_ALLEMAILATTACHMENTS", SCAN_ALLEMAILATTACHMENTS),
    FLAG("SCAN_USELOCALDESCPATH", SCAN_USELOCALDESCPATH),
    TEXT("SCAN_LOCALDESCPATH", SCAN_LOCALDESCPATH, TextEmptyIgnored),
    FLAG("SCAN_CHECKTHUMBS", SCAN_CHECKTHUMBS),
    FLAG("SKIPUNDERSCORE", SKIPUNDERSCORE),
    FLAG("BINUSEDESC", BINUSEDESC),
    FLAG("BINEXTRACTSTRINGS", BINEXTRACTSTRINGS),
    FLAG("BINSTRINGSPUNCT", BINSTRINGSPUNCT),
    FLAG("BINSTRINGSNUMBERS", BINSTRINGSNUMBERS),
    FLAG("BINSTRINGSUSEBIGRAM", BINSTRINGSUSEBIGRAM),
    NUM("BINSTRINGSMINLEN", BINSTRINGSMINLEN),
    NUM("BINSTRINGSMAXLEN", BINSTRINGSMAXLEN),
    NUM("BINSTRINGSREPEATCHAR", BINSTRINGSREPEATCHAR),
    NUM("BINSTRINGSCASECHANGE", BINSTRINGSCASECHANGE),

    // Indexing and word options.
    WORDS("INDEXOPTIONS", kIndexOptionWords),
    WORDS("INDEXHTML5", kIndexHtml5Words),
    FLAG("INDEXMETAOUTSIDEHEAD", INDEXMETAOUTSIDEHEAD),
    NUM("WORDWEIGHT_TITLE", WORDWEIGHT_TITLE),
    NUM("WORDWEIGHT_DESC", WORDWEIGHT_DESC),
    NUM("WORDWEIGHT_KEYWORDS", WORDWEIGHT_KEYWORDS),
    NUM("WORDWEIGHT_FILENAME", WORDWEIGHT_FILENAME),
    NUM("WORDWEIGHT_HEADINGS", WORDWEIGHT_HEADINGS),
    NUM("WORDWEIGHT_LINKTEXT", WORDWEIGHT_LINKTEXT),
    NUM("WORDWEIGHT_CONTENT", WORDWEIGHT_CONTENT),
    NUM("WORDWEIGHT_DENSITY", WORDWEIGHT_DENSITY),
    NUM("WORDWEIGHT_SHORTURLS", WORDWEIGHT_SHORTURLS),
    NUM("WORDWEIGHT_PROXIMITY", WORDWEIGHT_PROXIMITY),
    FLAG("USE-UTF8", USE_UTF8),
    NUM("CODEPAGE", CODEPAGE),
    FLAG("USESTEMMING", USESTEMMING),
    NUM_SKIP("STEMALGO", STEMALGO, 0, 15, "Invalid stemming algorithm defined in .vcfg file. Setting skipped."),
    SPECIAL("MAPACCENTS", ReadMapAccents),
    FLAG("DIGRAPHS", DIGRAPHS),
    FLAG("MAPLATINLIGATURES", MAPLATINLIGATURES),
    // No word is longer than 99 characters: a longer minimum matches nothing.
    NUM_SKIP("MINWORDLEN", MINWORDLEN, 0, 99, "Invalid minimum word length defined in .vcfg file. Setting skipped."),
    SPECIAL("WORDJOINCHARS", ReadWordJoinChars),
    FLAG("NO_TOLOWER", NO_TOLOWER),
    FLAG("STRIPDIACRITICS", STRIPDIACRITICS),
    FLAG("SEARCHASSUBSTRING", SEARCHASSUBSTRING),

    // Output platform, search page and search options.
    SPECIAL("OUTPUT", ReadOutput),
    NUM_ELSE("OUTPUT_OS", OUTPUT_OS, 0, 5, 0),
    SPECIAL("ISDOTNET", ReadIsDotNet),
    FLAG("DOTNETUSEFORMTAGS", DOTNETUSEFORMTAGS),
    FLAG("DOTNETUSEPOSTBACKS", DOTNETUSEPOSTBACKS),
    TEXT("VLANGFILE", VLANGFILE, TextShortIgnored),
    NUM("FORMFORMAT", FORMFORMAT),
    WORDS("RESULTOPTIONS", kResultOptionWords),
    FLAG("HIGHLIGHTING", HIGHLIGHTING),
    FLAG("GOTOHIGHLIGHT", GOTOHIGHLIGHT),
    TEXT("LINKTARGET", LINKTARGET, TextShortIgnored),
    SPECIAL("TRUNCATESHOWURL", ReadTruncateShowUrl),
    NUM("CONTEXTSIZE", CONTEXTSIZE),
    NUM("MAXRESULTSPERQUERY", MAXRESULTSPERQUERY),
    SPECIAL("EXACTPHRASE", ReadExactPhrase),
    FLAG("DEFAULT_TO_AND", DEFAULT_TO_AND),
    NUM("DEFAULTSORT", DEFAULTSORT),
    FLAG("USEDATETIME", USEDATETIME),
    FLAG("DATERANGESEARCH", DATERANGESEARCH),
    NUM("DATERANGEFORMAT", DATERANGEFORMAT),
    FLAG("VESKINFO", VESKINFO),
    FLAG("VESKIMAGE", VESKIMAGE),
    FLAG("USEDOMAINDIVERSITY", USEDOMAINDIVERSITY),
    FLAG("NOCHARSET", NOCHARSET),
    FLAG("TIMING", TIMING),
    FLAG("SPELLING", SPELLING),
    NUM_ELSE("SPELLINGWHENLESSTHAN", SPELLINGWHENLESSTHAN, 1, INT32_MAX, 5),
    FLAG("USEXML", USEXML),
    TEXT("XMLTITLE", XMLTITLE, TextAsIs),
    TEXT("XMLDESC", XMLDESC, TextAsIs),
    TEXT("XMLURL", XMLURL, TextAsIs),
    TEXT("XMLXSLTURL", XMLXSLTURL, TextAsIs),
    TEXT("XML_OPENSEARCH_DESCURL", XML_OPENSEARCH_DESCURL, TextAsIs),
    FLAG("XMLHIGHLIGHT", XMLHIGHLIGHT),
    FLAG("LOGGING", LOGGING),
    TEXT("LOGGING_FILE", LOGGING_FILE, TextShortIgnored),
    TEXT("LINKBACKURL", LINKBACKURL, TextEmptyIgnored),
    FLAG("PLUGINOPENNEWWINDOW", PLUGINOPENNEWWINDOW),
    NUM_SKIP("OPTIMIZE_SETTING", OPTIMIZE_SETTING, 0, 8,
             "Invalid optimize setting defined in .vcfg file. Setting skipped."),
    SPECIAL("USESRCPATH_SCRIPT", ReadSrcPathScript),
    SPECIAL("USESRCPATH_TEMPLATE", ReadSrcPathTemplate),

    // Categories, custom meta fields and the content filter.
    FLAG("USECATS", USECATS),
    FLAG("USEDEFCATNAME", USEDEFCATNAME),
    FLAG("SEARCHMULTICATS", SEARCHMULTICATS),
    FLAG("DISPLAYCATSUMMARY", DISPLAYCATSUMMARY),
    NUM_IGNORE("METAFIELD_MONEY_CURRENCY", METAFIELD_MONEY_CURRENCY, 0, 3),
    FLAG("METAFIELD_MONEY_SHOWDEC", METAFIELD_MONEY_SHOWDEC),
    FLAG("USEFILTER", USEFILTER),

    // Recommended links, autocomplete and sitemaps.
    NUM_IGNORE("RECOMMENDED_MAX", RECOMMENDED_MAX, 1, INT32_MAX),
    FLAG("USEAUTOCOMPLETE", USEAUTOCOMPLETE),
    FLAG("USEAUTOCOMPLETE_IMPORT", USEAUTOCOMPLETE_IMPORT),
    NUM("AUTOCOMPLETE_IMPORTNUM", AUTOCOMPLETE_IMPORTNUM),
    TEXT("AUTOCOMPLETE_IMPORTURL", AUTOCOMPLETE_IMPORTURL, TextEmptyIgnored),
    FLAG("AUTOCOMPLETE_USEPAGETITLE", AUTOCOMPLETE_USEPAGETITLE),
    FLAG("AUTOCOMPLETE_USEMETADESC", AUTOCOMPLETE_USEMETADESC),
    FLAG("SITEMAP_TXT", SITEMAP_TXT),
    FLAG("SITEMAP_XML", SITEMAP_XML),
    FLAG("SITEMAP_USEPAGEBOOST", SITEMAP_USEPAGEBOOST),
    FLAG("SITEMAP_USEBASEURL", SITEMAP_USEBASEURL),
    TEXT("SITEMAP_BASEURL", SITEMAP_BASEURL, TextEmptyIgnored),
    FLAG("SITEMAP_UPLOAD", SITEMAP_UPLOAD),
    TEXT("SITEMAP_UPLOADPATH", SITEMAP_UPLOADPATH, TextEmptyIgnored),

    // Logging, reports, uploads and converter time-out.
    FLAG("LOGWRITETOFILE", LOGWRITETOFILE),
    TEXT("LOGWRITETOFILENAME", LOGWRITETOFILENAME, TextShortIgnored),
    FLAG("LOGDEBUGMODE", LOGDEBUGMODE),
    FLAG("LOGHTMLERRORS", LOGHTMLERRORS),
    NUM_IGNORE("LOGMODE", LOGMODE, 0, 2),
    WORDS("LOGOPTIONS", kLogOptionWords),
    FLAG("LOGAPPENDDATETIME", LOGAPPENDDATETIME),
    FLAG("VERBOSE", VERBOSE),
    FLAG1("BEEP-ON-FINISH", BEEP_ON_FINISH),
    FLAG("PLUGINUSETIMEOUT", PLUGINUSETIMEOUT),
    SPECIAL("PLUGINTIMEOUTVALUE", ReadPluginTimeout),
    TEXT("REPORTLOGFILE", REPORTLOGFILE, TextEmptyIgnored),
    TEXT("REPORTOUTDIR", REPORTOUTDIR, TextEmptyIgnored),
    SPECIAL("REPORTUSEDATES", ReadReportUseDates),
    NUM_PRESENT("REPORT_TOP10", REPORT_TOP10, REPORT_TOP10_PRESENT),
    NUM_PRESENT("REPORT_TOPNR", REPORT_TOPNR, REPORT_TOPNR_PRESENT),
    NUM_PRESENT("REPORT_DAY", REPORT_DAY, REPORT_DAY_PRESENT),
    NUM("REPORT_DAY_TYPE", REPORT_DAY_TYPE),
    NUM_PRESENT("REPORT_WEEK", REPORT_WEEK, REPORT_WEEK_PRESENT),
    NUM("REPORT_WEEK_TYPE", REPORT_WEEK_TYPE),
    NUM_PRESENT("REPORT_MONTH", REPORT_MONTH, REPORT_MONTH_PRESENT),
    NUM("REPORT_MONTH_TYPE", REPORT_MONTH_TYPE),
    KeySpec{.key = "#REPORT_LISTALL:",
            .rule = KeyRule::NumberElse,
            .number = VESK_FIELD(REPORT_LISTALL),
            .flag = VESK_FIELD(REPORT_LISTALL_PRESENT),
            .low = 1,
            .high = 49999,
            .fallback = 100},
    FLAG("WIZARD_UPLOADREQD", WIZARD_UPLOADREQD),
    FLAG("ESCAPEURLSUTF8", ESCAPEURLSUTF8),
    FLAG("USEUTCTIME", USEUTCTIME),
    FLAG("FTPAUTO", FTPAUTO),
    FLAG("FTPNOTEMPLATE", FTPNOTEMPLATE),
    FLAG("FTPRENAMETMP", FTPRENAMETMP),
    FLAG("FTPSETPERMISSIONS", FTPSETPERMISSIONS),
    FLAG("FTPUSEPASV", FTPUSEPASV),
};

#undef NUM
#undef NUM_PRESENT
#undef NUM_ELSE
#undef NUM_IGNORE
#undef NUM_SKIP
#undef NUM_SKIP_USE
#undef FLAG
#undef FLAG1
#undef TEXT
#undef WORDS
#undef SPECIAL
#undef VESK_TEXT
#undef VESK_FIELD

// Filters the value by rule first, then copies what is left. Leaving early keeps the old text;
// going on with an empty value clears the field.
void ApplyText(std::span<char> field, KeyRule rule, std::string_view value) {
  switch (rule) {
    case KeyRule::TextEmptyIgnored:
      if (value.empty()) return;
      break;
    case KeyRule::TextShortIgnored:
      if (value.size() <= 1) return;
      break;
    case KeyRule::TextShortClears:
      // The emptied value still reaches the copy below, which then writes just the terminator.
      if (value.size() <= 1) value = {};
      break;
    default:  // as is; empty clears
      break;
  }
  // One byte is kept back for the terminator. The field must hold at least one byte, or the
  // subtraction would wrap around.
  size_t n = std::min(value.size(), field.size() - 1);
  std::copy_n(value.data(), n, field.data());
  field[n] = '\0';
}

// Clears and sets in two passes because of aliases. SCANNED and INDEXED share one flag, so storing
// each match result directly would let the later SCANNED entry undo an INDEXED that was found.
void ApplyWordSet(const WordSetInfo& set, std::string_view value) {
  for (const WordFlag& w : set.words) w.flag(g_config) = 0;
  // Leaving after the clearing pass makes an empty or one-byte value mean "no options", not
  // "unchanged".
  if (value.size() <= 1) return;
  for (const WordFlag& w : set.words)
    if (Contains(value, w.word)) w.flag(g_config) = 1;
}

}  // namespace

// The header's extern declarations give these constants external linkage; a namespace-scope const
// would otherwise be local to this source. They hold a span, not a copy, of the lists above.
const WordSetInfo kIndexOptionWords{kIndexOptionList};
const WordSetInfo kIndexHtml5Words{kIndexHtml5List};
const WordSetInfo kResultOptionWords{kResultOptionList};
const WordSetInfo kLogOptionWords{kLogOptionList};

std::span<const KeySpec> ConfigKeyTable() { return kKeys; }

// A linear, case-sensitive search: "#contextsize:9" finds nothing. The result points into the
// static table, so callers neither free it nor lose it later.
const KeySpec* FindConfigKey(std::string_view line) {
  if (line.empty() || line[0] != '#') return nullptr;
  for (const KeySpec& spec : kKeys) {
    std::string_view key = spec.key;
    // A line shorter than the key yields a shorter piece and simply compares unequal, so no length
    // check is needed.
    if (line.substr(0, key.size()) == key) return &spec;
  }
  return nullptr;
}

// Expects the value with the key and its colon already removed. ctx is used by the Special rule
// alone, where a handler may read a further line.
void ApplyConfigKey(const KeySpec& spec, ConfigReadContext& ctx, std::string_view value) {
  EngineConfig& c = g_config;
  switch (spec.rule) {
    case KeyRule::Number:
      c.*spec.number = ConfigNumber(value);
      // Entries made with NUM have no flag and leave this pointer null.
      if (spec.flag) c.*spec.flag = 1;
      return;
    case KeyRule::NumberElse:
    case KeyRule::NumberIgnore:
    case KeyRule::NumberSkip: {
      // Text without leading digits counts as 0 and is then judged by the range: "abc" is refused
      // where low is 1 but accepted where low is 0.
      int32_t n = ConfigNumber(value);
      bool inRange = n >= spec.low && n <= spec.high;
      if (inRange) {
        c.*spec.number = n;
      } else if (spec.rule == KeyRule::NumberElse) {
        // The fallback counts as a taken value, so the flag below is raised too: REPORT_LISTALL of
        // 50000 stores 100 and marks the key as present.
        c.*spec.number = spec.fallback;
      } else {
        if (spec.rule == KeyRule::NumberSkip) LogMessage(spec.skipMessage, kLogInfo);
        // Returning here skips the flag, so a refused limit is not marked as in use by this line.
        return;
      }
      if (spec.flag) c.*spec.flag = 1;
      return;
    }
    case KeyRule::FlagNonZero: c.*spec.flag = ConfigNumber(value) != 0 ? 1 : 0; return;
    case KeyRule::FlagIsOne: c.*spec.flag = ConfigNumber(value) == 1 ? 1 : 0; return;
    case KeyRule::TextAsIs:
    case KeyRule::TextEmptyClears:
    case KeyRule::TextEmptyIgnored:
    case KeyRule::TextShortIgnored:
    case KeyRule::TextShortClears: ApplyText(spec.text(c), spec.rule, value); return;
    case KeyRule::WordSet: ApplyWordSet(*spec.words, value); return;
    // May throw ConfigError, as ReadWordJoinChars does for text it cannot convert.
    case KeyRule::Special: spec.special(ctx, value); return;
  }
}

// Builds the text that ApplyWordSet can read back. METADESC and TITLE on give "METADESC|TITLE|",
// with the closing bar; with no flag on the result is empty, which reads back as a cleared set.
std::string WordSetValue(const WordSetInfo& set) {
  std::string out;
  // Skipping read-only aliases keeps one flag from being written under two names, such as INDEXED
  // and SCANNED.
  for (const WordFlag& w : set.words)
    if (!w.readOnly && w.flag(g_config)) out.append(w.word).append("|");
  return out;
}
