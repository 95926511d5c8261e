// The spider's processing of one downloaded page, inside a spider run with a
// URL queue, as the index thread takes a ready page slot: the first byte
// picks the slot's file type (HTML, text, XML, unknown, a binary for its
// strings or by its name), whether the answer named a charset, the URL's
// type and whether a binary came with a .desc text (the input after its
// first NUL); the rest is the body, NUL-terminated in a slot of its own
// size. The skip signal ends the page; a failure thrown otherwise ends the
// run. The queued links are taken off after each page.
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "engine/core/skip_signal.h"
#include "engine/core/url_list.h"
#include "engine/crawl/page_slots.h"
#include "engine/crawl/spider_page.h"
#include "engine/crawl/spider_test_support.h"
#include "tests/fuzz/fuzz_run.h"

namespace {

constexpr FileType kTypes[] = {FileType::HTML,    FileType::Text,   FileType::Xml,
                               FileType::Unknown, FileType::Binary, FileType::BinaryNameOnly};
constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
constexpr uint32_t kUrlTypes[] = {kUrlIndexAndFollow, kUrlIndexOnly, kUrlFollowOnly};
constexpr const char* kUrls[] = {"http://site.test/dir/page.html", "http://site.test/notes.txt",
                                 "http://site.test/feed.xml",      "http://site.test/get?id=1",
                                 "http://site.test/tool.bin",      "http://site.test/tool.bin"};

fuzz::RenewedRun<SpiderRun> spiderRuns(500, [] {
  g_config.SCAN_ROBOTSTXT = 1;
  g_config.PARSEJSLINKS = 1;
  g_config.USE_CRC = 1;
  g_config.BINEXTRACTSTRINGS = 1;
  g_config.BINUSEDESC = 1;
  g_config.WORDWEIGHT_SHORTURLS = 2;
});

}  // namespace

extern "C" void FuzzTargetCleanup() { spiderRuns.End(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::SilenceStdout();
  SpiderRun& run = spiderRuns.Next();
  const unsigned pick = data[0];
  const size_t type = pick % kTypeCount;
  const size_t length = size - 1 < static_cast<size_t>(g_config.MAXFILESIZE_LIMIT)
                            ? size - 1
                            : static_cast<size_t>(g_config.MAXFILESIZE_LIMIT);

  // A binary may come with its .desc text, which the download thread puts
  // right behind the body (over the body's terminator); a name-only file
  // holds no body, only its announced length.
  std::string_view bodyBytes(reinterpret_cast<const char*>(data) + 1, length);
  std::string_view descBytes;
  const bool desc = kTypes[type] == FileType::Binary && (pick / (kTypeCount * 6)) % 2 == 1;
  if (desc) {
    const size_t nul = bodyBytes.find('\0');
    descBytes = nul == std::string_view::npos ? std::string_view() : bodyBytes.substr(nul + 1);
    bodyBytes = bodyBytes.substr(0, nul);
  }
  if (kTypes[type] == FileType::BinaryNameOnly) bodyBytes = {};
  std::vector<char> body(bodyBytes.size() + descBytes.size() + 1, '\0');
  if (!bodyBytes.empty()) std::memcpy(body.data(), bodyBytes.data(), bodyBytes.size());
  if (!descBytes.empty()) std::memcpy(body.data() + bodyBytes.size(), descBytes.data(), descBytes.size());
  PageSlot slot;
  slot.data = body.data();
  slot.length = kTypes[type] == FileType::BinaryNameOnly ? length : bodyBytes.size();
  if (desc) slot.descText = body.data() + bodyBytes.size();
  slot.SetURL(kUrls[type]);
  slot.fileType = kTypes[type];
  slot.codePage = (pick / kTypeCount) % 2 == 0 ? 0 : 65001;
  slot.urlType = kUrlTypes[(pick / (kTypeCount * 2)) % 3];
  slot.state = kSlotTaken;

  fuzz::FreshPage(kUrls[type]);
  bool runEnded = false;
  try {
    ProcessSpiderPage(&slot);
  } catch (SkipSignal) {
  } catch (const std::exception&) {
    runEnded = true;
  }
  SpiderRun::Drain();
  // Nothing of the page is kept: an input that leaves memory behind makes
  // libFuzzer look for leaks after it.
  run.pipeline().Log().lines.clear();
  if (runEnded) spiderRuns.Renew();
  return 0;
}
