#include "engine/extract/torrent_info.h"

// Stand-in until the torrent reader lands: every torrent fails as a call
// failure, so it is indexed by name.
int ReadTorrentInfo(const char* /*path*/, char* destination, size_t capacity) {
  if (destination != nullptr && capacity > 0) destination[0] = '\0';
  return 10002;
}
