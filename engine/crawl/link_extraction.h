// The spider's link extraction from one HTML text.
#pragma once

// Queues the links of text (a page of pageUrl) that pass the spider's
// filters; blanks the text's comment blocks with 0x01, keeping the page's own
// marker comments, so the text keeps its length.
void ExtractLinks(char* text, const char* pageUrl);
