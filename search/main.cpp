// The search program: one CGI request per process, answered from the folder
// of the index files.
#include <cstdlib>

#include "search/vesk_search.h"

int main(int argc, char** argv) {
  FindDataFolder(argc, argv, std::getenv("QUERY_STRING"), vsSetup);
  return RunSearchRequest();
}
