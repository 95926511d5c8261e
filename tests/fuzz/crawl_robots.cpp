// The spider's robots.txt reader: the input is the body as it arrived (not
// terminated), read against the start point's site root, and its rules are
// installed in the exclusion table as the spider does.
#include <string>

#include "engine/crawl/robots_rules.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = RobotsSiteRoot("http://site.test/dir/start.html");
  // A copy of exactly the body, so reading past it is caught.
  const std::vector<char> body(data, data + size);
  InstallRobotsExclusions(ParseRobotsTxt(body.data(), body.size(), root.c_str()));
  return 0;
}
