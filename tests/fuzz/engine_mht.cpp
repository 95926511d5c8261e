// The MHT reader: a MIME message (the input) searched for its HTML part,
// which is decoded and converted to UTF-8.
#include <string>

#include "engine/extract/mht_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  std::string html;
  if (ExtractMhtHtml(message, &html)) {
    volatile size_t length = html.size();
    (void)length;
  }
  return 0;
}
