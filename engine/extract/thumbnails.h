// The picture shown with a result: the image URL of the file's extension
// record, or a thumbnail named after the file by the record's rule.
//
// Thumbnail file name: the record's prefix, the last name of the display
// name up to the first occurrence of its extension (ignoring case), the
// suffix, then the thumbnail extension (".jpg" when none). The thumbnail
// folder is "./" when empty: relative to the document's folder, from the
// site root when it begins with '/', or a URL of its own.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/file_types.h"

// Registered by the spider run while its main HTTP session exists: whether
// a URL answers. Null outside a spider run; thumbnails are then not checked
// in spider mode.
extern bool (*g_thumbnailUrlExists)(const char* url);

// Fills or clears imageUrl (kPageImageUrlSize bytes) for the file. With
// SCAN_CHECKTHUMBS a thumbnail that does not exist is logged ("Thumbnail not
// found: %s") and cleared; offline, a thumbnail folder that is a URL is kept
// unchecked.
void FindThumbnail(char* imageUrl, FileType type, const char* displayName, const char* extension);

// The thumbnail's URL for the document displayName (a local path under
// STARTDIR or a URL), normalised, at most 2,083 characters.
std::string BuildThumbnailURL(const char* displayName, const char* folder, const char* prefix, const char* suffix,
                              const char* thumbExtension);

// The thumbnail's local path into path; false when the folder is a URL.
bool BuildThumbnailPath(const char* displayName, std::string* path, const char* folder, const char* prefix,
                        const char* suffix, const char* thumbExtension);
