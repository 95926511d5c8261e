/*
 * Reads page-data lines and page-info records back and reports a damaged record instead of reading
 * past it. ReadWholeLine yields a line from which PageDataUrl can take the address. ReadPageRecord
 * moves the stream from one record to the next, so it must be called at a record boundary.
 */
#include "engine/index/page_file_reader.h"

#include "engine/core/entities.h"

bool ReadWholeLine(FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  // A last line without a line feed still counts; an empty line has already answered true above.
  return !line.empty();
}

std::string PageDataUrl(const std::string& line, size_t minExtra) {
  const size_t firstBar = line.find('|');
  std::string url = line.substr(0, firstBar);
  if (firstBar != std::string::npos) {
    // The fifth field: after the fourth separator, up to a fifth one.
    size_t at = firstBar;
    for (int i = 0; i < 3 && at != std::string::npos; ++i) at = line.find('|', at + 1);
    if (at != std::string::npos) {
      const size_t end = line.find('|', at + 1);
      std::string extra = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      // A minExtra of at least 1 keeps an empty fifth field from replacing the first one.
      if (extra.size() >= minExtra) url = std::move(extra);
    }
  }
  if (url.find('&') != std::string::npos) {
    std::vector<char> buffer(url.begin(), url.end());
    buffer.push_back('\0');
    DecodeEntitiesShrink(buffer.data());
    url = buffer.data();
  }
  return url;
}

PageRecordRead ReadPageRecord(FILE* file, bool big, int64_t fileSize, PageInfoHead* head,
                              std::vector<uint8_t>* headBytes, std::vector<uint8_t>* rest) {
  const size_t headSize = PageInfoHeadSize(big);
  uint8_t bytes[kPageInfoBigHeadSize];
  const size_t got = std::fread(bytes, 1, headSize, file);
  if (got == 0) return PageRecordRead::kEnd;
  if (got < headSize || !DecodePageInfoHead(bytes, bytes + headSize, big, head)) return PageRecordRead::kBad;
  if (headBytes != nullptr) headBytes->assign(bytes, bytes + headSize);
  if (head->length < headSize) return PageRecordRead::kBad;
  const int64_t here = ftello(file);
  const int64_t restSize = static_cast<int64_t>(head->length - headSize);
  // Checked before the resize, so a damaged length cannot ask for a huge buffer, and before the
  // seek, which could succeed past the end. A 19-byte head with length 30 needs 11 more bytes.
  if (here < 0 || fileSize - here < restSize) return PageRecordRead::kBad;
  if (rest != nullptr) {
    rest->resize(static_cast<size_t>(restSize));
    if (restSize > 0 && std::fread(rest->data(), 1, rest->size(), file) != rest->size()) return PageRecordRead::kBad;
  } else if (restSize > 0 && fseeko(file, restSize, SEEK_CUR) != 0) {
    return PageRecordRead::kBad;
  }
  return PageRecordRead::kOk;
}
