// Run set-up and teardown: what a run allocates from the configured limits
// before its first file and frees after its last.
#pragma once

// Prepares the run's index data; throws a message text on failure.
void InitIndexDataTable();
// Frees everything InitIndexDataTable made; never fails.
void CleanupIndexMemory();
