// The robots exclusion table: the URL prefixes that the current start
// point's robots.txt excludes, one per entry, ending at the first empty
// entry. The spider fills it for each start point (run thread); the
// admission test of the pipeline reads it.
#pragma once

inline constexpr int kMaxRobotsEntries = 1000;
inline constexpr int kRobotsEntryLen = 1000;

extern char g_robotsExclusions[kMaxRobotsEntries][kRobotsEntryLen + 1];
