// Torrent files: the bencoded metadata of a .torrent file as a small HTML
// page (name, comment, total size, creation date).
#pragma once

#include <cstddef>

// Result codes: 0 success, 10002 empty path, 10003 the file cannot be
// opened, 10004 format error. On success destination holds the page,
// zero-terminated within capacity.
int ReadTorrentInfo(const char* path, char* destination, size_t capacity);
