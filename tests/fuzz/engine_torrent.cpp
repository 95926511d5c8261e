// The torrent reader, as the dispatcher calls it: the file (the input,
// written to the private folder) into a buffer of MAXFILESIZE_LIMIT bytes,
// whose text is then taken up to its terminator within that capacity.
#include <cstring>
#include <string>
#include <vector>

#include "engine/extract/torrent_info.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kCapacity = 65536;  // the engine's smallest size limit in tests

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::PrivateFolder() + "/file.torrent";
  static std::vector<char> page(kCapacity);
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  page[0] = '\0';
  ReadTorrentInfo(path.c_str(), page.data(), page.size());
  // The dispatcher copies the page out by its length within the capacity.
  volatile size_t length = strnlen(page.data(), page.size());
  (void)length;
  return 0;
}
