/*
 * Builds one line from a stream byte by byte, keeping its LF.
 */
#include "search/line_reader.h"

bool ReadWholeLine(FILE* stream, std::string& line) {
  line.clear();
  if (stream == nullptr) return false;
  int c;
  while ((c = std::getc(stream)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') return true;
  }
  return !line.empty();
}
