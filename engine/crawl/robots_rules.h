// The reader of a start point's robots.txt, which fills the robots exclusion
// table (engine/extract/robots_exclusions.h) on the run thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/extract/robots_exclusions.h"

class HttpSession;

// The site root of a start URL: up to and including the first '/' after its
// "://". Empty when there is none.
std::string RobotsSiteRoot(const char* startUrl);

// Reads a robots.txt body (length bytes, not necessarily terminated) into
// absolute prefixes below root: the Disallow lines of the groups that apply
// to this spider ("VeskSpider" or "[VESKBOT]" in a User-agent line, or the
// first "*" group when it comes before every group naming the spider). A
// byte-order mark is skipped (UTF-16 converted), tabs are blanks and '#'
// starts a comment. Rules past the table's size are dropped and counted
// in dropped (when given).
std::vector<std::string> ParseRobotsTxt(const char* data, size_t length, const char* root, size_t* dropped = nullptr);

// Replaces the table with entries (cut to the table's size) under an
// exclusive g_startPointLock.
void InstallRobotsExclusions(const std::vector<std::string>& entries);

// Downloads the robots.txt of startUrl's site with the session (one GET,
// redirects followed) and installs its rules. False, with the table left as
// it was, when there is no root, the file does not answer 200 or cannot be
// fetched.
bool ReadRobotsTxt(HttpSession* session, const char* startUrl);
