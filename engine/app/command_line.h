// The engine's command line, read once at start-up before the logger and the
// shared memory exist.
//
// Options (the letter after '-' decides where the table allows it):
// -s/-spider, -o/-offline, -autorun, -udp <folder>, -r/-report, -u/-update,
// -addpage(s) <arg>, -addstartpt(s) <arg>, -deletepage(s) <arg>, -p <id>,
// -d/-debug, -c; any other argument is the configuration file, looked up in
// the user data folder when it holds no '/'. A usage error is shown and ends
// the process (status 1, or 3 for -c without enough arguments); an unknown
// option is reported and skipped.
#pragma once

#include <string>

#include "engine/core/command_line_options.h"

struct UsageError {
  int number = 0;  // 0: none
  int status = 0;  // the exit status that goes with it
};

// Parses argv[1..argc-1] into line and answers the first usage error.
// Invalid options are shown (ShowMessageBox) and counted; parsing goes on.
UsageError ParseArguments(int argc, char** argv, CommandLine& line);

// The text and caption of a usage error 1 to 14.
std::string UsageErrorText(int number);
const char* UsageErrorCaption(int number);

// Parses into g_commandLine (whose userDataFolder holds the program folder),
// then publishes the user data folder and IpcId. A usage error is shown and
// ends the process with its status.
void ParseCommandLine(char** argv, int argc);

// Switches LOGDEBUGMODE and LOGWRITETOFILE on when -d was given (again after
// the configuration record is cleared at start-up).
void ApplyDebugSwitch();
