// The search program: one CGI request per process, answered from the folder
// of the index files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "search/vesk_search.h"

namespace {

// A HEAD request is answered as GET would be, headers only: the answer is
// made in memory and only its header block is sent.
int RunHeadRequest() {
  setenv("REQUEST_METHOD", "GET", 1);
  char* text = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&text, &size);
  if (memory == nullptr) return RunSearchRequest();
  FILE* real = stdout;
  stdout = memory;
  const int status = RunSearchRequest();
  std::fflush(stdout);
  stdout = real;
  std::fclose(memory);
  const std::string_view answer(text != nullptr ? text : "", size);
  const size_t end = answer.find("\n\n");
  const std::string_view head = answer.substr(0, end == std::string_view::npos ? answer.size() : end + 2);
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fflush(stdout);
  std::free(text);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  FindDataFolder(argc, argv, std::getenv("QUERY_STRING"), vsSetup);
  const char* method = std::getenv("REQUEST_METHOD");
  if (method != nullptr && std::strcmp(method, "HEAD") == 0) return RunHeadRequest();
  return RunSearchRequest();
}
