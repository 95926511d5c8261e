/*
 * Turns a language file into string settings, writing each accepted entry to the output as soon as
 * it is read. WriteLanguageStrings finds the path, picks the encoding from the first bytes and
 * feeds pieces of lines to HandleLine, which checks the name against the message table and cuts
 * the text. The answer is 0 when the file cannot be used, but entries written before a read error
 * stay in the output. A file with too few entries is reported and still counts as read.
 */
#include "engine/index/language_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/logger.h"
#include "engine/index/settings_writer.h"
#include "layout/message_names.h"

namespace {

constexpr size_t kLinePiece = 600;
constexpr size_t kMaxTextBytes = 499;

// The longest prefix of at most max bytes that ends on a UTF-8 character.
std::string_view CutText(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte left out. If it continues a character, the cut moves back to that
  // character's lead byte: a 500-byte text ending in a two-byte character is cut to 498 bytes, not
  // 499.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Applies the line rules to one piece; answers whether it was an accepted
// entry (and wrote it).
bool HandleLine(FILE* out, const char* line) {
  const size_t length = std::strlen(line);
  if (length < 2 || line[0] == '#') return false;
  const char* at = std::strstr(line, "STR_");
  if (at == nullptr) return false;
  std::string_view rest(at);
  const size_t end = rest.find_first_of("=\r\n");
  // Nothing is trimmed, so a space before the '=' becomes part of the name and the lookup fails.
  const std::string name(rest.substr(0, end));
  if (vesk::FindMessageName(name) < 0) {
    LogFormat(kLogWarning, "Invalid text entry \"%s\" in language file (%s)", name.c_str(), g_config.VLANGFILE);
    return false;
  }
  // A valid name without '=' is accepted too and gets an empty text.
  std::string text;
  if (end != std::string_view::npos && rest[end] == '=') {
    std::string_view value = rest.substr(end + 1);
    value = value.substr(0, value.find_first_of("\r\n"));
    text = std::string(CutText(value, kMaxTextBytes));
  }
  WriteSettingsString(out, name.c_str(), text.c_str());
  return true;
}

}  // namespace

std::string LanguageFilePath() {
  if (std::strchr(g_config.VLANGFILE, '/') != nullptr) return g_config.VLANGFILE;
  char path[kProcessFolderLen + kCfgPathLen + 16];
  std::snprintf(path, sizeof path, "%s%clang%c%s", g_ProgramFolder, '/', '/', g_config.VLANGFILE);
  return path;
}

int WriteLanguageStrings(FILE* out) {
  const std::string path = LanguageFilePath();
  std::vector<char> pathBuffer(path.begin(), path.end());
  pathBuffer.push_back('\0');
  FILE* in = OpenFileRetry(pathBuffer.data(), "rb");
  if (in == nullptr) {
    LogFormat(kLogError, "Could not open language file: %s", g_config.VLANGFILE);
    return 0;
  }
  unsigned char mark[3] = {};
  const size_t got = std::fread(mark, 1, sizeof mark, in);
  if (got == 0) {
    LogFormat(kLogError, "Could not parse language file: %s", g_config.VLANGFILE);
    std::fclose(in);
    return 0;
  }
  const bool utf16 = got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE;
  const bool utf8Mark = got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF;
  if (utf16 && !OpenUtf16Converter()) {
    LogFormat(kLogError, "Could not initialize UTF-16 conversion (error number: %d)", errno);
    std::fclose(in);
    return 0;
  }
  // The probe has read up to three bytes, so reading restarts just after the mark, or at 0 without
  // one.
  std::fseek(in, utf8Mark ? 3 : (utf16 ? 2 : 0), SEEK_SET);

  int accepted = 0;
  char line[kLinePiece + 1];
  while (ReadTextLine(line, kLinePiece, in, utf16) != nullptr) {
    if (HandleLine(out, line)) ++accepted;
  }
  // The error state has to be taken before fclose ends the stream.
  const bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (utf16) CloseUtf16Converter();
  if (readError) {
    LogFormat(kLogError, "Failed to read from language file: %s", g_config.VLANGFILE);
    return 0;
  }
  // Accepted entries are counted, not distinct names.
  if (accepted < vesk::kMessageCount) {
    LogFormat(kLogError, "Missing text in VLANG file selected (%s)", g_config.VLANGFILE);
    char text[kCfgPathLen + 512];
    std::snprintf(text, sizeof text,
                  "Missing text entries in VLANG file selected (%s)\nCheck that the file contains all valid entries "
                  "and is encoded in Unicode (UTF-16).\nContiuning with the current search files will result in "
                  "some missing text on the search page.\nPlease correct the VLANG file used.",
                  g_config.VLANGFILE);
    ShowMessageBox(0, text, "Missing text in VLANG file", 48);
  }
  return 1;
}
