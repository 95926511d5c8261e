// The engine's command line as parsed at start-up (engine/app/command_line.h
// reads it); the lower layers only read g_commandLine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest page argument of the page jobs.
inline constexpr size_t kMaxPageArgument = 2111;

struct CommandLine {
  bool spider = false;
  bool offline = false;
  bool autoRun = false;
  bool modeFromFile = false;  // -autorun: the mode comes from CURRENTMODE
  bool updateOption = false;  // -u; only checked against -o
  bool console = false;
  bool debug = false;        // -d: LOGDEBUGMODE and LOGWRITETOFILE
  std::string pageArgument;  // a URL, a path or a list file
  bool pageArgumentIsList = false;
  std::string userDataFolder;  // set by the caller to the program folder first
  std::string configPath;
  int32_t ipcId = 0;
  int invalidOptions = 0;  // how many arguments were reported as invalid
};

// The command line of this process, filled by ParseCommandLine.
extern CommandLine g_commandLine;
