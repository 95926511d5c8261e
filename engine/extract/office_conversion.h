// The reader branches of the binary document dispatcher: Word, PowerPoint,
// Excel and MP3 files read by the engine's own readers. Each branch opens
// the document, takes its text (and, when PLUGIN_USEMETA asks, its property
// block), converts it to UTF-8 and leaves it zero-terminated in the primary
// scan file buffer. The dispatcher logs the processing line first; the
// branches log their own failure and warning lines. Run thread only.
#pragma once

enum class WordBranchResult {
  Converted,   // text in the primary buffer
  NotWord,     // not readable as a Word document: the dispatcher may retry it
               // as Office 2007; no line was logged
  Failed,      // failed after its own message (extracted text too large)
};

WordBranchResult ConvertWordBranch(const char* path, const char* displayName);
bool ConvertPowerPointBranch(const char* path, const char* displayName);
bool ConvertExcelBranch(const char* path, const char* displayName);
// Called only when MP3 is in PLUGIN_USEMETA or PLUGIN_USETECHNICAL.
bool ConvertMp3Branch(const char* path, const char* displayName);
