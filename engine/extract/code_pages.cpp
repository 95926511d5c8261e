/*
 * Maps a code page number to an iconv name: fixed names for the special cases, and a name built
 * from the number for the rest.
 */
#include "engine/extract/code_pages.h"

std::string IconvCodePageName(uint16_t codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";  // glibc has no "CP1200"
    case 10000:
    case 32768: return "MACINTOSH";
    case 10001: return "SHIFT_JIS";
    case 10002: return "BIG5";
    case 10003: return "EUC-KR";
    case 10007: return "MAC-CYRILLIC";
    case 10008: return "GB2312";
    case 10017: return "MACUKRAINIAN";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    // For example, 1252 gives "CP1252".
    default: return "CP" + std::to_string(codePage);
  }
}
