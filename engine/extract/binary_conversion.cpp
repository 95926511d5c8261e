/*
 * Turns one document file into indexable text, choosing the way by file type. ConvertBinaryFile
 * first opens the file to prove it readable and to count its bytes, empties the shared
 * PluginErrorText, removes old output and then calls Dispatch. Dispatch looks for a row in the
 * converter table, whose runner is given the output path, and otherwise switches to a branch for
 * the type. Runners and branches pass their reasons back through PluginErrorText, which also
 * decides the wording of the log line. A Word file that proves not to be one can get a second
 * dispatch as Office 2007.
 */
#include "engine/extract/binary_conversion.h"

#include <cstring>

#include "engine/core/current_page.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/path_util.h"
#include "engine/core/run_statistics.h"
#include "engine/core/skip_signal.h"
#include "engine/extract/converter_programs.h"
#include "engine/extract/file_pipeline.h"
#include "engine/extract/mht_reader.h"
#include "engine/extract/office_conversion.h"
#include "engine/extract/torrent_info.h"

namespace {

using Runner = bool (*)(const char* inputPath, const char* outputPath);

// A type converted by a program into the output file. The two failure
// formats take (error text, display name) and (display name); the warning,
// when the row has one, is logged after a success that left an error text.
struct ConverterRow {
  // FindConverterRow stops at the first match, so a second row for the same type would never be
  // reached.
  FileType type;
  const char* processing;
  // May leave a reason in PluginErrorText whether it returns true or false; RunConverterRow picks
  // the message from that.
  Runner run;
  const char* failedWithText;
  const char* failedWithoutText;
  // Null means that text left behind by a successful run gets no log line.
  const char* warning;
};

// These strings are printf formats held as data, so the number of %s in each must match the calls
// in RunConverterRow: two for failedWithText and warning, one for processing and
// failedWithoutText. Image and Media share one runner and are the two rows with a warning.
const ConverterRow kConverterRows[] = {
    {FileType::Pdf, "Processing PDF file %s", RunPdfPlugin, "[PDF plugin error] %s (%s)",
     "[PDF plugin error] Failed to scan %s", nullptr},
    {FileType::Wpd, "Processing WPD file %s", RunWpdPlugin, "[WPD error] %s (%s)", "[WPD error] Failed to scan %s",
     nullptr},
    {FileType::Swf, "Processing SWF file %s", RunSwfPlugin, "[SWF error] %s (%s)", "[SWF error] Failed to scan %s",
     nullptr},
    {FileType::Image, "Processing image file %s", RunExifPlugin,
     "[Image plugin error] %s (%s). Only filename is indexed.",
     "[Image plugin error] Failed to scan %s. Only filename is indexed.", "[Image plugin warning] %s (%s)"},
    {FileType::Office2007, "Processing Office 2007 file %s", RunOfficePlugin, "[Office 2007 plugin error] %s (%s)",
     "[Office 2007 plugin error] Failed to scan %s", nullptr},
    {FileType::Media, "Processing media file %s", RunExifPlugin,
     "[Media plugin error] %s (%s). Only filename is indexed.",
     "[Media plugin error] Failed to scan %s. Only filename is indexed.", "[Media plugin warning] %s (%s)"},
    {FileType::OpenDocument, "Processing OpenDocument file %s", RunOpenDocumentPlugin,
     "[OpenDocument plugin error] %s (%s)", "[OpenDocument plugin error] Failed to scan %s", nullptr},
    {FileType::Rtf, "Processing RTF file %s", RunRtfPlugin, "[RTF plugin error] %s (%s)",
     "[RTF plugin error] Failed to scan %s", nullptr},
    {FileType::Djvu, "Processing DjVu file %s", RunDjvuPlugin, "[DjVu plugin error] %s (%s)",
     "[DjVu plugin error] Failed to scan %s", nullptr},
    {FileType::Mht, "Processing MHT file %s", ConvertMhtFile, "[MHT plugin error] %s (%s)",
     "[MHT plugin error] Failed to scan %s", nullptr},
};

// Null tells Dispatch that the type has no row and belongs to its switch. The table is static, so
// the returned pointer stays valid.
const ConverterRow* FindConverterRow(FileType type) {
  for (const ConverterRow& row : kConverterRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Success or failure comes from the runner's return value alone; PluginErrorText only selects the
// wording. The exception for the spider's input drops just the processing line, and a failure of
// that file is still logged.
bool RunConverterRow(const ConverterRow& row, const char* path, const char* outputPath, const char* displayName) {
  // The spider's own converter input is not named as an RTF file.
  if (row.type != FileType::Rtf || std::strcmp(FileNameOfPath(path), "vesk_plugin.in") != 0) {
    LogFormat(kLogConverter, row.processing, displayName);
  }
  if (!row.run(path, outputPath)) {
    if (PluginErrorText[0] != '\0') {
      LogFormat(kLogError, row.failedWithText, PluginErrorText, displayName);
    } else {
      LogFormat(kLogError, row.failedWithoutText, displayName);
    }
    return false;
  }
  if (row.warning != nullptr && PluginErrorText[0] != '\0') {
    LogFormat(kLogWarning, row.warning, PluginErrorText, displayName);
  }
  return true;
}

// Cuts the text to the buffer's size. A format without %s may be given a null argument, because
// snprintf ignores surplus arguments.
void SetErrorText(const char* format, const char* argument) {
  std::snprintf(PluginErrorText, sizeof PluginErrorText, format, argument);
}

// The text is read into the secondary buffer and copied to the primary one, where it is expected
// for types that ConverterWritesFile answers with false. The copy is made before the result is
// checked, so after a failure the primary buffer may hold partial text and only the return value
// says not to use it.
bool ConvertTorrent(const char* path, const char* displayName) {
  LogFormat(kLogConverter, "Processing BitTorrent file %s", displayName);
  char* secondary = g_secondaryScanBuffer.data.get();
  char* primary = g_primaryScanBuffer.data.get();
  // A negative limit has to be turned away before the cast below, which would make it an enormous
  // capacity.
  if (secondary == nullptr || primary == nullptr || g_config.MAXFILESIZE_LIMIT <= 0) {
    LogFormat(kLogError, "[Torrent plugin error] Failed to scan %s", displayName);
    return false;
  }
  const size_t capacity = static_cast<size_t>(g_config.MAXFILESIZE_LIMIT);
  // The reader's output has no size known beforehand.
  FitScanBuffer(g_secondaryScanBuffer, capacity + 1);
  FitScanBuffer(g_primaryScanBuffer, capacity + 1);
  // A reader that writes nothing then yields an empty string instead of text from an earlier use
  // of the buffer.
  secondary[0] = '\0';
  const int result = ReadTorrentInfo(path, secondary, capacity);
  // The search stops at capacity, so n never exceeds it. With a limit of 1000 the terminator lands
  // at index 1000 at the latest, which is why one byte more than the limit is asked for.
  const size_t n = strnlen(secondary, capacity);
  std::memcpy(primary, secondary, n);
  primary[n] = '\0';
  // Only results above 10000 are errors and reach the switch; everything up to and including 10000
  // is a success.
  if (result <= 10000) return true;
  switch (result) {
    case kTorrentCannotOpen: SetErrorText("File I/O error (%s)", displayName); break;
    case kTorrentFormatError: SetErrorText("File format error", nullptr); break;
    case kTorrentEmptyPath: SetErrorText("Failed to call torrent plugin (%s)", displayName); break;
    // A code without wording of its own is reported by its number.
    default:
      std::snprintf(PluginErrorText, sizeof PluginErrorText, "Error while converting Torrent file (error code: %d)",
                    result);
      break;
  }
  if (PluginErrorText[0] != '\0') {
    LogFormat(kLogError, "[Torrent plugin error] %s (%s)", PluginErrorText, displayName);
  } else {
    LogFormat(kLogError, "[Torrent plugin error] Failed to scan %s", displayName);
  }
  return false;
}

// A type read only for its metadata is left to its name when both switches
// leave it out; the log says which switches.
bool MetadataSwitchOn(bool meta, bool technical, const char* word, const char* displayName) {
  if (meta || technical) return true;
  LogFormat(kLogWarning, "Metadata of %s not read: neither PLUGIN_USEMETA nor PLUGIN_USETECHNICAL holds %s",
            displayName, word);
  return false;
}

// One dispatch of the type; true when the branch succeeded. *retryAsOffice
// is set when a Word file could not be read as one.
bool Dispatch(FileType type, const char* path, const char* outputPath, const char* displayName, bool* retryAsOffice) {
  const PluginTypeSwitches& meta = g_config.PLUGIN_USEMETA;
  const PluginTypeSwitches& technical = g_config.PLUGIN_USETECHNICAL;
  // The table is asked first, so a type that has a row never reaches the switch below.
  if (const ConverterRow* row = FindConverterRow(type)) {
    // Image is the one table type held back by the metadata switches; Media, which uses the same
    // runner, is not. Asking before RunConverterRow keeps the processing line out of the log when
    // nothing is processed.
    if (type == FileType::Image && !MetadataSwitchOn(meta.IMAGE, technical.IMAGE, "IMAGE", displayName)) {
      return false;
    }
    return RunConverterRow(*row, path, outputPath, displayName);
  }
  switch (type) {
    case FileType::HTML:
    case FileType::Text:
      // These two types are indexed here rather than converted. A failed read leaves by the skip
      // signal, so the caller never sees false for them.
      if (!ReadAndIndexFile(path, displayName, false, type)) ThrowSkipSignal();
      return true;
    case FileType::Doc: {
      LogFormat(kLogConverter, "Processing DOC file %s", displayName);
      const WordBranchResult result = ConvertWordBranch(path, displayName);
      // Only NotWord asks for the second attempt; any other failed result is final.
      if (result == WordBranchResult::NotWord) *retryAsOffice = true;
      return result == WordBranchResult::Converted;
    }
    case FileType::Ppt:
      LogFormat(kLogConverter, "Processing PPT file %s", displayName);
      return ConvertPowerPointBranch(path, displayName);
    case FileType::Xls:
      LogFormat(kLogConverter, "Processing XLS file %s", displayName);
      return ConvertExcelBranch(path, displayName);
    case FileType::Mp3:
      if (!MetadataSwitchOn(meta.MP3, technical.MP3, "MP3", displayName)) return false;
      LogFormat(kLogConverter, "Processing MP3 file %s", displayName);
      return ConvertMp3Branch(path, displayName);
    // Past the switches this branch succeeds without producing text, which is why
    // ConversionLeavesNoText is true for this type alone.
    case FileType::Dwf:
      if (!MetadataSwitchOn(meta.DWF, technical.DWF, "DWF", displayName)) return false;
      LogFormat(kLogConverter, "Processing DWF file %s", displayName);
      if (PluginErrorText[0] != '\0')
        LogFormat(kLogWarning, "[DWF plugin warning] %s (%s)", PluginErrorText, displayName);
      return true;
    case FileType::Torrent: return ConvertTorrent(path, displayName);
    default:
      LogFormat(kLogError, "Error: Could not recognize file type %s (File not indexed)", displayName);
      return false;
  }
}

// Goes by the display name, which need not match the path that is read. A name without an
// extension never qualifies.
bool HasOffice2007Extension(const char* displayName) {
  const std::string extension = GetFileExtension(displayName, 0);
  return !extension.empty() && GetFileTypeFromExtension(extension.c_str()) == FileType::Office2007;
}

}  // namespace

// A null path or type fails at once, with no log line and no skip reason. A null display name
// falls back to the path, and a null output path becomes empty, which turns off the removal of old
// output.
bool ConvertBinaryFile(const char* path, const char* outputPath, const char* displayName, FileType* type) {
  if (path == nullptr || type == nullptr) return false;
  if (displayName == nullptr) displayName = path;
  if (outputPath == nullptr) outputPath = "";

  int error = 0;
  // The handle serves only to test access and get the size. It is closed before Dispatch, which
  // works from the path.
  FILE* file = OpenFileWithRetry(path, FileAccessRead, &error);
  if (file == nullptr) {
    if (IsSharingViolation(error)) {
      LogFormat(kLogError,
                "Error: File has been locked by external application (possible interference from AV software). "
                "Could not open file: %s",
                path);
    } else {
      LogFileError("Failed to read plugin supported binary file: %s (Error: %s)", path, error, kLogError);
    }
    SetSkipReason(kSkipUnreadable);
    return false;
  }
  const int64_t size = g_fileApi.GetSize(file);
  // A negative size must not be added: as an unsigned number it would swell the total enormously.
  if (size >= 0) g_runStats.bytesScanned += static_cast<uint64_t>(size);
  g_fileApi.Close(file);

  SetProgressState(0, kStateConverting);
  PluginErrorText[0] = '\0';
  // Text an earlier file left behind must never be read as this file's.
  if (outputPath[0] != '\0' && std::strcmp(outputPath, path) != 0) RemoveFile(outputPath);

  bool retryAsOffice = false;
  if (Dispatch(*type, path, outputPath, displayName, &retryAsOffice)) return true;
  // Both conditions are needed. A file typed Doc but named report.docx is tried again when it is
  // not Word; the same bytes named report.doc fail here.
  if (!retryAsOffice || !HasOffice2007Extension(displayName)) return false;
  LogFormat(kLogConverter, "Re-trying file as Office 2000 file in case of incorrect file type specified (%s)",
            displayName);
  // *type changes only after this succeeds, so a failed second attempt leaves the caller with the
  // type it passed in.
  if (!Dispatch(FileType::Office2007, path, outputPath, displayName, &retryAsOffice)) return false;
  *type = FileType::Office2007;
  return true;
}

// True does not prove that a file was written: the default also takes in HTML and text, which are
// indexed directly, and DWF, which yields nothing.
bool ConverterWritesFile(FileType type) {
  switch (type) {
    case FileType::Doc:
    case FileType::Ppt:
    case FileType::Xls:
    case FileType::Mp3:
    case FileType::Torrent: return false;
    default: return true;
  }
}

bool ConversionLeavesNoText(FileType type) { return type == FileType::Dwf; }

// Media, OpenDocument, HTML and text fall to the default, so no setting turns side files on for
// them. Binary obeys a setting of its own outside PLUGIN_DESCFILES.
bool IsDescFileEnabled(FileType type) {
  const PluginTypeSwitches& on = g_config.PLUGIN_DESCFILES;
  switch (type) {
    case FileType::Binary: return g_config.BINUSEDESC != 0;
    case FileType::Doc: return on.DOC != 0;
    case FileType::Pdf: return on.PDF != 0;
    case FileType::Ppt: return on.PPT != 0;
    case FileType::Xls: return on.XLS != 0;
    case FileType::Wpd: return on.WPD != 0;
    case FileType::Swf: return on.SWF != 0;
    case FileType::Rtf: return on.RTF != 0;
    case FileType::Djvu: return on.DJVU != 0;
    case FileType::Image: return on.IMAGE != 0;
    case FileType::Mp3: return on.MP3 != 0;
    case FileType::Dwf: return on.DWF != 0;
    case FileType::Office2007: return on.OFFICE != 0;
    case FileType::Torrent: return on.BT != 0;
    case FileType::Mht: return on.MHT != 0;
    case FileType::Zip: return on.ZIP != 0;
    default: return false;
  }
}
