// The robots exclusion table (its reader is engine/crawl/robots_rules.h).
//
// g_robotsExclusions holds the URL prefixes that the current start point's
// robots.txt excludes, one per entry, ending at the first empty entry (at
// most kMaxRobotsEntries are filled, so its last entry always ends it). The
// spider fills it for each start point on the run thread; MatchSkipList
// reads it from every thread that admits URLs.
//
// g_startPointLock guards the table together with the current start point's
// base URL (g_currentBaseURL) and URL type (g_startPoint.urlType): readers
// copy what they need under a shared lock, the run thread's start-point move
// and the robots reader write under an exclusive one. It is never held
// across I/O, logging or another lock.
#pragma once

#include <shared_mutex>

inline constexpr int kMaxRobotsEntries = 1000;
inline constexpr int kRobotsEntryLen = 1000;

extern char g_robotsExclusions[kMaxRobotsEntries + 1][kRobotsEntryLen + 1];
extern std::shared_mutex g_startPointLock;
