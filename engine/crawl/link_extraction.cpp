#include "engine/crawl/link_extraction.h"

// Stub until the spider lands: no links are queued.
void ExtractLinks(char* /*text*/, const char* /*pageUrl*/) {}
