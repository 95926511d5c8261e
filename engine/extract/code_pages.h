// Code pages of Office documents (property sets, workbooks) by the names
// glibc's iconv knows them under.
#pragma once

#include <cstdint>
#include <string>

// 65001 "UTF-8", 1200 "UTF-16LE", the Mac code pages (10000 and 32768 Mac
// Roman "MACINTOSH", 10007 "MAC-CYRILLIC", 10017 "MACUKRAINIAN", 10029
// "MAC-CENTRALEUROPE", 10079 "MAC-IS", and the Far East ones 10001
// "SHIFT_JIS", 10002 "BIG5", 10003 "EUC-KR", 10008 "GB2312"), every other one
// "CP<n>" (which iconv may not know: the caller then converts nothing).
std::string IconvCodePageName(uint16_t codePage);
