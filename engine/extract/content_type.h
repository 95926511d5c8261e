// Content type detection: the FileType of a file whose extension says
// nothing, by its first bytes (libmagic over the engine's vesk.mg).
#pragma once

#include "engine/core/file_types.h"

// The type of the file at path by its content; Undetermined (38) when it
// cannot be told, Unknown (2) with SkipReason 11 when the file cannot be
// opened. displayName (may be null) names the file in messages.
FileType DetectFileType(const char* path, const char* displayName);
