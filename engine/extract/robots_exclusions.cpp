/*
 * Defines the exclusion table, zeroed at start-up and so empty, and its lock.
 */
#include "engine/extract/robots_exclusions.h"

char g_robotsExclusions[kMaxRobotsEntries + 1][kRobotsEntryLen + 1];
std::shared_mutex g_startPointLock;
