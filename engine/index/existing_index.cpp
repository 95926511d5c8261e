/*
 * Works on an index that already lies in the output folder: it reads the index's settings, checks
 * them against the loaded configuration, and then either lists its pages in shared memory or
 * deletes pages from it. Both jobs start with ReadOldSettings, which fills g_oldIndexSettings; the
 * record size, page count and keyword count used by the later readers come from there, so nothing
 * may walk the index files before it. WalkPages then yields the pages that are still listed. A
 * deletion writes changed copies of the wordmap and page info files and swaps both in as one set.
 * Helpers report errors by throwing RunFailure, which the job functions log and turn into a failed
 * state or false.
 */
#include "engine/index/existing_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/core/charset_table.h"
#include "engine/core/command_line_options.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/index_swap.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/run_failure.h"
#include "engine/core/safe_files.h"
#include "engine/core/shared_memory.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/core/utf8.h"
#include "engine/index/page_file_reader.h"
#include "engine/index/settings_writer.h"
#include "engine/index/sitemaps.h"
#include "layout/index_layout.h"
#include "layout/url_limits.h"

// Refilled by ReadOldSettings at the start of a job; it is plain shared state without a lock of
// its own.
OldIndexSettings g_oldIndexSettings;

namespace {

constexpr size_t kSettingsLineMax = 1023;
// Applied to the URLs of the index and to the lines of a delete list alike, so an overlong URL is
// cut the same way on both sides and can still match.
constexpr size_t kUrlMax = kMaxUrlLength - 1;
constexpr size_t kTitleMax = 511;
constexpr size_t kDescriptionMax = 1999;
constexpr unsigned kStyleWarning = 48;
constexpr unsigned kStyleInformation = 64;

const char kChangedText[] =
    "Your configuration has changed since you last generated\nthe index files in your output folder.\n\n"
    "Incremental indexing and index management is not\npossible with this set of index files.\n\n"
    "You will need to re-index your entire site to update\nyour index.";
const char kIncompatibleCaption[] = "Incompatible settings for incremental index";

struct FileCloser {
  // The result of fclose is dropped here, so the writers release their stream and close it
  // themselves to see a failed flush.
  void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

std::string OutputFile(const char* name) { return std::string(g_config.OUTDIR) + "/" + name; }

UniqueFile Open(const std::string& path, const char* mode) {
  // OpenFileRetry takes a writable character pointer, hence the copy. The result is empty when the
  // file could not be opened, and callers test for that.
  std::string p = path;
  return UniqueFile(OpenFileRetry(p.data(), mode));
}

// A new file in the output folder, never written through a planted link.
UniqueFile CreateOutput(const std::string& path) { return UniqueFile(CreateStreamSafely(path, "wb")); }

std::string SettingsPath() {
  // The extension follows the configured output format; formats other than PHP and ASP, CGI
  // included, use .vdat.
  const char* ext = g_config.OUTPUT == kOutputPhp ? ".php" : g_config.OUTPUT == kOutputAsp ? ".asp" : ".vdat";
  return std::string(g_config.OUTDIR) + "\\settings" + ext;
}

bool BigHeads() { return g_oldIndexSettings.useBigPageInfoData != 0; }
// Entry and count widths both depend on whether the output is CGI. Rows have no separators, so a
// wrong width would shift the reading of everything after it.
size_t EntryWidth() { return WordmapEntrySize(g_config.OUTPUT == kOutputCgi); }
size_t CountWidth() { return g_config.OUTPUT == kOutputCgi ? kWordmapCountSizeCgi : kWordmapCountSizeSmall; }

// Text without leading digits gives 0 and a number too large for 64 bits is clamped, so a damaged
// value raises no error here.
int64_t ToNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }
bool IsOne(const std::string& text) { return ToNumber(text) == 1; }

// The name must match exactly, including case; 0 stands for a name that is not in the table.
int32_t CodePageOfName(const std::string& name) {
  for (size_t i = 0; i < kCharsetTableSize; ++i)
    if (name == CharsetTable[i].name) return CharsetTable[i].codePage;
  return 0;
}

std::u32string WideOf(const std::string& text, size_t maxChars) {
  // A UTF-8 character takes at least one byte, so the byte count is enough room for the decoded
  // characters. The string is then shrunk to the number really decoded and cut to maxChars.
  std::u32string out(text.size() + 1, U'\0');
  out.resize(DecodeUtf8ToUcs4(text.data(), text.size(), out.data(), out.size(), kUtf8SkipInvalid, nullptr));
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

// clang-format off
void StoreSetting(OldIndexSettings& s, const std::string& key, const std::string& v) {
  // Flags count as set only when their number is 1. ToLowerSearchWords is stored inverted: "1"
  // gives noToLower = false. A key not named in this chain is ignored.
  if (key == "UseUTF8") s.useUtf8 = IsOne(v);
  else if (key == "Charset") s.codePage = CodePageOfName(v);
  else if (key == "MinWordLen") s.minWordLen = static_cast<int32_t>(ToNumber(v));
  else if (key == "UseDateTime") s.useDateTime = IsOne(v);
  else if (key == "UseVeskImage") s.useVeskImage = IsOne(v);
  else if (key == "Version") s.version = v;
  else if (key == "SearchAsSubstring") s.searchAsSubstring = IsOne(v);
  else if (key == "ToLowerSearchWords") s.noToLower = !IsOne(v);
  else if (key == "StripDiacritics") s.stripDiacritics = IsOne(v);
  else if (key == "Spelling") s.spelling = IsOne(v);
  else if (key == "Recommended") s.recommended = IsOne(v);
  else if (key == "NumRecommended") s.numRecommended = static_cast<int32_t>(ToNumber(v));
  else if (key == "RecommendedMax") s.recommendedMax = static_cast<int32_t>(ToNumber(v));
  else if (key == "UseCats") s.useCats = IsOne(v);
  else if (key == "MapAccents") s.mapAccents = IsOne(v);
  else if (key == "WordJoinChars") s.wordJoinChars = WideOf(v, kCfgWordJoinChars);
  else if (key == "RewriteLinks") s.rewriteLinks = IsOne(v);
  else if (key == "NumKeywords") s.numKeywords = ToNumber(v);
  else if (key == "NumPages") s.numPages = ToNumber(v);
  else if (key == "UseBigPageInfoData") s.useBigPageInfoData = static_cast<int32_t>(ToNumber(v));
}

// Must name the same keys as StoreSetting: ReadOldSettings looks for these alone, so a key added
// only there would keep its default value.
const char* const kOldKeys[] = {"UseUTF8",        "Charset",       "MinWordLen",        "UseDateTime",
                                "UseVeskImage",   "Version",       "SearchAsSubstring", "ToLowerSearchWords",
                                "StripDiacritics", "Spelling",     "Recommended",       "NumRecommended",
                                "RecommendedMax", "UseCats",       "MapAccents",        "WordJoinChars",
                                "RewriteLinks",   "NumKeywords",   "NumPages",          "UseBigPageInfoData"};

std::string CutText(std::string_view text, size_t maxBytes) {
  // clang-format on
  if (text.size() <= maxBytes) return std::string(text);
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

// The listed pages of the existing index, in page order.
struct ListedPage {
  // Zero-based position in both page files, counting deleted records too; deletion uses it as the
  // page number.
  int64_t record;
  std::string url, title, description;
};

// Answers -1 when the file cannot be examined, which callers must test before using the size.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string Utf8(const char32_t* text) {
  const size_t n = WideLength(text);
  // Six bytes is the longest form UTF-8 was ever defined with, so the buffer holds the result
  // before it is shrunk to the bytes written.
  std::string out(n * 6 + 1, '\0');
  out.resize(EncodeUcs4ToUtf8(text, n, out.data(), out.size(), kUtf8SkipInvalid));
  return out;
}

// Walks both page files; calls visit for every listed record. Throws
// RunFailure on a file that does not hold what the settings say.
template <typename Visit>
void WalkPages(Visit visit) {
  const std::string dataPath = OutputFile("vesk_pagedata.vdat");
  const std::string infoPath = OutputFile("vesk_pageinfo.vdat");
  UniqueFile data = Open(dataPath, "rt");
  if (!data) throw RunFailure("Error: Could not open or find existing pagedata file at: " + dataPath);
  UniqueFile info = Open(infoPath, "rb");
  if (!info) throw RunFailure("Error: Could not open or find existing pagedata file at: " + infoPath);
  const int64_t infoSize = FileSize(infoPath);
  const bool big = BigHeads();
  const int64_t numPages = g_oldIndexSettings.numPages;
  // Bounds the page count from the settings by what the file can hold: with 19-byte heads, 1900
  // bytes allow at most 100 records. Dividing the size, not multiplying the count, avoids overflow
  // on a damaged NumPages.
  if (numPages < 0 || infoSize < 0 || numPages > infoSize / static_cast<int64_t>(PageInfoHeadSize(big)))
    throw RunFailure("Error: The existing index holds fewer pages than its settings file names: " + infoPath);
  std::string line;
  // The first line of the page data belongs to no page; records start with the second line.
  if (!ReadWholeLine(data.get(), line)) throw RunFailure("Failed to load in existing pagedata file at: " + dataPath);
  for (int64_t record = 0; record < numPages; ++record) {
    // One line and one record are read per turn, before the decision to skip, so that the two
    // files stay in step. If either ends early the walk just stops.
    if (!ReadWholeLine(data.get(), line)) break;
    PageInfoHead head;
    const PageRecordRead read = ReadPageRecord(info.get(), big, infoSize, &head, nullptr, nullptr);
    if (read == PageRecordRead::kEnd) break;
    if (read == PageRecordRead::kBad) throw RunFailure("Error: Unable to read in old page info data format.");
    // A zero offset is the mark WriteMarkedPageInfo leaves on deleted pages, so they are not
    // listed again. The record number still counts them.
    if (head.pageDataOffset == 0 || head.date == kPageInfoNoDate) continue;
    std::string_view rest(line);
    ListedPage page;
    page.record = record;
    // Drops the first field, leaving the title and the description next in line; the URL is taken
    // from the whole line by PageDataUrl below.
    SplitField(rest);
    page.title = CutText(SplitField(rest), kTitleMax);
    page.description = CutText(SplitField(rest), kDescriptionMax);
    page.url = CutText(PageDataUrl(line, 1), kUrlMax);
    // The page is built anew for each record and passed as a modifiable object, so the visitor may
    // move its strings away.
    visit(page);
  }
}

void LogJobError(const RunFailure& e) { LogMessage(e.what(), kLogError); }

// Adapts PageDataThread to the thread start function. The outcome is reported through the progress
// state, not through the return value.
void* PageDataThreadEntry(void*) {
  PageDataThread();
  return nullptr;
}

// Writes vesk_wordmap.tmp with the pages' entries zeroed; throws RunFailure.
void WriteZeroedWordmap(const std::vector<int64_t>& pages) {
  // Copies the wordmap row by row, a row being a count followed by that many fixed-width entries.
  // The page list must be in ascending order, because it is searched by bisection.
  const std::string path = OutputFile("vesk_wordmap.vdat");
  UniqueFile in = Open(path, "rb");
  if (!in) throw RunFailure("Error: Could not open wordmap file at: " + path);
  const std::string tempPath = OutputFile("vesk_wordmap.tmp");
  UniqueFile out = CreateOutput(tempPath);
  if (!out) throw RunFailure("Error: Could not write temporary wordmap file to: " + tempPath);
  const int64_t fileSize = FileSize(path);
  const size_t entry = EntryWidth();
  const size_t countWidth = CountWidth();
  const int64_t numPages = g_oldIndexSettings.numPages;
  // The count comes from the settings file: one below the first word ID
  // means no rows, and must not wrap.
  const int64_t numKeywords = g_oldIndexSettings.numKeywords;
  const int64_t rows = numKeywords > kFirstWordId ? numKeywords - kFirstWordId : 0;
  if (fileSize < 0) throw RunFailure("Error: Could not open wordmap file at: " + path);
  std::vector<uint8_t> row;
  try {
    // Reserves the largest row that can be valid: one entry for each page, or the file's size if
    // that is less. A shortage of memory is thus reported before any row is read.
    row.reserve(std::min<int64_t>(fileSize, numPages * static_cast<int64_t>(entry)) + countWidth);
  } catch (const std::bad_alloc&) {
    throw RunFailure("Error: Could not allocate memory for wordmap buffer");
  }
  LogMessage("Deleting pages from existing wordmap ...", kLogFileWrite);
  const bool cgi = g_config.OUTPUT == kOutputCgi;
  for (int64_t r = 0; r < rows; ++r) {
    uint8_t countBytes[4];
    const size_t got = std::fread(countBytes, 1, countWidth, in.get());
    // Ending exactly between two rows is accepted, even with fewer rows than the settings promise;
    // ending inside a count is an error.
    if (got == 0) break;
    if (got < countWidth) throw RunFailure("Error: The existing wordmap ends inside a row: " + path);
    const uint64_t count = GetLittleEndianUnchecked(countBytes, countWidth);
    // The count is checked before it sizes the row, so a damaged one cannot ask for more entries
    // than there are pages.
    if (static_cast<int64_t>(count) > numPages)
      throw RunFailure("Error: A row of the existing wordmap holds more entries than pages: " + path);
    row.resize(static_cast<size_t>(count) * entry);
    if (!row.empty() && std::fread(row.data(), 1, row.size(), in.get()) != row.size())
      throw RunFailure("Error: The existing wordmap ends inside a row: " + path);
    for (size_t at = 0; at < row.size(); at += entry) {
      // Entries of deleted pages are overwritten with zeros, not taken out. Row lengths and counts
      // stay the same, so every later row keeps its position in the file.
      const WordmapEntryValue value = DecodeWordmapEntryUnchecked(row.data() + at, cgi);
      if (std::binary_search(pages.begin(), pages.end(), static_cast<int64_t>(value.page)))
        std::memset(row.data() + at, 0, entry);
    }
    // The count bytes go back exactly as read, since zeroed entries still belong to the row.
    if (std::fwrite(countBytes, 1, countWidth, out.get()) != countWidth ||
        (!row.empty() && std::fwrite(row.data(), 1, row.size(), out.get()) != row.size()))
      throw RunFailure("Error: Could not write temporary wordmap file to: " + tempPath);
  }
  // Whatever follows the rows is kept as it is.
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
    if (std::fwrite(buffer, 1, n, out.get()) != n)
      throw RunFailure("Error: Could not write temporary wordmap file to: " + tempPath);
  // Buffered data may reach the disk only at this close, so a full disk can show up here. The
  // stream is released first, or the deleter would close it a second time.
  if (std::fclose(out.release()) != 0)
    throw RunFailure("Error: Could not write temporary wordmap file to: " + tempPath);
}

// Writes vesk_pageinfo.old.tmp with the pages' records marked deleted.
void WriteMarkedPageInfo(const std::vector<int64_t>& pages) {
  // Copies the page info file record by record and changes nothing but the page data offset of the
  // deleted pages. The page list must be in ascending order here too.
  const std::string path = OutputFile("vesk_pageinfo.vdat");
  UniqueFile in = Open(path, "rb");
  if (!in) throw RunFailure("Error: Could not open existing pageinfo file at: " + path);
  const std::string tempPath = OutputFile("vesk_pageinfo.old.tmp");
  UniqueFile out = CreateOutput(tempPath);
  if (!out) throw RunFailure("Error: Could not write temporary pageinfo file to: " + tempPath);
  const int64_t fileSize = FileSize(path);
  const bool big = BigHeads();
  // The offset field sits at a different place in the two head forms: index 0 of the table is the
  // big one, index 1 the small one.
  const size_t offsetAt = kPageInfoOffsetAt[big ? 0 : 1];
  std::vector<uint8_t> head, rest;
  // Records past the last page are copied as they are.
  for (int64_t record = 0;; ++record) {
    PageInfoHead h;
    // Unlike WalkPages, this asks for the raw bytes of head and remainder too, so that untouched
    // records are written back byte for byte.
    const PageRecordRead read = ReadPageRecord(in.get(), big, fileSize, &h, &head, &rest);
    if (read == PageRecordRead::kEnd) break;
    if (read == PageRecordRead::kBad) throw RunFailure("Error: Unable to read in old page info data format.");
    // Zeroing the offset is what makes WalkPages pass over the record. Its length and place are
    // kept, so record numbers still match the lines of the page data file.
    if (std::binary_search(pages.begin(), pages.end(), record))
      std::memset(head.data() + offsetAt, 0, kPageDataOffsetBytes);
    if (std::fwrite(head.data(), 1, head.size(), out.get()) != head.size() ||
        (!rest.empty() && std::fwrite(rest.data(), 1, rest.size(), out.get()) != rest.size()))
      throw RunFailure("Error: Could not write temporary pageinfo file to: " + tempPath);
  }
  // As with the wordmap, the close is checked because it may be the first write to fail.
  if (std::fclose(out.release()) != 0)
    throw RunFailure("Error: Could not write temporary pageinfo file to: " + tempPath);
}

void RemoveTemporaries() {
  // Also called when writing the first file failed, so the second one may not exist yet.
  RemoveFile(OutputFile("vesk_wordmap.tmp").c_str());
  RemoveFile(OutputFile("vesk_pageinfo.old.tmp").c_str());
}

// Gives the URLs to delete: the argument itself, or the lines of the file it names when isList is
// set. A file that cannot be opened throws RunFailure.
std::vector<std::string> DeleteList(const char* argument, bool isList) {
  std::vector<std::string> urls;
  if (!isList) {
    urls.emplace_back(argument);
    return urls;
  }
  // A bare name is looked up in the program folder, while a name with a slash is used as given:
  // "old.txt" becomes g_ProgramFolder + "/old.txt", but "./old.txt" is left alone.
  std::string path = std::strchr(argument, '/') != nullptr ? std::string(argument)
                                                           : std::string(g_ProgramFolder) + "/" + argument;
  UniqueFile list = Open(path, "rt");
  if (!list) throw RunFailure("Error: Could not open text file containing list of pages to delete: " + path);
  std::string line;
  // Blank lines are dropped, since an empty text would match a record whose URL is empty.
  while (ReadWholeLine(list.get(), line))
    if (!line.empty()) urls.push_back(CutText(line, kUrlMax));
  return urls;
}

}  // namespace

// Takes the text before the first bar and leaves the remainder in line: "a|b|c" gives "a" and
// leaves "b|c". Without a bar the whole text is the field and line becomes empty, so further calls
// give empty fields. The views point into the caller's string, which must outlive them.
std::string_view SplitField(std::string_view& line) {
  const size_t bar = line.find('|');
  const std::string_view field = line.substr(0, bar);
  line = bar == std::string_view::npos ? std::string_view() : line.substr(bar + 1);
  return field;
}

std::optional<std::string> ParseOldSettingsLine(std::string_view line, std::string_view key) {
  // The characters around a key in the supported forms. For "$MinWordLen = 3;" the search skips
  // "$", and the first word found is "MinWordLen".
  const char* separators = " =$\";";
  size_t start = line.find_first_not_of(separators);
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = line.find_first_of(separators, start);
  // The JavaScript form declares its settings: "var Key = value;".
  if (line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "var") {
    start = line.find_first_not_of(separators, end);
    if (start == std::string_view::npos) return std::nullopt;
    end = line.find_first_of(separators, start);
  }
  // The whole word has to equal the key, so "RecommendedMax" is not taken for "Recommended". No
  // value means that the line holds another key.
  if (line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) != key)
    return std::nullopt;
  const size_t equals = line.find('=', start);
  // A key without an equals sign counts as present with an empty value, which later reads as 0 or
  // off.
  if (equals == std::string_view::npos) return std::string();
  std::string_view value = line.substr(equals + 1);
  const size_t quote = value.find('"');
  if (quote != std::string_view::npos) {
    // A quoted value ends at the first quote that is not escaped.
    std::string text;
    // Escapes are copied as they stand, backslash included, so the result is still in the escaped
    // form of the file. CompareOldSettings relies on this for the word join characters.
    for (size_t i = quote + 1; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        text += value[i];
        text += value[++i];
        continue;
      }
      if (value[i] == '"') {
        // Two quotes together are part of the text and both are kept. An empty value written as ""
        // still ends at its second quote when a semicolon follows, because the next character is
        // then not a quote.
        if (i + 1 < value.size() && value[i + 1] == '"') {  // ASP's doubled quote
          text += "\"\"";
          ++i;
          continue;
        }
        break;
      }
      text += value[i];
    }
    return text;
  }
  // Unquoted values end at the semicolon and lose one leading space, so " 3;" gives "3". Without a
  // semicolon the line end is trimmed off below.
  value = value.substr(0, value.find(';'));
  if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  return std::string(value);
}

bool CompareOldSettings() {
  const OldIndexSettings& old = g_oldIndexSettings;
  const EngineConfig& c = g_config;
  // Checked on the old index alone and before anything else: no configuration makes such an index
  // usable, so it gets a message of its own.
  if (old.rewriteLinks) {
    ShowMessageBox(0,
                   "You have enabled the Rewrite Links option in your indexing\nconfiguration.\n\nIndex files which "
                   "have been created with the Rewrite Links option\nenabled can not be used with incremental "
                   "indexing.",
                   kIncompatibleCaption, kStyleWarning);
    return false;
  }
  // RECOMMENDED may be null, so it is tested before its contents; an empty list counts as switched
  // off.
  const bool recommended = c.RECOMMENDED && !c.RECOMMENDED->empty();
  // What the settings writer writes for this configuration.
  const bool cats = c.USECATS && !c.CATEGORIES.empty();
  char version[1024];
  GetVersionString(version);
  // The settings file holds these characters escaped, so the configured ones are escaped as well
  // before the two are compared.
  const std::string joinChars = EscapeSettingsText(Utf8(c.WORDJOINCHARS));
  // Configuration flags are reduced to true or false first, so 2 and 1 count as equal. The code
  // page matters only without UTF-8.
  bool differs = (c.USE_UTF8 != 0) != old.useUtf8 || (!c.USE_UTF8 && c.CODEPAGE != old.codePage) ||
                 c.MINWORDLEN != old.minWordLen || (c.USEDATETIME != 0) != old.useDateTime ||
                 (c.VESKIMAGE != 0) != old.useVeskImage || (c.SEARCHASSUBSTRING != 0) != old.searchAsSubstring ||
                 (c.NO_TOLOWER != 0) != old.noToLower || (c.STRIPDIACRITICS != 0) != old.stripDiacritics ||
                 (c.SPELLING != 0) != old.spelling || cats != old.useCats ||
                 (c.MAPACCENTS.enabled != 0) != old.mapAccents;
  // The maximum is compared only if the old index had recommended links; otherwise its stored
  // value has no effect.
  if (old.recommended && (!recommended || c.RECOMMENDED_MAX != old.recommendedMax)) differs = true;
  if (!old.recommended && recommended) differs = true;
  // Both sides went through WideOf with the same limit, so a cut shortens them alike.
  if (WideOf(joinChars, kCfgWordJoinChars) != old.wordJoinChars) differs = true;
  if (old.version != version) differs = true;
  if (differs) {
    ShowMessageBox(0, kChangedText, kIncompatibleCaption, kStyleWarning);
    return false;
  }
  return true;
}

bool ReadOldSettings() {
  // Starts from defaults, so a key missing from the file does not keep a value read by an earlier
  // job.
  g_oldIndexSettings = OldIndexSettings{};
  LogMessage("Reading old settings from existing index data ...", kLogInfo);
  std::string path = SettingsPath();
  UniqueFile in = Open(path, "rt");
  if (!in) {
    LogFormat(kLogError, "Error: Could not open or find existing settings file at: %s", path.c_str());
    ShowMessageBox(0,
                   "Could not find existing index files in the output directory specified.\n\nNote that this "
                   "function requires you to have already indexed your website\nusing the currently loaded "
                   "configuration.\n\nYou also must not change the configuration used for your previous index\n"
                   "and make sure the output directory is the same.",
                   "No existing index files found", kStyleWarning);
    return false;
  }
  std::string line;
  while (ReadWholeLine(in.get(), line)) {
    if (line.size() > kSettingsLineMax) line.resize(kSettingsLineMax);
    // A line supplies at most one setting, so the search stops at the first key that fits. If a
    // key appears on several lines, the last one counts.
    for (const char* key : kOldKeys) {
      if (std::optional<std::string> value = ParseOldSettingsLine(line, key)) {
        StoreSetting(g_oldIndexSettings, key, *value);
        break;
      }
    }
  }
  in.reset();
  // Set before the comparison, so it holds the old index's number even when the settings turn out
  // to be incompatible.
  g_existingNumRecommended = g_oldIndexSettings.numRecommended;
  if (!CompareOldSettings()) {
    LogMessage("Old settings are incompatible with currently loaded VCFG file.", kLogError);
    return false;
  }
  LogMessage("Successfully loaded and verified existing index files and settings.", kLogInfo);
  return true;
}

// Decodes the 17-byte head and encodes it again in the 19-byte form. Copying and padding would not
// do, because fields such as the page data offset sit at different places in the two forms. head17
// must point to a complete small head.
std::array<uint8_t, 19> ConvertOldPageInfoHead(const uint8_t* head17) {
  std::array<uint8_t, 19> head{};
  PageInfoHead h;
  DecodePageInfoHead(head17, head17 + kPageInfoSmallHeadSize, false, &h);
  EncodePageInfoHead(head.data(), h, true);
  return head;
}

void StartPageDataThread() {
  // Set before the thread starts, so that whoever watches the state cannot take the result of an
  // earlier job for this one.
  SetProgressState(0, kStatePageJobBusy);
  if (StartThread(PageDataThreadEntry, 0, nullptr) == kNoThread) {
    LogSystemError("Unable to start page data thread: %s", LastErrorCode(), kLogError);
    SetProgressState(0, kStatePageJobFailed);
  }
}

void PageDataThread() {
  SetProgressState(0, kStatePageJobBusy);
  bool locked = false;
  try {
    // ReadOldSettings has already logged its reason; the empty text leads to the failure path
    // below without a second message.
    if (!ReadOldSettings()) throw RunFailure("");
    const std::string dataPath = OutputFile("vesk_pagedata.vdat");
    const int64_t size = FileSize(dataPath);
    if (size < 0) {
      LogSystemError("Failed to read existing pagedata file (Error code: %s)", LastErrorCode(), kLogError);
      throw RunFailure("");
    }
    // Every listed page's three texts come from its line, so the file's size
    // holds them all.
    const size_t capacity = static_cast<size_t>(std::max<int64_t>(size, 1));
    // A block that already exists is used again whatever its size, which is why the real size is
    // read back and checked while filling.
    if (SharedPageData() == nullptr && !CreateSharedPageData(IpcId, capacity))
      throw RunFailure("Error: Could not allocate memory required for existing pagedata file.");
    unsigned char* buffer = SharedPageData();
    const size_t bufferSize = SharedPageDataSize();
    std::vector<ListedPage> pages;
    // The files are read into a private list first, so the status block is not locked during the
    // slow part.
    WalkPages([&](ListedPage& page) { pages.push_back(std::move(page)); });
    LockStatusBlock();
    locked = true;
    size_t used = 0;
    uint32_t count = 0;
    for (const ListedPage& page : pages) {
      // The page is stored even so, with an empty URL: readers of the buffer depend on three texts
      // for each counted page.
      if (page.url.empty())
        LogFormat(kLogError, "Error while loading page data from existing index. URL not found for record #%d",
                  static_cast<int>(page.record));
      // The 3 is for the closing zeros: texts of 20, 5 and 0 bytes need 28.
      const size_t need = page.url.size() + page.title.size() + page.description.size() + 3;
      // used never exceeds bufferSize, so this subtraction cannot wrap, whereas used + need could.
      if (bufferSize - used < need)
        throw RunFailure("Error: Not enough memory to load in existing pagedata file at: " + dataPath);
      for (const std::string* text : {&page.url, &page.title, &page.description}) {
        std::memcpy(buffer + used, text->data(), text->size());
        used += text->size();
        buffer[used++] = 0;
      }
      ++count;
    }
    // The list's count and size are published before the state says done, all under the same lock.
    // The size is clamped because the status field takes 32 bits.
    SetStatusPageList(count, static_cast<uint32_t>(std::min<size_t>(bufferSize, UINT32_MAX)));
    SetProgressState(0, kStatePageJobDone);
    SetStatusState(kStatePageJobDone);
    UnlockStatusBlock();
    return;
  } catch (const RunFailure& e) {
    if (e.what()[0] != '\0') LogJobError(e);  // an empty text was logged already
  } catch (const std::exception& e) {
    LogMessage(e.what(), kLogError);
  } catch (...) {
    LogMessage("Error: Failed to load the page list of the existing index.", kLogError);
  }
  // Reached only after a failure, as success returns above. The flag tells whether the failure
  // came while the status block was locked, so it is released exactly when held.
  SetProgressState(0, kStatePageJobFailed);
  if (locked) UnlockStatusBlock();
}

// Takes record numbers in ascending order. Both new files are written completely before a live
// file is touched, so a RunFailure while writing leaves the old index as it was.
bool RemovePagesFromWordmap(const std::vector<int64_t>& pages) {
  try {
    WriteZeroedWordmap(pages);
    WriteMarkedPageInfo(pages);
  } catch (const RunFailure& e) {
    LogJobError(e);
    RemoveTemporaries();
    return false;
  }
  // Both files as one set: a search sees every page or the pages deleted.
  if (!SwapIndexSet({{"vesk_wordmap.tmp", "vesk_wordmap.vdat"}, {"vesk_pageinfo.old.tmp", "vesk_pageinfo.vdat"}})) {
    LogFormat(kLogError, "Failed to rename temporary wordmap file and write to %s\\%s", g_config.OUTDIR,
              "vesk_wordmap.vdat");
    // A journal left names the temporaries as the set searches read.
    if (!FileExists(OutputFile(vesk::kSwapJournalFileName).c_str())) RemoveTemporaries();
    return false;
  }
  LogFormat(kLogFileWrite, "%d page(s) successfully deleted from existing wordmap", static_cast<int>(pages.size()));
  LogFormat(kLogFileWrite, "%d page(s) successfully deleted from existing pageinfo", static_cast<int>(pages.size()));
  return true;
}

bool DeletePages(const char* pageArgument, bool isList) {
  // A replacement an earlier job or run left half done is finished first.
  CompletePendingSwap({"vesk_wordmap.tmp", "vesk_pageinfo.old.tmp"});
  // Must follow the pending swap, since the settings decide how the files are read and those files
  // have to be in their final state by then.
  if (!ReadOldSettings()) return false;
  std::vector<int64_t> matched;
  try {
    std::vector<std::string> urls = DeleteList(pageArgument, isList);
    // A listed URL is used up by its first match. If the index holds the same URL twice, naming it
    // once removes the first record, and naming it twice removes both.
    std::vector<bool> used(urls.size(), false);
    WalkPages([&](ListedPage& page) {
      for (size_t i = 0; i < urls.size(); ++i) {
        // Upper and lower case are treated as equal here, so "/Index.html" also matches
        // "/index.html".
        if (used[i] || CompareNoCase(page.url.c_str(), urls[i].c_str()) != 0) continue;
        used[i] = true;
        // Pages are visited by rising record number, which gives the ascending order that the
        // searches in both writers need.
        matched.push_back(page.record);
        break;
      }
    });
  } catch (const RunFailure& e) {
    LogJobError(e);
    return false;
  }
  if (!matched.empty()) {
    if (!RemovePagesFromWordmap(matched)) return false;
    // Sitemaps are rewritten only after the swap has succeeded, so a failed deletion leaves them
    // unchanged.
    if (g_config.SITEMAP_TXT || g_config.SITEMAP_XML) WriteSitemapsFor(BigHeads());
    char text[128];
    std::snprintf(text, sizeof text, "%d page(s) successfully removed from your existing index.",
                  static_cast<int>(matched.size()));
    ShowMessageBox(0, text, "Delete pages", kStyleInformation);
    return true;
  }
  ShowMessageBox(0, "Delete pages failed. No matching pages found in your existing index to be removed.",
                 "Delete pages", kStyleInformation);
  // Finding no match also counts as failure for the caller; neither index file has been rewritten
  // by then.
  return false;
}
