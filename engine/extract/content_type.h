// Content type detection: the FileType of a file whose extension says
// nothing, by its first bytes. libmagic over the engine's own magic source
// vesk.mg (in the program folder) describes the bytes; an ordered list of
// substring rules maps the description to a type.
//
// One MagicWrapper exists per run while SCAN_UNKNOWNEXTENSIONS is on: run
// set-up creates it through the engine hooks (engine_hooks.h) and teardown
// destroys it. Run thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/file_types.h"

struct magic_set;

class MagicWrapper {
 public:
  // Opens a libmagic handle (no flags) and loads the database at path.
  // Throws "Failed to initialize MG module." or "Error: Could not open .mg
  // file for unknown file type analysis.".
  explicit MagicWrapper(const char* path);
  virtual ~MagicWrapper();
  MagicWrapper(const MagicWrapper&) = delete;
  MagicWrapper& operator=(const MagicWrapper&) = delete;

  // -1 when the tests failed (the error text is then set), 0 when the bytes
  // are plain "data", positive when they were described.
  int Identify(const void* buffer, size_t length);
  // The description with every byte outside 32..126 replaced by '?'.
  const char* GetDescription();
  const char* GetError() const { return error_.c_str(); }
  // The largest offset a test of the database reads; 0 when not known (the
  // library does not tell it).
  int64_t GetReadLimit() const { return readLimit_; }
  void ClearError() { error_.clear(); }
  void ClearDescription() { description_.clear(); }

 private:
  magic_set* handle_ = nullptr;
  std::string description_;
  std::string error_;
  int64_t readLimit_ = 0;
};

// The bytes read when the read limit is 0.
inline constexpr int64_t kDefaultMagicReadSize = 262144;

// The run's detector, or null.
MagicWrapper* ContentDetector();
// Run set-up: the detector over the program folder's vesk.mg (the wrapper's
// texts are thrown, or "Unable to initialize .mg file to scan unknown
// extensions"). Teardown: DestroyContentDetector.
void CreateContentDetector();
void DestroyContentDetector();

// The type a description stands for; Undetermined (38) when no rule holds.
FileType FileTypeFromDescription(const char* description);

// The type of the file at path by its content; Undetermined (38) when it
// cannot be told, Unknown (2) with SkipReason 11 when the file cannot be
// opened. displayName (may be null) names the file in messages. Reads at
// most the file size, the read limit and MAXFILESIZE_LIMIT into the
// secondary scan buffer.
FileType DetectFileType(const char* path, const char* displayName);
