// The parts of an HTTP answer the spider's session reads itself, handed to
// its libcurl callbacks as libcurl hands them over: packed input
// (fuzz_support.h) of records 0 a block of header lines (each line, with its
// line end, one call of the header callback), 1 a chunk of the body (one
// call of the body writer) and 2 the capacity of the armed buffer (up to four
// bytes, little-endian; 4,096 when absent). A callback that takes less than
// it was given ends the transfer, as libcurl ends it. The download thread's
// reading follows: the body's length, the typing of the answer by its
// headers, its date and redirect target. The body must stay within the
// buffer and NUL-terminated.
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/engine_config.h"
#include "engine/crawl/download_typing.h"
#include "engine/crawl/http_session.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint64_t kMaxCapacity = 1 << 20;

// Feeds each line of block to the header callback; false when one was refused.
bool FeedHeaderLines(HttpSession& session, std::string_view block) {
  while (!block.empty()) {
    const size_t end = block.find('\n');
    const size_t take = end == std::string_view::npos ? block.size() : end + 1;
    std::string line(block.substr(0, take));  // a copy of its own: the callback may read no further
    if (HttpSession::HeaderCallback(line.data(), 1, line.size(), &session) != line.size()) return false;
    block.remove_prefix(take);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    fuzz::SilenceStdout();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ClearEngineConfig();
    SetDefaultSettings();
    g_config.SCAN_UNKNOWNEXTENSIONS = 1;
    return true;
  }();
  (void)configured;
  const auto records = fuzz::Unpack(data, size, 3);
  uint64_t capacity = 4096;
  for (const fuzz::Record& record : records) {
    if (record.name != 2) continue;
    capacity = 0;
    for (size_t i = 0; i < record.bytes.size() && i < 4; ++i) {
      capacity |= static_cast<uint64_t>(static_cast<unsigned char>(record.bytes[i])) << (8 * i);
    }
    capacity = capacity % kMaxCapacity + 1;
  }

  HttpSession session;
  if (!session.Init(0, nullptr)) return 0;
  std::string buffer(capacity + 1, 'X');
  buffer[0] = '\0';  // as the download thread arms a slot
  session.ArmBuffer(true, buffer.data(), capacity);
  for (const fuzz::Record& record : records) {
    if (record.name == 0 && !FeedHeaderLines(session, record.bytes)) break;
    if (record.name == 1) {
      std::string chunk(record.bytes);
      if (HttpSession::BufferWriter(chunk.data(), 1, chunk.size(), &session) != chunk.size()) break;
    }
  }

  uint64_t received = capacity;
  session.FetchIntoBuffer(buffer.data(), &received);
  if (received > capacity || buffer[received] != '\0') std::abort();
  int64_t length = 0;
  session.GetContentLength(&length);
  SessionHeaders headers(session);
  ClassifyDownload(headers, "http://site.test/get");
  int64_t fileTime = 0;
  session.GetFileTime(&fileTime);
  char target[HttpSession::kMaxURL + 1];
  session.GetRedirectURL(target, sizeof target);
  return 0;
}
