// Output sections: every piece of an HTML result page is collected in one of
// 19 named section texts or in the results text while the request runs; the
// template places them at the end (search/template_output.h).
//
// A section is appended to by formatted calls. Each call formats into a
// 10,240-byte scratch first, so one call appends at most 10,239 bytes. When
// the text does not fit its capacity, the capacity grows to one and a half
// times the old one (at least the new length + 1); capacities only grow.
// A growth that cannot be allocated drops that one piece (the call answers
// -1) and leaves the section as it was.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vesk {

// Section indexes; the template marker of a section is
// "<!--VESK_SHOW_" + kSectionNames[index] + "-->".
enum OutputSection : int {
  FORMSTART = 0,
  FORMEND,
  SEARCHBOX,
  SEARCHBUTTON,
  RESULTSPERPAGE,
  MATCHOPTIONS,
  CATEGORIES,
  CUSTOMMETAOPTIONS,
  HEADING,
  SUMMARY,
  SUGGESTION,
  PAGESCOUNT,
  SORTING,
  SEARCHTIME,
  RECOMMENDED,
  PAGENUMBERS,
  CATSUMMARY,
  JAVASCRIPTS,
  DATERANGE,
  kSectionCount
};

inline constexpr const char* kSectionNames[kSectionCount] = {
    "FORMSTART",         "FORMEND",     "SEARCHBOX",  "SEARCHBUTTON", "RESULTSPERPAGE", "MATCHOPTIONS", "CATEGORIES",
    "CUSTOMMETAOPTIONS", "HEADING",     "SUMMARY",    "SUGGESTION",   "PAGESCOUNT",     "SORTING",      "SEARCHTIME",
    "RECOMMENDED",       "PAGENUMBERS", "CATSUMMARY", "JAVASCRIPTS",  "DATERANGE"};

inline constexpr size_t kFormatScratchSize = 10240;
inline constexpr int kSectionStartCapacity = 100;
inline constexpr int kResultBytesPerResult = 7261;  // the longest page-data line and its terminator

}  // namespace vesk

// One growable output text. `capacity` is the text's allotted size in bytes
// (terminator included), grown by the rule above.
class OutputText {
 public:
  // Empty text of the given capacity; false when it cannot be allocated.
  bool Init(int capacity);
  // Empties the text; the capacity stays.
  void Clear() { text_.clear(); }
  // Drops the text and its capacity (end of the request).
  void Release();

  // Appends formatted text; the number of bytes appended, or -1.
  int AppendV(const char* format, va_list args);
  // Appends bytes as they are (no scratch, no cut); the count, or -1.
  int Append(const char* bytes, size_t n);

  const std::string& text() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  int length() const { return static_cast<int>(text_.size()); }
  int capacity() const { return capacity_; }
  bool empty() const { return text_.empty(); }

 private:
  bool Reserve(size_t length);
  std::string text_;
  int capacity_ = 0;
};

// Formats into the 10,240-byte scratch: out holds at most 10,239 bytes.
// Answers false for no format or a formatting error.
bool FormatScratch(std::string& out, const char* format, va_list args);
