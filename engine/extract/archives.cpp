#include "engine/extract/archives.h"

#include <cstdio>

#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/extract/converter_programs.h"

namespace {
constexpr int kZipLevels = 16;
}  // namespace

bool MakeZipTempName(char* destination, size_t capacity, const char* suffix, int* level) {
  if (destination == nullptr || capacity == 0) return false;
  for (int n = 0; n < kZipLevels; ++n) {
    snprintf(destination, capacity, "%s%cvesk_zip%d%s", g_config.OUTDIR, '/', n, suffix != nullptr ? suffix : "");
    if (!g_fileApi.Exists(destination)) {
      if (level != nullptr) *level = n;
      return true;
    }
  }
  return false;
}

// Stubs until the archive handlers land: no member is unpacked, and the
// archive is reported as not processed without a reason.
bool ProcessZipFile(const char* /*archiveName*/, const char* /*zipPath*/, const char* /*memberFile*/,
                    FileType /*containerType*/) {
  PluginErrorText[0] = '\0';
  return false;
}

bool ProcessGzFile(const char* /*gzPath*/, const char* /*archiveName*/, const char* /*memberFile*/,
                   FileType /*containerType*/, const char* /*extensionName*/) {
  PluginErrorText[0] = '\0';
  return false;
}

bool ProcessTarGzFile(const char* /*archivePath*/, const char* /*archiveName*/, const char* /*memberFile*/,
                      FileType /*containerType*/) {
  PluginErrorText[0] = '\0';
  return false;
}
