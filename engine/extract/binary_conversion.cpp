#include "engine/extract/binary_conversion.h"

#include "engine/core/engine_config.h"
#include "engine/extract/converter_programs.h"

// Stub until the readers and converter runners land: nothing is converted,
// so the pipeline takes each type's failure branch (name only, or skipped).
bool ConvertBinaryFile(const char* /*path*/, const char* /*outputPath*/, const char* /*displayName*/,
                       FileType* /*type*/) {
  PluginErrorText[0] = '\0';
  return false;
}

bool ConverterWritesFile(FileType type) {
  switch (type) {
    case FileType::Doc:
    case FileType::Ppt:
    case FileType::Xls:
    case FileType::Mp3:
    case FileType::Torrent:
      return false;
    default:
      return true;
  }
}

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
