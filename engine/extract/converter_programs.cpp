#include "engine/extract/converter_programs.h"

uint8_t ConverterAvailable[kConverterTypeCount];
char PluginErrorText[kPluginErrorTextSize];

// Stub until the converter runners land: nothing is detected yet, so no
// type is marked available and no extension is disabled.
void DetectPlugins() {}
