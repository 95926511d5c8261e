// The robots exclusion table and its reader.
//
// g_robotsExclusions holds the URL prefixes that the current start point's
// robots.txt excludes, one per entry, ending at the first empty entry (at
// most kMaxRobotsEntries - 1 are filled, so the table always ends). The
// spider fills it for each start point on the run thread; MatchSkipList
// reads it from every thread that admits URLs.
//
// g_startPointLock guards the table together with the current start point's
// base URL (g_currentBaseURL) and URL type (g_startPoint.urlType): readers
// copy what they need under a shared lock, the run thread's start-point move
// and the robots reader write under an exclusive one. It is never held
// across I/O, logging or another lock.
#pragma once

#include <cstddef>
#include <shared_mutex>
#include <string>
#include <vector>

class HttpSession;

inline constexpr int kMaxRobotsEntries = 1000;
inline constexpr int kRobotsEntryLen = 1000;

extern char g_robotsExclusions[kMaxRobotsEntries + 1][kRobotsEntryLen + 1];
extern std::shared_mutex g_startPointLock;

// The site root of a start URL: up to and including the first '/' after its
// "://". Empty when there is none.
std::string RobotsSiteRoot(const char* startUrl);

// Reads a robots.txt body (length bytes, not necessarily terminated) into
// absolute prefixes below root: the Disallow lines of the groups that apply
// to this spider ("VeskSpider" or "[VESKBOT]" in a User-agent line, or the
// first "*" group when it comes before every group naming the spider).
std::vector<std::string> ParseRobotsTxt(const char* data, size_t length, const char* root);

// Replaces the table with entries (cut to the table's size) under an
// exclusive g_startPointLock.
void InstallRobotsExclusions(const std::vector<std::string>& entries);

// Downloads the robots.txt of startUrl's site with the session and installs
// its rules. False, with the table left as it was, when there is no root, the
// file does not answer 200 or cannot be fetched.
bool ReadRobotsTxt(HttpSession* session, const char* startUrl);
