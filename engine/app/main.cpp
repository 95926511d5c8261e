// VeskEngine64: the indexing engine. Start-up, then the control loop, which
// ends the process itself.
#include "engine/app/engine_control.h"

int main(int argc, char** argv) {
  StartEngine(argc, argv);
  RunControlLoop();
}
