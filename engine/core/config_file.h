// The configuration file (.vcfg): reading versions 4 to 7 into g_config and
// writing the record back in version 7.
//
// Layout as written: the UTF-8 byte-order mark, the version line
// "__7_0" + build text, then "#KEY:value" lines (CR LF) in a fixed group
// order, blocks ("#NAME_START" ... "#NAME_END") and the converter section
// (LF lines). Passwords stand scrambled on the line after their account key.
// Reading never stops at an unknown line; a key given twice takes its last
// value; only block errors and an unreadable file fail a load. A file may
// also be UTF-16LE (FF FE); a first line without a version marker goes to
// the reader of older, sectioned files.
#pragma once

#include <string>
#include <string_view>

// One line at a time, already without its LF and CR bytes.
class ConfigLineSource {
 public:
  virtual ~ConfigLineSource() = default;
  // False at the end of the file.
  virtual bool ReadLine(std::string& line) = 0;
};

// Collects the bytes of a configuration file being written.
class ConfigWriter {
 public:
  // "#KEY:value" and CR LF.
  void Key(std::string_view key, std::string_view value) {
    bytes_.append("#").append(key).append(":").append(value).append("\r\n");
  }
  void Key(std::string_view key, long long value) { Key(key, std::to_string(value)); }
  // A line and CR LF.
  void Line(std::string_view text) { bytes_.append(text).append("\r\n"); }
  // A line and LF alone (converter section).
  void LineLf(std::string_view text) { bytes_.append(text).append("\n"); }
  void Raw(std::string_view bytes) { bytes_.append(bytes); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Lines are read into a buffer of this many bytes; a longer line is split.
inline constexpr int kConfigLineBufferSize = 4366;

// Build text written after the version marker.
inline constexpr const char kConfigVersionLine[] =
    "__7_0"
    "1004 for Linux";

// Path of the configuration loaded at start-up (empty before).
extern std::string g_LoadedConfigPath;

// Loads the file named on the command line; on failure ends the process with
// exit status 3. Then switches the file log on for LOGDEBUGMODE, detects the
// converter programs and logs "Config file loaded: %s".
void LoadConfig(const char* path);

// Reads a version 4-7 file (or hands an older one to LoadLegacyConfigFile).
// Settings read before a failure stay in the record.
bool LoadConfigFile(const char* path);

// Reads the key lines and blocks that follow the version line. version is
// 4..7. Errors are logged with path as the file's name.
bool LoadConfigLines(ConfigLineSource& in, int version, const char* path);

// Reader of files older than version 4 (sectioned layout).
bool LoadLegacyConfigFile(const char* path);

// Builds the bytes of the file for the current record (version 7).
std::string BuildConfigFileBytes();

// Writes the record to path (mode 0600). False, after a message box, when the
// file cannot be created, and on any write or close error.
bool SaveConfigFile(const char* path);

// SaveConfigFile, and logs "Config file saved: %s" on success.
bool SaveConfig(const char* path);
