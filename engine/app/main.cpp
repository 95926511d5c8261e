// VeskEngine64: the indexing engine. Start-up, then the control loop, which
// ends the process itself.
#include <curl/curl.h>

#include "engine/app/engine_control.h"

int main(int argc, char** argv) {
  // Before any thread exists: libcurl's global set-up is not thread-safe.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  StartEngine(argc, argv);
  RunControlLoop();
}
