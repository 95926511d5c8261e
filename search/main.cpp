// The search program: one CGI request per process, answered from the folder
// of the index files.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "search/vesk_search.h"
#include "search/xml_output.h"

namespace {

// The request is answered in memory first: a HEAD request sends only the
// header block, and a feed is cleared of what XML forbids (stored page
// fields and request values may hold any bytes) so that it always parses.
// The answer goes out at the end or at an early exit, whichever comes first.
struct CapturedAnswer {
  char* text = nullptr;
  size_t size = 0;
  FILE* memory = nullptr;
  FILE* real = nullptr;
  bool head_only = false;
};
CapturedAnswer g_answer;

void SendCapturedAnswer() {
  CapturedAnswer& a = g_answer;
  if (a.memory == nullptr) return;
  std::fflush(stdout);
  stdout = a.real;
  std::fclose(a.memory);
  a.memory = nullptr;
  const std::string_view answer(a.text != nullptr ? a.text : "", a.size);
  const size_t end = answer.find("\n\n");
  const std::string_view head = answer.substr(0, end == std::string_view::npos ? answer.size() : end + 2);
  std::fwrite(head.data(), 1, head.size(), stdout);
  if (!a.head_only) {
    const std::string_view body = answer.substr(head.size());
    if (head.find("text/xml") != std::string_view::npos) {
      const bool utf8 = strcasecmp(vs.Charset.c_str(), "utf-8") == 0 || strcasecmp(vs.Charset.c_str(), "utf8") == 0;
      const std::string safe = XmlSafeText(body, utf8);
      std::fwrite(safe.data(), 1, safe.size(), stdout);
    } else {
      std::fwrite(body.data(), 1, body.size(), stdout);
    }
  }
  std::fflush(stdout);
  std::free(a.text);
  a.text = nullptr;
}

int RunCapturedRequest(bool head_only) {
  g_answer.head_only = head_only;
  g_answer.memory = open_memstream(&g_answer.text, &g_answer.size);
  if (g_answer.memory == nullptr) return RunSearchRequest();
  g_answer.real = stdout;
  stdout = g_answer.memory;
  std::atexit(SendCapturedAnswer);
  const int status = RunSearchRequest();
  SendCapturedAnswer();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  FindDataFolder(argc, argv, std::getenv("QUERY_STRING"), vsSetup);
  const char* method = std::getenv("REQUEST_METHOD");
  const bool head = method != nullptr && std::strcmp(method, "HEAD") == 0;
  if (head) setenv("REQUEST_METHOD", "GET", 1);
  return RunCapturedRequest(head);
}
