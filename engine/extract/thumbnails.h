// The picture shown with a result: the image URL of the file's extension
// record, or a thumbnail named after the file by the record's rule.
#pragma once

#include "engine/core/file_types.h"

// Fills or clears imageUrl (kPageImageUrlSize bytes) for the file.
void FindThumbnail(char* imageUrl, FileType type, const char* displayName, const char* extension);
