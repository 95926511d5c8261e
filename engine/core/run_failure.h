// A failure that ends a run or a front-end job: its text is what the user
// sees, logged by the run's handler before "Indexing failed" (a text holding
// "memory" also sets the out-of-memory state). A file given up is the skip
// signal instead (skip_signal.h), and a configuration that cannot be read a
// ConfigError (config_values.h). An empty text means the failure has been
// logged already.
#pragma once

#include <stdexcept>

struct RunFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
