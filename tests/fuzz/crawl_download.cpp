// The spider's typing of an accepted answer from its Content-Type and
// Content-Disposition headers and its URL, as a download thread does it.
// Packed input (fuzz_support.h): records 0 Content-Type, 1
// Content-Disposition, 2 URL; a header without a record is absent. Header
// values end at their first zero byte and are copied into the caller's
// buffer as the session copies them; the URL is at most the longest one the
// queue admits.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/url_util.h"
#include "engine/crawl/download_typing.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class InputHeaders : public DownloadHeaders {
 public:
  std::optional<std::string> type;
  std::optional<std::string> disposition;

  bool ContentType(char* buffer, size_t* size) override { return Copy(type, buffer, size); }
  bool ContentDisposition(char* buffer, size_t* size) override { return Copy(disposition, buffer, size); }

 private:
  static bool Copy(const std::optional<std::string>& value, char* buffer, size_t* size) {
    if (!value || *size == 0) return false;
    const size_t n = std::min(value->size(), *size - 1);
    std::memcpy(buffer, value->data(), n);
    buffer[n] = '\0';
    *size = n;
    return true;
  }
};

std::string CString(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    fuzz::SilenceStdout();
    ClearEngineConfig();
    SetDefaultSettings();
    g_config.SCAN_UNKNOWNEXTENSIONS = 1;
    return true;
  }();
  (void)configured;
  InputHeaders headers;
  std::string url = "http://site.test/get";
  for (const fuzz::Record& record : fuzz::Unpack(data, size, 3)) {
    if (record.name == 0) headers.type = CString(record.bytes);
    if (record.name == 1) headers.disposition = CString(record.bytes);
    if (record.name == 2) url = CString(record.bytes).substr(0, kMaxUrlLength);
  }
  ClassifyDownload(headers, url.c_str());
  return 0;
}
