/*
 * Formats the program's output into growing memory sections or straight to stdout. The section and
 * result printf methods go through OutputText::AppendV(), which formats with FormatScratch() and
 * lets Append() make room; veskprintf() shares the formatting step but writes at once.
 * InitBuffers() gives the buffers their starting capacity, and ShowDefaultForm() prints the form's
 * sections in a fixed order. Two helpers add a parameter to a link.
 */
#include "search/output_sections.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "search/vesk_search.h"

bool FormatScratch(std::string& out, const char* format, va_list args) {
  if (format == nullptr) return false;
  char scratch[vesk::kFormatScratchSize];
  int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  if (n < 0) return false;
  // vsnprintf returns the length the full text needs, so longer text is cut, not refused: with a
  // scratch of 100 bytes, a text of 150 keeps 99.
  size_t kept = static_cast<size_t>(n) < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch - 1;
  out.assign(scratch, kept);
  return true;
}

bool OutputText::Init(int capacity) {
  try {
    text_.clear();
    text_.reserve(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    // With capacity 0 the next append asks Reserve() for memory again.
    capacity_ = 0;
    return false;
  }
  capacity_ = capacity;
  return true;
}

void OutputText::Release() {
  // Swapping with an empty string gives the memory back, which clear() need not do.
  std::string().swap(text_);
  capacity_ = 0;
}

bool OutputText::Reserve(size_t length) {
  // The strict comparison keeps one byte spare. At capacity 100 a length of 99 fits, 100 grows it
  // to 150, and 200 grows it to 201.
  if (length < static_cast<size_t>(capacity_)) return true;
  // One and a half times, as a single-precision product cut to an integer.
  size_t grown = static_cast<size_t>(static_cast<float>(capacity_) * 1.5f);
  if (grown < length + 1) grown = length + 1;
  // capacity_ is an int, so a larger size could not be stored.
  if (grown > static_cast<size_t>(INT32_MAX)) return false;
  try {
    text_.reserve(grown);
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = static_cast<int>(grown);
  return true;
}

int OutputText::Append(const char* bytes, size_t n) {
  // Room is made for the whole new length first, so a failure returns -1 with the text unchanged.
  if (!Reserve(text_.size() + n)) return -1;
  text_.append(bytes, n);
  return static_cast<int>(n);
}

int OutputText::AppendV(const char* format, va_list args) {
  std::string piece;
  if (!FormatScratch(piece, format, args)) return -1;
  return Append(piece.data(), piece.size());
}

int veskSearch::InitBuffers() {
  for (OutputText& section : Sections) {
    // Here 1 means failure and 0 success, the reverse of FilterPages().
    if (!section.Init(vesk::kSectionStartCapacity)) return 1;
  }
  if (!Results.Init(static_cast<int>(ResultsPerPage) * vesk::kResultBytesPerResult)) return 1;
  return 0;
}

void veskSearch::OutputBufferClear(int index) {
  if (index >= 0 && index < vesk::kSectionCount) Sections[index].Clear();
}

int veskSearch::OutputBufferPrintf(int index, const char* format, ...) {
  if (index < 0 || index >= vesk::kSectionCount) return -1;
  va_list args;
  va_start(args, format);
  int n = Sections[index].AppendV(format, args);
  va_end(args);
  return n;
}

int veskSearch::ResultsBufferPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = Results.AppendV(format, args);
  va_end(args);
  return n;
}

int veskSearch::PrintStr(const char* text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  return static_cast<int>(std::fwrite(text, 1, n, stdout));
}

int veskSearch::veskprintf(const char* format, ...) {
  std::string piece;
  va_list args;
  va_start(args, format);
  bool ok = FormatScratch(piece, format, args);
  va_end(args);
  if (!ok) return -1;
  return static_cast<int>(std::fwrite(piece.data(), 1, piece.size(), stdout));
}

void veskSearch::PrintNumResults(int count, const char* text) {
  // The formats below pass text to %s, which must not get a null pointer.
  if (text == nullptr) text = "";
  if (count == 0) {
    OutputBufferPrintf(vesk::SUMMARY, "%s %s ", Str(vesk::STR_NO_RESULTS).c_str(), text);
  } else if (count == 1) {
    OutputBufferPrintf(vesk::SUMMARY, "%d %s %s ", 1, Str(vesk::STR_RESULT).c_str(), text);
  } else {
    if (MoreThanLimit) OutputBufferPrintf(vesk::SUMMARY, "%s ", Str(vesk::STR_MORETHAN).c_str());
    OutputBufferPrintf(vesk::SUMMARY, "%d %s %s ", count, Str(vesk::STR_RESULTS).c_str(), text);
  }
}

void veskSearch::ShowDefaultForm() {
  static constexpr vesk::OutputSection kFormOrder[] = {
      vesk::JAVASCRIPTS,  vesk::FORMSTART,  vesk::SEARCHBOX,         vesk::SEARCHBUTTON, vesk::RESULTSPERPAGE,
      vesk::MATCHOPTIONS, vesk::CATEGORIES, vesk::CUSTOMMETAOPTIONS, vesk::DATERANGE,    vesk::FORMEND};
  for (vesk::OutputSection s : kFormOrder) PrintStr(Sections[s].c_str());
}

void veskSearch::AddParamToURL(std::string& out, const std::string& url, const char* param, const char* value) {
  // The escaped ampersand suits a link written into a page. param must bring its own equals sign:
  // "/s?a=1" with "p=" and "2" ends in p=2.
  const char* separator = url.find('?') != std::string::npos ? "&amp;" : "?";
  out = url + separator + param + value;
}

void veskSearch::RecLinkAddParamToURL(std::string& out, std::string& url, const char* param, const char* value) {
  const char* separator = url.find('?') != std::string::npos ? "&amp;" : "?";
  size_t hash = url.find('#');
  if (hash == std::string::npos) {
    out = url + separator + param + value;
    return;
  }
  // The fragment is copied before the cut and put back behind the parameter: "/p#x" with "q=" and
  // "a" gives "/p?q=a#x" and leaves url as "/p".
  std::string fragment = url.substr(hash + 1);
  url.resize(hash);  // the link is cut at its fragment, as callers expect
  out = url + separator + param + value + "#" + fragment;
}
