#include "engine/extract/content_type.h"

// Stub until content detection lands: nothing can be told from the bytes,
// so the pipeline falls back on its own text-or-binary test.
FileType DetectFileType(const char* /*path*/, const char* /*displayName*/) {
  return FileType::Undetermined;
}
