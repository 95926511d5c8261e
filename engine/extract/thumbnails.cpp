#include "engine/extract/thumbnails.h"

// Stub until thumbnails land: the page keeps the image it has.
void FindThumbnail(char* /*imageUrl*/, FileType /*type*/, const char* /*displayName*/,
                   const char* /*extension*/) {}
