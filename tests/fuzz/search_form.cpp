// The search program's form-data layer and request parameters over a GET
// query string or a POST body, as a web server hands them over.
#include <cstdio>
#include <string>

#include "search/cgi_form.h"
#include "search/request_params.h"
#include "search/vesk_search.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  CgiRequest request;
  FILE* body = nullptr;
  if ((mode & 1) == 0) {
    request.method = "GET";
    // The environment cannot carry a NUL: the server's string ends there.
    request.query_string = text.c_str();
  } else {
    request.method = "POST";
    request.content_type = (mode & 2) != 0 ? "application/x-www-form-urlencoded; charset=UTF-8"
                                           : "application/x-www-form-urlencoded";
    // Sometimes a length that disagrees with the body, as a broken client sends.
    request.content_length = std::to_string((mode & 4) != 0 ? text.size() + (mode >> 3) : text.size());
    body = text.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    request.body = body;
  }

  std::unique_ptr<CGI> handle = cgiOpenRequest(request);
  if (handle) {
    veskSearch settings;
    settings.NumCats = mode % 5;
    settings.CatNames.resize(static_cast<size_t>(settings.NumCats));
    veskSearchSetup setup;
    ReadRequestParams(handle.get(), settings, setup);
    cgiClose(handle);
  }
  if (body != nullptr) std::fclose(body);
  return 0;
}
