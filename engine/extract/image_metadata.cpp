#include "engine/extract/image_metadata.h"

// Stub until the metadata reader lands: the converter's lines are indexed
// as they are.
bool ParseExifOutput(char* /*text*/, int64_t* /*length*/, const char* /*displayName*/,
                     FileType /*type*/) {
  return true;
}
