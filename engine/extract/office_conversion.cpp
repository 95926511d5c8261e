#include "engine/extract/office_conversion.h"

#include "engine/core/logger.h"

// Stand-ins until the readers land: no document opens, so each file takes
// the pipeline's name-only branch.
WordBranchResult ConvertWordBranch(const char* /*path*/, const char* /*displayName*/) {
  return WordBranchResult::NotWord;
}

bool ConvertPowerPointBranch(const char* /*path*/, const char* displayName) {
  LogFormat(8, "[PPT plugin error] Failed to scan %s (Unrecognized format)", displayName);
  return false;
}

bool ConvertExcelBranch(const char* /*path*/, const char* displayName) {
  LogFormat(8, "[XLS error] Failed to scan %s (%s)", displayName, "Unrecognized format");
  return false;
}

bool ConvertMp3Branch(const char* /*path*/, const char* displayName) {
  LogFormat(8, "[MP3 plugin error] %s (%s)", "Unrecognized file type", displayName);
  return false;
}
