/*
 * Writes the index as JavaScript array literals that a script can load. Page info is collected
 * during the run: OpenPageInfoArray starts the array, WritePageInfoJs adds one element a page
 * through the buffered StrArray, and WriteJsIndexFile ends it. WriteJsIndexFile also closes the
 * page data and writes the words, skip words, category names and language strings to its own file.
 * Long arrays are split after kJsArrayElements elements, and the number of arrays is left in
 * g_jsIndexCounts. The open page-info array and its counters are shared through g_pageInfo.
 */
#include "engine/index/js_index_files.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <new>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/run_failure.h"
#include "engine/core/safe_files.h"
#include "engine/core/script_writer.h"
#include "engine/core/text_util.h"
#include "engine/core/threads.h"
#include "engine/index/dictionary.h"
#include "engine/index/language_file.h"
#include "engine/index/page_records.h"
#include "engine/index/settings_writer.h"
#include "engine/index/word_normalizer.h"
#include "engine/index/wordmap.h"
#include "layout/index_layout.h"

// Reset at the start of WriteJsIndexFile, so if the index file cannot be opened the counts stay at
// their defaults.
JsIndexCounts g_jsIndexCounts;

namespace {

// StrArray::Open refuses a longer path.
constexpr size_t kMaxArrayPath = 1024;
// Bytes that Add keeps free behind a buffered element, enough for the three closing characters
// that End writes.
constexpr size_t kElementRoom = 5;
constexpr char kElementSeparator[] = ",\n\t";
// Stands in for a page whose element could not be built, so page numbers
// stay in step with the page data.
constexpr char kPlaceholderElement[] = "[0,0,0,0,null]";

// The first array has no number: the names run pageinfo, pageinfo0, pageinfo1, so the total is
// arrays + 1.
struct PageInfoState {
  std::unique_ptr<StrArray> array;
  std::string path;
  int32_t elements = 0;  // in the current array
  int32_t arrays = 0;    // numbered arrays begun
};
PageInfoState g_pageInfo;

bool CategoriesInUse() { return PageCategoriesInUse(); }

// The part of text that fits maxBytes without cutting a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[cut] is the first byte to be dropped. While it is a continuation byte the cut would split
  // a character, so it moves back. For the bytes 61 E2 82 AC and a limit of 3, the cut goes from 3
  // to 2 to 1 and leaves just 61.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool JoinChar(char32_t c) {
  return std::char_traits<char32_t>::find(g_config.WORDJOINCHARS, WideLength(g_config.WORDJOINCHARS), c) != nullptr;
}

// Lower-cases a word only if it consists of letters, digits, join characters, # and +. One other
// character leaves the whole word as it is: "C++" becomes "c++", but "A/B" keeps its capitals
// unless the slash is a join character.
std::u32string ShownWord(std::u32string word) {
  if (g_config.NO_TOLOWER) return word;
  for (char32_t c : word)
    if (!(std::iswalnum(static_cast<wint_t>(c)) || JoinChar(c) || c == U'#' || c == U'+')) return word;
  WcsToLower(word);
  return word;
}

void WriteQuotedWide(FILE* out, const std::u32string& text) {
  std::fputc('"', out);
  WriteScriptWideString(out, text.c_str(), true);
  std::fputc('"', out);
}

// The dictionary arrays: every word with a word-map row and its scored hits.
int32_t WriteDictionaryWords(FILE* out) {
  std::fputs("dictwords = [", out);
  // Counts the unnumbered first array too, so the second array is named dictwords0 when arrays is
  // 1.
  int32_t arrays = 1;
  int32_t inArray = 0;
  if (g_dictionary) {
    for (DictEntryRef e = g_dictionary->FirstEntry(); e != 0; e = g_dictionary->NextEntry(e)) {
      const DictEntryView entry = g_dictionary->Entry(e);
      const WordmapRow* row = g_wordmap.GetRow(entry.id, entry.type);
      // Words without a row take no element, so a position in these arrays is not a word ID.
      if (row == nullptr) continue;
      // Tested before an element is written, so a new array begins only when there is a word to
      // put in it. Exactly kJsArrayElements words give one array and no empty one after it.
      if (inArray == kJsArrayElements) {
        std::fprintf(out, "];\ndictwords%d = [", arrays - 1);
        ++arrays;
        inArray = 0;
      } else if (inArray > 0) {
        std::fputs(kElementSeparator, out);
      }
      std::fputc('"', out);
      WriteScriptWideString(out, ShownWord(entry.text).c_str(), true);
      for (uint64_t i = 0; i < row->count; ++i) {
        const WordmapEntryValue hit = g_wordmap.EntryAt(row, i);
        // Hits with score 0 are left out, but the word stays. Hits (3, 10, 1) and (5, 0, 1) of
        // "apple" give "apple 3 10 1", and a row with no scored hit gives the word alone.
        if (hit.score == 0) continue;
        std::fprintf(out, " %u %u %u", hit.page, hit.score, hit.flags);
      }
      std::fputc('"', out);
      ++inArray;
    }
  }
  std::fputs("];\n", out);
  return arrays;
}

void WriteSkipWords(FILE* out) {
  std::fputs("skipwords = [", out);
  // The first empty entry ends the list, and a full table ends at kMaxSkipWords.
  for (int i = 0; i < kMaxSkipWords && g_config.SKIPWORDS[i][0] != 0; ++i) {
    if (i > 0) std::fputs(kElementSeparator, out);
    WriteQuotedWide(out, g_config.SKIPWORDS[i]);
  }
  std::fputs("];\n", out);
}

void WriteCategoryNames(FILE* out) {
  std::fputs("catnames = [ ", out);
  bool first = true;
  auto name = [&](const char* text) {
    if (!first) std::fputs(kElementSeparator, out);
    first = false;
    std::fputc('"', out);
    WriteScriptString(out, text, false);
    std::fputc('"', out);
  };
  for (const CategoryEntry& cat : g_config.CATEGORIES) name(cat.name.c_str());
  // The default name goes last, so its position equals the number of configured categories: with
  // three of them it is 3. An empty default is filled in within g_config itself, so later readers
  // see the same name.
  if (g_config.USEDEFCATNAME) {
    if (g_config.CATEGORIES_DEFAULTNAME[0] == '\0') SetConfigText(g_config.CATEGORIES_DEFAULTNAME, "Misc.");
    name(g_config.CATEGORIES_DEFAULTNAME);
  }
  std::fputs("];\n", out);
}

void AddPageInfoElement(const std::string& element) {
  PageInfoState& s = g_pageInfo;
  if (s.elements == kJsArrayElements) {
    char next[32];
    std::snprintf(next, sizeof next, "];\npageinfo%d = [", s.arrays++);
    s.array->Add(next);
    s.elements = 0;
  }
  // The result is not tested here because a failed write stays recorded in the array, where
  // WritePageInfoJs looks for it.
  s.array->Add(element);
  ++s.elements;
}

// Builds one page's element as [date, size, boost, file type, categories, meta values...]. Fields
// that are switched off are written as 0 or null, not omitted, so the later positions do not
// shift. With date, size and categories off, boost 0 and file type 2, the result is
// [0,0,0,2,null].
std::string PageInfoElement(int64_t fileSize, const int64_t* date, int32_t boostValue, const char* categoryFlags,
                            int fileType) {
  const bool dated = g_config.RESULTOPTIONS.DATE || g_config.USEDATETIME;
  const long long dateValue = dated && date != nullptr ? static_cast<long long>(static_cast<int32_t>(*date)) : 0;
  const long long sizeValue = g_config.RESULTOPTIONS.FILESIZE ? static_cast<long long>(static_cast<int32_t>(fileSize))
                                                              : 0;
  // Each of the four numbers is a 32-bit value of at most 11 characters. With the bracket, three
  // commas and the terminator that is 49 bytes, so the text fits.
  char head[96];
  std::snprintf(head, sizeof head, "[%lld,%lld,%d,%d", dateValue, sizeValue, boostValue, fileType);
  std::string element = head;
  if (CategoriesInUse() && categoryFlags != nullptr) {
    element += ",\"";
    element += ScriptStringText(categoryFlags, true);
    element += '"';
  } else {
    element += ",null";
  }
  if (g_config.METAFIELDS) {
    // Each configured field adds exactly one value, null when the page did not set it, so values
    // keep the order of METAFIELDS.
    for (MetaFieldEntry& field : *g_config.METAFIELDS) {
      if (field.pageValueNotSet) {
        element += ",null";
        continue;
      }
      // The type picks the form: 1 is quoted text, 3 a list of options, 2 a single option, and
      // other types a number. Options 2 and 5 give [2,5] for type 3 and just 2 for type 2.
      switch (field.type) {
        case 1:
          if (field.pageText.empty()) {
            element += ",null";
          } else {
            element += ",\"";
            // The text is cut before it is converted, so the limit counts bytes of the page's own
            // text and cannot split an escape sequence.
            element += ScriptStringText(CutAtCharacter(field.pageText, kMaxMetaTextBig), false);
            element += '"';
          }
          break;
        case 3:
          if (field.pageOptions.empty()) {
            element += ",null";
          } else {
            element += ",[";
            for (size_t i = 0; i < field.pageOptions.size(); ++i) {
              if (i > 0) element += ',';
              element += std::to_string(field.pageOptions[i]);
            }
            element += ']';
          }
          break;
        case 2:
          element += ',';
          element += std::to_string(field.pageOptions.empty() ? 0 : field.pageOptions[0]);
          break;
        default:
          element += ',';
          element += std::to_string(static_cast<int32_t>(field.pageNumber));
          break;
      }
    }
  }
  element += ']';
  return element;
}

}  // namespace

StrArray::StrArray(size_t capacity) : capacity_(capacity) {
  try {
    // The extra byte takes the terminator that snprintf writes in Begin.
    buffer_.resize(capacity + 1);
  } catch (const std::bad_alloc&) {
    throw RunFailure("Could not allocate memory");
  }
}

// Closes the file without writing out the buffer, so text still held there is lost unless Flush
// was called first.
StrArray::~StrArray() { Close(); }

// Starts afresh on a new file: an earlier file is closed, its unflushed text is dropped and the
// failure flag is cleared. A path that is too long is refused before the earlier file is touched.
bool StrArray::Open(const char* path) {
  if (std::strlen(path) > kMaxArrayPath) return false;
  Close();
  path_ = path;
  file_ = CreateStreamSafely(path_, "wb+");
  used_ = 0;
  elements_ = 0;
  begun_ = false;
  failed_ = false;
  return file_ != nullptr;
}

void StrArray::Begin(const char* name) {
  // Writes from the start of the buffer, so it has to come before the first Add. "pageinfo" gives
  // "pageinfo = [", 12 bytes. snprintf returns the length the full text would have had, hence the
  // limit on the next line.
  used_ = static_cast<size_t>(std::snprintf(buffer_.data(), capacity_ + 1, "%s = [", name));
  if (used_ > capacity_) used_ = capacity_;
  begun_ = true;
}

bool StrArray::Add(std::string_view text, bool /*raw: elements are copied as given*/) {
  // An empty element is written as a pair of quotes so that it still holds its place in the array.
  const std::string_view element = text.empty() ? std::string_view("\"\"") : text;
  const std::string_view separator = elements_ > 0 ? std::string_view(kElementSeparator) : std::string_view("");
  const size_t need = separator.size() + element.size();
  // With capacity 100, 90 bytes used and 6 needed, 90 + 6 + 5 reaches 100, so the buffer is
  // written out first. If that fails, the element is neither stored nor counted.
  if (used_ + need + kElementRoom >= capacity_ && !Flush()) return false;
  ++elements_;
  // An element this long also met the condition above, so the buffer has just been flushed and the
  // direct write keeps the order of the elements.
  if (need + kElementRoom >= capacity_) {
    // Too long for the buffer: straight to the file, so no page is dropped.
    std::lock_guard lock(g_arrayFileMutex);
    const bool ok = file_ != nullptr &&
                    (separator.empty() ||
                     std::fwrite(separator.data(), 1, separator.size(), file_) == separator.size()) &&
                    std::fwrite(element.data(), 1, element.size(), file_) == element.size();
    if (!ok) failed_ = true;
    return ok;
  }
  std::copy(separator.begin(), separator.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
  std::copy(element.begin(), element.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_ + separator.size()));
  used_ += need;
  return true;
}

void StrArray::End() {
  // End only puts the closing text in the buffer. A Flush has to follow before Close, or the array
  // stays open in the file.
  if (used_ + 3 >= capacity_) Flush();
  std::memcpy(buffer_.data() + used_, "];\n", 3);
  used_ += 3;
}

bool StrArray::Flush() {
  std::lock_guard lock(g_arrayFileMutex);
  const bool ok = file_ != nullptr && std::fwrite(buffer_.data(), 1, used_, file_) == used_;
  if (!ok) failed_ = true;
  // The buffer is emptied even after a failure, so later elements still have room. The lost text
  // is remembered in failed_, which stays set until the next Open.
  used_ = 0;
  return ok;
}

void StrArray::Close() {
  if (file_ == nullptr) return;
  // fclose writes what the C library still holds, so a full disk may show up only here.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
}

void OpenPageInfoArray(const char* outputFolder, int32_t codePage) {
  // Replacing the state destroys an array left from an earlier run, which closes its file, and
  // sets the counters back to 0.
  g_pageInfo = PageInfoState{};
  try {
    g_pageInfo.array = std::make_unique<StrArray>(kPageInfoArrayCapacity);
  } catch (const std::bad_alloc&) {
    throw RunFailure("Unable to allocate memory for page info (based on max files limit specified)");
  }
  g_pageInfo.path = std::string(outputFolder) + "/vesk_pageinfo.tmp";
  if (!g_pageInfo.array->Open(g_pageInfo.path.c_str())) {
    LogFormat(kLogError, "Unable to open or write to %s", g_pageInfo.path.c_str());
    // With the array gone, WritePageInfoJs returns false instead of writing to a file that did not
    // open.
    g_pageInfo.array.reset();
    throw RunFailure(
        "Failed to write temporary files. Check that files in the output directory are not currently "
        "opened or in use.");
  }
  g_pageInfo.array->SetCodePage(codePage);
  g_pageInfo.array->Begin("pageinfo");
}

void FreePageInfoArray() { g_pageInfo.array.reset(); }

// Adds one element for the page. The result is false when no array is open or when some write has
// failed since Open, not just the one for this page.
bool WritePageInfoJs(uint64_t /*pageDataOffset*/, int64_t fileSize, const int64_t* date, int32_t boostValue,
                     const char* categoryFlags, int fileType) {
  if (!g_pageInfo.array) return false;
  std::string element;
  try {
    element = PageInfoElement(fileSize, date, boostValue, categoryFlags, fileType);
  } catch (const std::bad_alloc&) {
    LogMessage("Error: Out of memory while writing to pageinfo file.", kLogError);
    element = kPlaceholderElement;
  }
  // The element has been built from these values, so they can be cleared now. This also happens
  // after the placeholder was used, which keeps one page's values from reaching the next.
  ResetMetaValues();
  AddPageInfoElement(element);
  return !g_pageInfo.array->Failed();
}

void WriteJsIndexFile(const char* outputFolder) {
  g_jsIndexCounts = JsIndexCounts{};
  std::string path = std::string(outputFolder) + "/" + kJsIndexTempName;
  FILE* out = CreateStreamSafely(path, "w+");
  if (out == nullptr) {
    LogMessage("Error: Could not open vesk_index.js file for writing", kLogError);
    return;
  }
  if (g_config.MAPACCENTS.enabled) WriteAccentLists(out);
  g_jsIndexCounts.dictArrays = WriteDictionaryWords(out);
  LogMessage("Dictionary written out to vesk_index.js", kLogFileWrite);

  PageRecordFiles& records = g_pageRecords;
  if (records.pageData != nullptr) {
    std::fputs("];\n", records.pageData);
    std::fclose(records.pageData);
    // Marks the stream as closed, so code that tests this pointer does not use it again.
    records.pageData = nullptr;
  }
  g_jsIndexCounts.pageDataArrays = records.scriptPageDataArrays + 1;
  LogMessage("Pagedata written out to vesk_pagedata.tmp", kLogFileWrite);

  if (g_pageInfo.array) {
    StrArray& array = *g_pageInfo.array;
    // The order matters: End fills the buffer, Flush passes it to the file, and Close may still
    // report a failure, so Failed is asked last.
    array.End();
    array.Flush();
    array.Close();
    g_jsIndexCounts.pageInfoArrays = g_pageInfo.arrays + 1;
    if (array.Failed()) {
      LogMessage("Unable to write to vesk_pageinfo.tmp", kLogError);
      // An incomplete page-info array must never be joined into the index.
      RemoveFile(g_pageInfo.path.c_str());
    } else {
      LogMessage("Pageinfo written out to vesk_pageinfo.tmp", kLogFileWrite);
    }
  }

  WriteSkipWords(out);
  LogMessage("Skip words data written out to vesk_index.js", kLogFileWrite);
  if (CategoriesInUse()) WriteCategoryNames(out);
  WriteLanguageStrings(out);
  if (std::ferror(out) != 0 || std::fclose(out) != 0) {
    LogMessage("Error: Could not open vesk_index.js file for writing", kLogError);
    RemoveFile(path.c_str());
  }
}
