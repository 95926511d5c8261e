/*
 * Holds the process's one CommandLine, with its default values until start-up fills it.
 */
#include "engine/core/command_line_options.h"

CommandLine g_commandLine;
