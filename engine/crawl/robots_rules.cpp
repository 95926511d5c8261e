#include "engine/crawl/robots_rules.h"

char g_robotsExclusions[kMaxRobotsEntries][kRobotsEntryLen + 1];
