#include "search/page_data_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "search/vesk_search.h"

namespace {

constexpr size_t kLineBufferSize = kPageDataLineReadMax + 2;
constexpr size_t kFirstPageDataRead = 512;
static_assert(kFirstPageDataRead <= kPageDataLineReadMax);

// Copies a field into an optional buffer of `size` bytes (terminator
// included), cut to fit.
void PutField(std::string* out, size_t size, const char* begin, const char* end) {
  if (out == nullptr || size == 0) return;
  size_t n = static_cast<size_t>(end - begin);
  if (n > size - 1) n = size - 1;
  out->assign(begin, n);
}

}  // namespace

FILE* veskSearch::myfopen(const char* path, const char* mode) {
  int fd = open(path, O_RDONLY | O_LARGEFILE);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}

int veskSearch::myfseek(FILE* stream, int64_t offset) {
  int result = stream == nullptr ? -1 : fseeko(stream, static_cast<off_t>(offset), SEEK_SET);
  if (result == 0) return 0;
  if (OutputMode == 1) PrintStr("<vesk:error>");
  if (offset > kLargeFileSeekLimit) {
    PrintStr(
        "Error seeking in file. This CGI build does not support files larger than 2GB in size. Please contact "
        "Tanvrel for help.");
  } else {
    PrintStr(
        "Error seeking in file. This may be due to an incompatible CGI build for your operating system. Please "
        "contact Tanvrel for help.");
  }
  return result;
}

namespace {

// Reads page `page`'s line (at most kPageDataLineReadMax bytes, its LF
// kept) into `line`, as fgets would after a seek: with one pread, since a
// request reads the lines of scattered pages (a seek and a buffered read of
// a whole block each).
bool ReadPageDataLine(veskSearch& s, int64_t page, char* line) {
  line[0] = '\0';
  PageInfoHead head;
  if (!s.PageDataFile || !s.GetPageInfoHead(page, &head)) return false;
  const int64_t offset = static_cast<int64_t>(head.pageDataOffset);
  if (offset < 0) {
    // The seek fails with its message; the line then comes from wherever the
    // stream stands.
    s.myfseek(s.PageDataFile.get(), offset);
    return std::fgets(line, static_cast<int>(kPageDataLineReadMax + 1), s.PageDataFile.get()) != nullptr;
  }
  // Most lines are short: a first small read, the rest only for a long line.
  const int fd = fileno(s.PageDataFile.get());
  size_t filled = 0;
  const char* lf = nullptr;
  for (size_t want = kFirstPageDataRead; filled < kPageDataLineReadMax && lf == nullptr;
       want = kPageDataLineReadMax - filled) {
    ssize_t got = pread(fd, line + filled, want, static_cast<off_t>(offset) + static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    lf = static_cast<const char*>(std::memchr(line + filled, '\n', static_cast<size_t>(got)));
    filled += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < want) break;  // the file's end
  }
  if (filled == 0) return false;
  const size_t length = lf != nullptr ? static_cast<size_t>(lf - line) + 1 : filled;
  line[length] = '\0';
  return true;
}

}  // namespace

int veskSearch::GetPageData(int64_t page, std::string* url, size_t url_size, std::string* title, size_t title_size,
                            std::string* description, size_t description_size, std::string* image, size_t image_size) {
  std::string* outs[4] = {url, title, description, image};
  const size_t sizes[4] = {url_size, title_size, description_size, image_size};
  for (std::string* out : outs) {
    if (out != nullptr) out->clear();
  }
  char line[kLineBufferSize];
  if (!ReadPageDataLine(*this, page, line)) return 0;
  const char* fields[5];
  fields[0] = line;
  for (int i = 1; i <= 4; ++i) {
    const char* bar = std::strchr(fields[i - 1], '|');
    if (bar == nullptr) return 0;
    fields[i] = bar + 1;
  }
  for (int i = 0; i < 4; ++i) PutField(outs[i], sizes[i], fields[i], fields[i + 1] - 1);
  return 1;
}

int veskSearch::GetUrlFromPageData(int64_t page, std::string* url) {
  if (url == nullptr) return 0;
  url->clear();
  char line[kLineBufferSize];
  if (!ReadPageDataLine(*this, page, line)) return 0;
  const char* bar = std::strchr(line, '|');
  if (bar == nullptr || bar == line) return 0;
  url->assign(line, static_cast<size_t>(bar - line));
  return 1;
}
