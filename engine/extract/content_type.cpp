/*
 * Finds the type of a file from its leading bytes: libmagic describes them, and substring rules
 * turn the description into a FileType. DetectFileType ties the steps together: it reads into the
 * shared secondary scan buffer, has the run's detector identify the bytes, maps the description
 * and clears the detector's texts for the next file. The detector exists between
 * CreateContentDetector and DestroyContentDetector. Without it a file is still opened and read,
 * but ends as Undetermined.
 */
#include "engine/extract/content_type.h"

#include <magic.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/run_failure.h"
#include "engine/core/run_statistics.h"
#include "engine/core/text_util.h"
#include "engine/core/current_page.h"

namespace {

std::unique_ptr<MagicWrapper> g_magic;

bool Has(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

MagicWrapper::MagicWrapper(const char* path) {
  handle_ = magic_open(MAGIC_NONE);
  if (handle_ == nullptr) throw RunFailure("Failed to initialize MG module.");
  if (magic_load(handle_, path) != 0) {
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here.
    magic_close(handle_);
    handle_ = nullptr;
    throw RunFailure("Error: Could not open .mg file for unknown file type analysis.");
  }
}

MagicWrapper::~MagicWrapper() {
  if (handle_ != nullptr) magic_close(handle_);
}

int MagicWrapper::Identify(const void* buffer, size_t length) {
  if (handle_ == nullptr) return -1;
  const char* answer = magic_buffer(handle_, buffer, length);
  if (answer == nullptr) {
    const char* why = magic_error(handle_);
    error_ = why != nullptr ? why : "";
    return -1;
  }
  description_ = answer;
  // The whole description is compared: "Zip archive data" still counts as described.
  return description_ == "data" ? 0 : 1;
}

// Cleans the text in place, so the pointer holds only until the next Identify or ClearDescription.
const char* MagicWrapper::GetDescription() {
  for (char& c : description_) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126) c = '?';
  }
  return description_.c_str();
}

MagicWrapper* ContentDetector() { return g_magic.get(); }

void CreateContentDetector() {
  char path[kProcessFolderLen + 16];
  std::snprintf(path, sizeof path, "%s%cvesk.mg", g_ProgramFolder, '/');
  // nothrow covers only the allocation; a RunFailure from the constructor passes through before
  // reset runs, and g_magic keeps what it held.
  g_magic.reset(new (std::nothrow) MagicWrapper(path));
  if (!g_magic) throw RunFailure("Unable to initialize .mg file to scan unknown extensions");
}

void DestroyContentDetector() { g_magic.reset(); }

// The first rule that holds decides, so the order matters: "MPEG ADTS, layer III" after a space
// also contains " MPEG" and would become Media if the Mp3 rule came later.
FileType FileTypeFromDescription(const char* d) {
  if (d == nullptr) return FileType::Undetermined;
  if (Has(d, "MPEG ADTS, layer III")) return FileType::Mp3;
  if (Has(d, "Zip archive")) return FileType::Zip;
  if (Has(d, "GIF image data") || Has(d, "JPEG image data") || Has(d, "TIFF image data") || Has(d, "PNG image"))
    return FileType::Image;
  if (Has(d, "PDF document")) return FileType::Pdf;
  if (Has(d, " AVI") || Has(d, " MPEG") || Has(d, "video:")) return FileType::Media;
  // Case is ignored for this word only, since descriptions have both "Document" and "document";
  // the product names must match exactly.
  if (FindNoCase(d, "document") != nullptr &&
      (Has(d, "Microsoft Word") || Has(d, "Microsoft Office") || Has(d, "OLE 2 Compound")))
    return FileType::Doc;
  if (Has(d, "Microsoft Excel")) return FileType::Xls;
  if (Has(d, "WordPerfect document")) return FileType::Wpd;
  if (Has(d, "Macromedia Flash")) return FileType::Swf;
  if (Has(d, "Rich Text Format data")) return FileType::Rtf;
  if (Has(d, "DjVu")) return FileType::Djvu;
  if (Has(d, "executable") || Has(d, "SQLite")) return FileType::Binary;
  if (Has(d, "bitmap")) return FileType::BinaryNameOnly;
  if (Has(d, " text")) return FileType::Text;
  return FileType::Undetermined;
}

FileType DetectFileType(const char* path, const char* displayName) {
  const char* name = displayName != nullptr ? displayName : path;
  int error = 0;
  FILE* file = path != nullptr ? OpenFileWithRetry(path, FileAccessRead, &error) : nullptr;
  if (file == nullptr) {
    LogOpenFailure(path != nullptr ? path : "", error);
    SetSkipReason(kSkipUnreadable);
    return FileType::Unknown;
  }
  MagicWrapper* magic = g_magic.get();
  // At most the read limit, and never past the secondary buffer, which
  // holds MAXFILESIZE_LIMIT bytes and a terminator.
  const int64_t limit = magic != nullptr && magic->GetReadLimit() > 0 ? magic->GetReadLimit() : kDefaultMagicReadSize;
  int64_t want = std::min({g_fileApi.GetSize(file), limit, g_config.MAXFILESIZE_LIMIT});
  char* buffer = g_secondaryScanBuffer.data.get();
  if (buffer == nullptr || want < 0) want = 0;
  // Two bytes stay free behind the data: with a buffer of 1002 bytes, 1000 is kept and 1001 is cut
  // to 1000.
  if (buffer != nullptr && static_cast<uint64_t>(want) + 2 > g_secondaryScanBuffer.size)
    want = static_cast<int64_t>(g_secondaryScanBuffer.size) - 2;
  const size_t count = ReadIntoScanBuffer(file, g_secondaryScanBuffer, static_cast<size_t>(want));
  g_fileApi.Close(file);

  const int result = magic != nullptr && buffer != nullptr ? magic->Identify(buffer, count) : -1;
  FileType type = FileType::Undetermined;
  // Plain "data" (0) and a failure (-1) both leave the type Undetermined; the error text alone
  // decides which message is logged.
  if (result <= 0) {
    if (magic != nullptr && magic->GetError()[0] != '\0') {
      LogFormat(kLogWarning, "Failed to identify unknown file type %s (%s)", name, magic->GetError());
    } else {
      LogFormat(kLogSkipped, "Could not determine unknown file type %s", name);
    }
  } else {
    type = FileTypeFromDescription(magic->GetDescription());
  }
  if (magic != nullptr) {
    // Identify does not reset the error when it succeeds, so a text left here would turn a later
    // file's plain "data" into a warning.
    magic->ClearError();
    magic->ClearDescription();
  }
  return type;
}
