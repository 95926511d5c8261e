// JavaScript platform: the index as script files instead of .vdat files.
//
//   vesk_index.js     [AccentChars, NormalChars], "dictwords = [" one
//                     element per indexed word: "word page score flags ..."
//                     (numbered arrays "dictwords%d" every 65,535), skipwords,
//                     [catnames], the message texts
//   vesk_pageinfo.js  pageinfo arrays (one element per page:
//                     [date,size,boost,type,cats|null,meta...]; every 65,535
//                     elements "];\npageinfo%d = [" is added as an element of
//                     its own, so the next array begins with a hole), then
//                     pagedata arrays ([url,title,description,image] per
//                     page), then the recommended array
//
// Both files are written under temporary names (kJsIndexTempName and the
// page-info parts) and take their final names with settings.js at
// finalisation, only when every part is complete. Strings are script-safe
// (ScriptStringText). Run thread only, except that StrArray::Flush takes
// g_arrayFileMutex so a pause never stops it halfway.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kJsIndexTempName[] = "vesk_index.js.tmp";
inline constexpr int32_t kJsArrayElements = 65535;
inline constexpr size_t kPageInfoArrayCapacity = 100000;

// Array counts written by WriteJsIndexFile, for the settings file.
struct JsIndexCounts {
  int32_t dictArrays = 0;
  int32_t pageInfoArrays = 0;
  int32_t pageDataArrays = 0;
};
extern JsIndexCounts g_jsIndexCounts;

// A writer of one large script array through a memory buffer.
class StrArray {
 public:
  // Throws "Could not allocate memory" when the buffer cannot be had.
  explicit StrArray(size_t capacity);
  virtual ~StrArray();
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;

  // False when the path is longer than 1,024 bytes or cannot be created.
  bool Open(const char* path);
  void SetCodePage(int32_t codePage) { codePage_ = codePage; }
  // Puts "<name> = [" at the start of the buffer.
  void Begin(const char* name);
  // Adds one element (an empty text as ""), preceded by ",\n\t" unless it is
  // the first. An element longer than the buffer is written straight
  // through after a flush. False when a write failed.
  bool Add(std::string_view text, bool raw = true);
  void End();
  // Writes the buffered bytes; true when all were written.
  bool Flush();
  void Close();

  int32_t Elements() const { return elements_; }
  // A flush or write has failed since Open.
  bool Failed() const { return failed_; }

 private:
  std::vector<char> buffer_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  std::string path_;
  FILE* file_ = nullptr;
  int32_t elements_ = 0;
  int32_t codePage_ = 0;
  bool begun_ = false;
  bool failed_ = false;
};

// Run set-up: the page-info array on vesk_pageinfo.tmp. Throws the run's
// failure text.
void OpenPageInfoArray(const char* outputFolder, int32_t codePage);
// Run teardown.
void FreePageInfoArray();

// Writes vesk_index.js (under kJsIndexTempName) and finishes the page data
// and page info files.
void WriteJsIndexFile(const char* outputFolder);

// Adds one page-info element for the current meta-field values, then resets
// them. boostValue: 0, or the page boost + 10. categoryFlags may be null.
bool WritePageInfoJs(uint64_t pageDataOffset, int64_t fileSize, const int64_t* date, int32_t boostValue,
                     const char* categoryFlags, int fileType);
