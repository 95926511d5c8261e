// Converter programs: which document types a built-in reader or an external
// converter can handle, and their detection when the configuration loads.
#pragma once

#include <cstddef>
#include <cstdint>

// One flag per FileType 0..40: the type can be converted to text.
inline constexpr int kConverterTypeCount = 41;
extern uint8_t ConverterAvailable[kConverterTypeCount];

// The reason of the last converter or archive failure, empty when none. The
// dispatcher and the archive handlers empty it before each file; the callers
// quote it in their messages. Run thread only.
inline constexpr size_t kPluginErrorTextSize = 1024;
extern char PluginErrorText[kPluginErrorTextSize];

// Looks for the converter programs, sets ConverterAvailable and disables the
// extensions of missing ones. Run once, right after the configuration file
// was read.
void DetectPlugins();
