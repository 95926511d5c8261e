// The run counts that come from the index: the control loop's statistics
// refresh and the index summary at the end of a run. Both read g_runStats
// (engine/core/run_statistics.h), the configured extensions and g_dictionary.
#pragma once

// Copies the dictionary's, the queue's and the extension table's counts in
// and reads the process's peak resident and virtual sizes (whole MB) from
// /proc/self/status.
void RefreshRunStatistics();

// The "INDEX SUMMARY" block, every line type 12.
void LogIndexSummary();
