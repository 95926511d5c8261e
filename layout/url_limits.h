// The URL length both programs keep to. The engine stores URLs of at most
// kMaxUrlLength bytes (page data, recommended links, settings texts); the
// search program reads them into buffers of kUrlBufferSize and forms its
// own links within the same bound.
#pragma once

#include <cstddef>

inline constexpr size_t kMaxUrlLength = 2083;
inline constexpr size_t kUrlBufferSize = kMaxUrlLength + 1;
