/*
 * Writes the closing index files of a run into the output folder under .tmp names: recommended
 * links, spelling table, dictionary with word map, dictionary lookup and page info offsets.
 * WriteIndexFiles drives the steps, and their order matters: recommended links add pages while the
 * page files are still open, and the spelling table reads the word map rows before they are freed.
 * The writers share g_indexWriteResults, where they gather entry counts, buffer sizes and longest
 * lines. A file that cannot be opened is logged and its writer returns, so the later steps still
 * run. JavaScript output leaves after the recommended links and hands the rest to
 * WriteJsIndexFile.
 */
#include "engine/index/index_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/charset_table.h"
#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/entities.h"
#include "engine/core/file_types.h"
#include "engine/core/logger.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/script_writer.h"
#include "engine/core/text_util.h"
#include "engine/core/utf8.h"
#include "engine/core/safe_files.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_data.h"
#include "engine/index/js_index_files.h"
#include "engine/index/page_info_offsets.h"
#include "engine/index/page_records.h"
#include "engine/index/settings_writer.h"
#include "engine/index/wordmap.h"
#include "layout/dictionary_lookup.h"
#include "layout/index_layout.h"
#include "textkeys/double_metaphone.h"
#include "textkeys/metaphone.h"

// Reset at the start of WriteIndexFiles, then filled by the writers below.
IndexWriteResults g_indexWriteResults;

namespace {

// WriteDictionaryFile starts its longest line here, so the recorded line buffer is at least this
// large.
constexpr int32_t kMinLineBuffer = 256;
// A line read with fgets needs its LF and the terminator besides its bytes.
constexpr int32_t kLineEndRoom = 2;
constexpr int kMetaphoneMaxLength = 6;
constexpr size_t kSpellingKeyChars = 7;

std::string Utf8(std::u32string_view text) {
  // Six bytes per character is the longest form UTF-8 encoding ever had, so the buffer suffices;
  // the resize then cuts it to the bytes written.
  std::string out(text.size() * 6, '\0');
  out.resize(EncodeUcs4ToUtf8(text.data(), text.size(), out.data(), out.size(), kUtf8SkipInvalid));
  return out;
}

FILE* OpenOutput(const char* outputFolder, const char* name, const char* mode) {
  // Never written through a link planted at the name.
  return CreateStreamSafely(std::string(outputFolder) + "/" + name, mode);
}

// Buffer size for reading back a line whose length excludes its LF: 10 bytes need 12. The result
// is capped at INT32_MAX instead of wrapping.
int32_t LineBufferFor(size_t lineBytes) {
  const size_t need = lineBytes + kLineEndRoom;
  return need > INT32_MAX ? INT32_MAX : static_cast<int32_t>(need);
}

void ClosePageFile(FILE*& stream, const char* created, const char* failed) {
  if (stream == nullptr) return;
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here. The
  // stream is set to null either way, which keeps later teardown from closing it twice.
  const bool ok = std::fclose(stream) == 0;
  stream = nullptr;
  LogMessage(ok ? created : failed, ok ? kLogFileWrite : kLogError);
}

// The output type is asked first, then the .NET flag, then the target system; an unlisted system
// gets the Win32 text. JavaScript output returns before this is called.
const char* IndexWritingMessage() {
  switch (g_config.OUTPUT) {
    case kOutputPhp: return "Writing index data for PHP search... (Please wait)";
    case kOutputAsp: return "Writing index data for ASP search... (Please wait)";
    default: break;
  }
  if (g_config.ISDOTNET) return "Writing index data for ASP.NET search... (Please wait)";
  switch (g_config.OUTPUT_OS) {
    case 1: return "Writing index data for CGI/Linux search... (Please wait)";
    case 2: return "Writing index data for CGI/BSD search... (Please wait)";
    case 3: return "Writing index data for CGI/Driftwing search... (Please wait)";
    default: return "Writing index data for CGI/Win32 search... (Please wait)";
  }
}

// Zero hits marks an empty slot, so a word with at least one hit can take it.
struct SpellingSlot {
  int32_t hits = 0;
  int32_t id = 0;
};

// One row per distinct phonetic key, with up to three words. The first slot is filled when the row
// is created.
struct SpellingRow {
  std::u32string key;
  SpellingSlot slots[3];
};

// The phonetic key of the platform: primary Double Metaphone code for PHP
// and CGI, classic Metaphone of at most 6 letters for ASP and JavaScript.
std::u32string SpellingKey(const std::u32string& text) {
  if (g_config.OUTPUT == kOutputPhp || g_config.OUTPUT == kOutputCgi) {
    // DoubleMetaphone allocates both codes and the caller frees them. The second code is not used,
    // but must be freed as well.
    char32_t* codes[2] = {nullptr, nullptr};
    DoubleMetaphone(text.c_str(), codes);
    std::u32string key = codes[0] != nullptr ? std::u32string(codes[0]) : std::u32string();
    std::free(codes[0]);
    std::free(codes[1]);
    if (key.size() > kSpellingKeyChars) key.resize(kSpellingKeyChars);
    return key;
  }
  char32_t code[kMetaphoneMaxLength + 2] = {};
  // An empty key makes WriteSpellingFile leave the word out.
  if (!GetMetaphone(text.c_str(), code, kMetaphoneMaxLength)) return {};
  std::u32string key(code);
  if (key.size() > kSpellingKeyChars) key.resize(kSpellingKeyChars);
  return key;
}

// A word of count hits enters its key's row: it takes the first of the two
// first slots with fewer hits, else the third when that has fewer.
void EnterSpellingWord(SpellingRow& row, int32_t hits, int32_t id) {
  // Equal hits keep the word that came first. With slots of 5, 3 and 0 hits, a word of 4 hits
  // replaces the second one, and the replaced word is not moved down.
  for (int s = 0; s < 2; ++s) {
    if (row.slots[s].hits < hits) {
      row.slots[s] = {hits, id};
      return;
    }
  }
  if (row.slots[2].hits < hits) row.slots[2] = {hits, id};
}

// The first word of a type 3 entry's variants is the form to show.
std::u32string SpellingText(const DictEntryView& entry) {
  if (entry.type == kDictNormalisedWord && entry.firstVariant != 0)
    return g_dictionary->VariantText(entry.firstVariant);
  // Also the fallback for a normalised word that has no variants.
  return entry.text;
}

// Writes one keyword with its page number: a quoted array element for JavaScript, otherwise a line
// of its own. firstElement lives in the caller, because the separating comma depends on the
// elements of earlier links too.
void WriteRecommendedKeyword(FILE* f, const std::string& keyword, int32_t page, bool& firstElement) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", page);
  if (g_config.OUTPUT == kOutputJavaScript) {
    std::string text = keyword;
    // Lower-casing is all or nothing: one byte that is neither alphanumeric nor a join character
    // leaves the whole keyword as it was typed.
    bool plain = !g_config.NO_TOLOWER;
    for (unsigned char c : text) {
      // Bytes from 128 up are parts of longer UTF-8 sequences. Compared as code points they could
      // match an unrelated join character, such as 0xC3 matching U+00C3.
      const bool join = c < 128 && std::char_traits<char32_t>::find(g_config.WORDJOINCHARS,
                                                                    WideLength(g_config.WORDJOINCHARS), c) != nullptr;
      if (!(std::isalnum(c) || join)) plain = false;
    }
    if (plain)
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text += ' ';
    text += number;
    if (!firstElement) std::fputs(",\n\t", f);
    std::fputc('"', f);
    WriteScriptString(f, text.c_str(), true);
    std::fputc('"', f);
    firstElement = false;
  } else {
    std::fprintf(f, "%s %s\n", keyword.c_str(), number);
    // The keyword, a space and the number: "tax 12" has 6 bytes and needs a buffer of 8.
    const int32_t need = LineBufferFor(keyword.size() + 1 + std::strlen(number));
    g_indexWriteResults.recommendedLineLen = std::max(g_indexWriteResults.recommendedLineLen, need);
  }
  ++g_indexWriteResults.numRecommended;
}

// Appends the link as a page of its own, so the page files must still be open. Its keywords are
// written first, with the number this page is about to take.
void WriteRecommendedPage(const RecommendedLink& link) {
  std::string description = link.description;
  // The limit counts bytes; a negative one leaves the description whole.
  if (g_config.DESCLENGTH_LIMIT >= 0 && description.size() > static_cast<size_t>(g_config.DESCLENGTH_LIMIT))
    description.resize(static_cast<size_t>(g_config.DESCLENGTH_LIMIT));
  char title[kPageTitleSize] = {};
  std::snprintf(title, sizeof title, "%s", link.title.c_str());
  const int64_t offset = WritePageData(link.url.c_str(), title, sizeof title, description.c_str(),
                                       link.imageUrl.c_str(), nullptr);
  // The page info record points at the page data just written, so without a valid offset there is
  // nothing to record. JavaScript output gets no such record.
  if (g_config.OUTPUT != kOutputJavaScript && offset >= 0) {
    const int type = static_cast<int>(GetFileTypeFromExtension(ExtensionOfPath(link.url.c_str())));
    WritePageInfo(static_cast<uint64_t>(offset), 0, nullptr, 0, nullptr, type);
  }
  CountPage(true);
}

}  // namespace

// Text of a punctuation character as it stands in the dictionary: its numeric reference if it has
// one, else the character in UTF-8. The index must be from 0 to kPunctuationCharCount - 1.
std::string ReservedTokenText(int32_t index) {
  const char32_t c = kPunctuationChars[index];
  // The euro sign's reference is its code point, not the windows-1252 byte
  // the script writers use.
  if (c == U'\u20AC') return "&#8364;";
  char entity[16];
  size_t capacity = sizeof entity - 1;
  // A named reference such as &amp; fails the '#' test and falls through to the plain character.
  // The call leaves the length of the text in capacity.
  if (CharToHTMLEntity(c, entity, &capacity) && entity[0] == '&' && entity[1] == '#')
    return std::string(entity, capacity);
  return Utf8(std::u32string_view(&c, 1));
}

// Returns kCharsetTableSize for an unknown code page, so a caller must check the result before
// using it as an index.
int GetCodePageIndex() {
  for (size_t i = 0; i < kCharsetTableSize; ++i)
    if (CharsetTable[i].codePage == g_config.CODEPAGE) return static_cast<int>(i);
  return static_cast<int>(kCharsetTableSize);
}

void WriteRecommendedFile(const char* outputFolder) {
  FILE* f = OpenOutput(outputFolder, "vesk_recommended.tmp", "wt");
  if (f == nullptr) {
    LogMessage("Error: Could not open vesk_recommended.tmp file for writing", kLogError);
    return;
  }
  const bool js = g_config.OUTPUT == kOutputJavaScript;
  if (js) std::fputs("recommended = [ ", f);
  bool firstElement = true;
  for (const RecommendedLink& link : *g_config.RECOMMENDED) {
    // Read anew for each link, before its page is added. Pages count from 0, so after 10 pages (0
    // to 9) the keywords refer to page 10.
    const int32_t page = g_runStats.pagesProcessed.load();
    size_t start = 0;
    // The last keyword sets end to the string's size, so start passes it and the loop stops. Empty
    // parts are skipped: "tax;;vat" gives two keywords. A link without keywords still gets its
    // page.
    while (start <= link.keywords.size()) {
      size_t end = link.keywords.find(';', start);
      if (end == std::string::npos) end = link.keywords.size();
      std::string keyword = link.keywords.substr(start, end - start);
      if (!keyword.empty()) WriteRecommendedKeyword(f, keyword, page, firstElement);
      start = end + 1;
    }
    WriteRecommendedPage(link);
  }
  if (js) std::fputs("];\n", f);
  if (std::fclose(f) != 0) LogMessage("Error: Could not open vesk_recommended.tmp file for writing", kLogError);
}

// Groups the dictionary words that have hits by phonetic key and writes one line per key, sorted:
// the key, then up to three word IDs. It needs the dictionary and the word map rows in memory.
void WriteSpellingFile(const char* outputFolder) {
  std::vector<SpellingRow> rows;
  std::unordered_map<std::u32string, size_t> rowOfKey;
  try {
    // A word opens at most one row, so the word count is the upper bound. If the memory is
    // lacking, the run goes on without a spelling file.
    rows.reserve(static_cast<size_t>(std::max(0, g_dictionary->WordCount())));
  } catch (const std::bad_alloc&) {
    LogMessage("Error: Could not allocate memory for spelling table", kLogError);
    return;
  }
  for (DictEntryRef e = g_dictionary->FirstEntry(); e != 0; e = g_dictionary->NextEntry(e)) {
    const DictEntryView entry = g_dictionary->Entry(e);
    const WordmapRow* row = g_wordmap.GetRow(entry.id, entry.type);
    if (row == nullptr || row->count == 0) continue;
    const std::u32string key = SpellingKey(SpellingText(entry));
    if (key.empty()) continue;
    // The 64-bit count is capped, since a plain cast could turn a huge one negative and rank it
    // last.
    const int32_t hits = static_cast<int32_t>(std::min<uint64_t>(row->count, INT32_MAX));
    auto found = rowOfKey.find(key);
    if (found == rowOfKey.end()) {
      // The map holds an index rather than a pointer, and the size before the push is the index
      // the new row gets.
      rowOfKey.emplace(key, rows.size());
      SpellingRow fresh;
      fresh.key = key;
      fresh.slots[0] = {hits, entry.id};
      rows.push_back(std::move(fresh));
    } else {
      EnterSpellingWord(rows[found->second], hits, entry.id);
    }
  }
  // Sorting moves the rows, so the indexes in rowOfKey no longer hold after this.
  std::sort(rows.begin(), rows.end(), [](const SpellingRow& a, const SpellingRow& b) { return a.key < b.key; });

  FILE* f = OpenOutput(outputFolder, "vesk_spelling.tmp", "wt");
  if (f == nullptr) {
    LogMessage("Error: Could not open vesk_spelling.vdat file for writing", kLogError);
    return;
  }
  int32_t longest = 0;
  for (const SpellingRow& row : rows) {
    std::string line = Utf8(row.key);
    line += ' ' + std::to_string(row.slots[0].id);
    // The later slots may be empty, which an ID of 0 shows; word IDs lie above the reserved ones.
    for (int s = 1; s < 3; ++s)
      if (row.slots[s].id > 0) line += ' ' + std::to_string(row.slots[s].id);
    // Measured before the LF is added, because LineBufferFor counts the LF itself.
    longest = std::max(longest, LineBufferFor(line.size()));
    line += '\n';
    std::fputs(line.c_str(), f);
  }
  const bool ok = std::fclose(f) == 0;
  // The line length must be set before WriteDictionaryFile runs, which takes it into the common
  // maximum.
  g_indexWriteResults.numSpellings = static_cast<int32_t>(rows.size());
  g_indexWriteResults.spellingLineLen = longest;
  g_runStats.spellingEntries = static_cast<int32_t>(rows.size());
  if (ok)
    LogMessage("Created spelling data file (vesk_spelling.vdat)", kLogFileWrite);
  else
    LogMessage("Error: Could not open vesk_spelling.vdat file for writing", kLogError);
}

namespace {

// The search's shortcut into the dictionary just written, from its bytes as
// they lie on disk (layout/dictionary_lookup.h).
void WriteDictionaryLookup(const char* outputFolder) {
  // The dictionary must be closed by now, or its buffered end would be missing from the bytes
  // read.
  const std::string folder(outputFolder);
  std::string dict;
  if (!ReadFileSafely(folder + "/vesk_dictionary.tmp", &dict)) return;
  if (!WriteFileSafely(folder + "/vesk_dictlookup.tmp", vesk::BuildDictionaryLookup(dict), false))
    LogMessage("Error: Could not open vesk_dictlookup.tmp file for writing", kLogError);
}

}  // namespace

// Writes the reserved lines, then for each word a line with text, word map offset and variant
// count, followed by one line per variant. If merged is false, it also writes the word map, row by
// row, to learn the offsets. If true, the word map was merged before and the offsets come from
// MergedOffset.
void WriteDictionaryFile(const char* outputFolder, bool merged) {
  LogMessage("Writing out the dictionary...", kLogDebug);
  FILE* dict = OpenOutput(outputFolder, "vesk_dictionary.tmp", "wb+");
  if (dict == nullptr) {
    LogMessage("Error: Could not open vesk_dictionary.tmp file for writing", kLogError);
    return;
  }
  FILE* wordmap = nullptr;
  if (!merged) {
    wordmap = OpenOutput(outputFolder, "vesk_wordmap.tmp", "wb");
    if (wordmap == nullptr) {
      LogMessage("Error: Could not open vesk_wordmap.tmp file for writing", kLogError);
      std::fclose(dict);
      return;
    }
  }

  IndexWriteResults& r = g_indexWriteResults;
  int32_t longest = kMinLineBuffer;
  r.basewordBufferSize = 0;
  r.variantBufferSize = 0;
  bool ok = true;
  for (int32_t id = 0; id < kFirstPunctuationToken; ++id) {
    // The write stands before "&& ok", so an earlier failure is remembered without skipping later
    // lines.
    ok = std::fprintf(dict, "%s\n", kReservedBlankLine) > 0 && ok;
    r.basewordBufferSize += 3;  // "-1" and its terminator
  }
  for (int32_t group = 0; group < kPunctuationGroupCount; ++group) {
    // Each group repeats the same characters, so a character has one line per group. The -1 stands
    // where a word has its offset: these tokens have no word map row.
    for (int32_t i = 0; i < kPunctuationCharCount; ++i) {
      const std::string text = ReservedTokenText(i);
      ok = std::fprintf(dict, "%s -1\n", text.c_str()) > 0 && ok;
      r.basewordBufferSize += static_cast<int64_t>(text.size()) + 1;
    }
  }

  // Offsets of synonym bases already written, for the synonyms that follow.
  std::unordered_map<int32_t, int64_t> baseOffsets;
  // ID of the synonym base whose synonyms are being written, or -1. No entry is stored under -1,
  // so a lookup with it finds nothing.
  int32_t lastBase = -1;
  int64_t wordmapSize = 0;
  bool wordmapOk = true;
  for (DictEntryRef e = g_dictionary->FirstEntry(); e != 0; e = g_dictionary->NextEntry(e)) {
    const DictEntryView entry = g_dictionary->Entry(e);
    const int32_t variants = g_dictionary->VariantCountOf(e);
    int64_t offset = -1;
    const bool synonym = entry.type == kDictSynonym;
    // After a merge the synonym table is gone: a synonym then takes the
    // offset of the base line written just before it.
    auto known = baseOffsets.end();
    if (synonym) known = merged ? baseOffsets.find(lastBase) : baseOffsets.find(g_wordmap.GetSynonymBase(entry.id));
    // A synonym shares the row of its base. If the base has not been written yet, the synonym is
    // handled like an ordinary word.
    if (known != baseOffsets.end()) {
      offset = known->second;
    } else if (merged) {
      offset = g_wordmap.MergedOffset(entry.id);
    } else {
      offset = g_wordmap.AppendRow(wordmap, entry.id, entry.type, &wordmapSize);
      // The value -2 reports a failed write. The word then gets -1, no row, and the failure is
      // kept for the closing message while the dictionary goes on.
      if (offset == -2) {
        wordmapOk = false;
        offset = -1;
      }
    }
    // Synonyms leave lastBase alone, so several in a row share one base: with a base at offset
    // 4096, two synonyms after it both get 4096. Another kind of word ends the series.
    if (entry.type == kDictSynonymBase) {
      baseOffsets[entry.id] = offset;
      lastBase = entry.id;
    } else if (!synonym) {
      lastBase = -1;
    }

    const std::string word = Utf8(entry.text);
    char head[32];
    const int headBytes = std::snprintf(head, sizeof head, " %lld", static_cast<long long>(offset));
    char count[16];
    const int countBytes = std::snprintf(count, sizeof count, " %d\n", variants);
    ok = std::fputs(word.c_str(), dict) >= 0 && std::fputs(head, dict) >= 0 && std::fputs(count, dict) >= 0 && ok;
    // Counts the word with its terminator; the two numbers on the line are not part of this
    // buffer.
    r.basewordBufferSize += static_cast<int64_t>(word.size()) + 1;
    const size_t baseLine = word.size() + static_cast<size_t>(headBytes);
    if (baseLine > static_cast<size_t>(longest)) longest = static_cast<int32_t>(baseLine) + 5;
    // The whole line with its count: countBytes holds the LF already.
    longest = std::max(longest, LineBufferFor(baseLine + static_cast<size_t>(countBytes) - 1));

    for (DictVariantRef v = entry.firstVariant; v != 0; v = g_dictionary->NextVariant(v)) {
      const std::string text = Utf8(g_dictionary->VariantText(v));
      if (std::fprintf(dict, "%s\n", text.c_str()) < 0) {
        LogFormat(kLogError, "Unable to write variant to dictionary file: %s", text.c_str());
        continue;
      }
      // The search program keeps each variant behind a length byte, with its
      // terminator: two bytes beyond the text.
      r.variantBufferSize += static_cast<int64_t>(text.size()) + 2;
      longest = std::max(longest, LineBufferFor(text.size()));
    }
  }
  // One line length covers the dictionary, spelling and recommended files, so the other two must
  // be written before this point.
  r.maxKeyWordLineLen = std::max({longest, r.spellingLineLen, r.recommendedLineLen});

  // The close comes first in the expression, so the file is closed even after a failed write.
  ok = std::fclose(dict) == 0 && ok;
  LogMessage(ok ? "Created dictionary data file (vesk_dictionary.vdat)"
                : "Error: Could not open vesk_dictionary.tmp file for writing",
             ok ? kLogFileWrite : kLogError);
  // After a merge there is no stream here, as this function did not open the word map.
  if (wordmap != nullptr) {
    wordmapOk = std::fclose(wordmap) == 0 && wordmapOk;
    LogMessage(wordmapOk ? "Created wordmap data file (vesk_wordmap.vdat)"
                         : "Error: Could not open vesk_wordmap.tmp file for writing",
               wordmapOk ? kLogFileWrite : kLogError);
  }
}

void WriteIndexFiles(const char* outputFolder) {
  // Must come before the first writer, since the recommended keywords already add to these counts.
  g_indexWriteResults = IndexWriteResults{};
  SetProgressState(0, kStateWritingIndex, outputFolder);
  LogFormat(kLogFileWrite, "All index files will be written to: %s", outputFolder);

  // This must precede the closing of the page files, because each link appends a page to them. An
  // update run leaves the recommended file out.
  if (!g_updateRun.load() && g_config.RECOMMENDED && !g_config.RECOMMENDED->empty()) WriteRecommendedFile(outputFolder);

  if (g_config.OUTPUT == kOutputJavaScript) {
    LogMessage("Writing index data for JavaScript search... (Please wait)", kLogFileWrite);
    WriteJsIndexFile(outputFolder);
    return;
  }

  LogMessage(IndexWritingMessage(), kLogFileWrite);
  ClosePageFile(g_pageRecords.pageData, "Created pagedata data file (vesk_pagedata.vdat)",
                "Failed to close pagedata data file (vesk_pagedata.tmp)");
  ClosePageFile(g_pageRecords.pageText, "Created pagetext data file (vesk_pagetext.vdat)",
                "Failed to close pagetext data file (vesk_pagetext.tmp)");
  ClosePageFile(g_pageRecords.pageInfo, "Created pageinfo data file (vesk_pageinfo.vdat)",
                "Failed to close pageinfo data file (vesk_pageinfo.tmp)");

  // Needs the word map rows, which both branches below release. The page buffers go right after
  // it, before the merge or the dictionary needs memory.
  if (g_config.SPELLING) WriteSpellingFile(outputFolder);
  FreeIndexData();

  // If parts of the word map went to disk during the run, the rows still in memory must follow
  // them before they are freed and the parts merged. Only the word map is freed here: the
  // dictionary is still needed for writing its file. The flush and the merge get the same page
  // count and next ID.
  if (g_wordmap.Flushed()) {
    const int64_t pages = g_runStats.pagesProcessed.load();
    const int32_t nextId = g_dictionary->NextId();
    g_wordmap.Flush(outputFolder, true, pages, nextId);
    FreeWordmapData();
    g_wordmap.Merge(outputFolder, pages, nextId);
    WriteDictionaryFile(outputFolder, true);
  } else {
    WriteDictionaryFile(outputFolder, false);
    // Its rows are in the file now; their memory goes back before the
    // lookup tables below are built.
    g_wordmap.Free();
  }
  // Last, when the word map no longer holds its memory.
  WriteDictionaryLookup(outputFolder);
  WritePageInfoOffsets(outputFolder);
}
