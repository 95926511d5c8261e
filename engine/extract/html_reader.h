// The HTML page reader: every text indexed as a page goes through
// IndexHTMLPage, in place in its buffer.
//
// For HTML-like types it blanks with 0x01 what is not content — the blocks
// "<?" .. "?>", "<%" .. "%>", "<!--VESKSTOP-->" .. "<!--VESKRESTART-->",
// comments, scripts, styles, "<br" tags and the HTML5 sections whose
// INDEXHTML5 option is off — then, after the content filter and the META
// reader, turns headings into weighted regions (0x03/0x04 and a weight
// byte), joins inline formatting tags with 0x02 so the words around them stay
// whole, blanks the remaining tags and event handlers and decodes entities.
// Text keeps its length and line breaks throughout; every blanked byte is
// counted in g_currentPage.blankedBytes. The body goes to IndexDocument with
// WORDWEIGHT_CONTENT plus a density weight.
//
// IndexPageFields then indexes description, title, file name, collected
// keywords and link text with their weights, and makes a description from
// the page text when none was found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/file_types.h"

// True when the content went to the word indexer (or CONTENT is off); false
// when the page is filtered out (SkipReason 16) or a duplicate (3). type is
// the type the text is read as; container the real type of a converted file.
// Word, PowerPoint, Excel, WordPerfect and OpenDocument text is a reader's or
// converter's plain text: it is indexed as it is, with no META, tag or entity
// read in it; metaStart, when not -1, is where the metadata block the reader
// appended begins, the only part read as META (and not indexed as text).
bool IndexHTMLPage(char* text, int64_t length, const char* displayName, FileType type, FileType container,
                   int64_t metaStart = -1);

// Blanks every block from a start marker to the end marker of the same
// position with fill. Without prefixOnly a start marker that ends in a tag
// name only counts when the next byte is '>', space, CR or LF. Linear in the text: a marker whose end
// was not found once is not searched for again.
void BlankTagPairs(char* text, int64_t length, const char* const* startMarkers, const char* const* endMarkers,
                   size_t count, char fill, bool prefixOnly);
// The same, leaving every block that begins with "<!--VESK" untouched.
void BlankTagBlocks(char* text, int64_t length, const char* const* startMarkers, const char* const* endMarkers,
                    size_t count, char fill, bool prefixOnly);

// Turns "<h1".."<h6" tags and their end tags into startByte/endByte and
// weight, the rest of each tag into 0x01 (not counted as blanked).
void BlankHeadings(char* text, int64_t length, char startByte, char endByte, int32_t weight);

// Overwrites every tag of the zero-terminated text with fill, keeping line
// feeds. False when a quote is left open or a '>' was met inside quotes;
// *line (when given) then receives the line of the first such '>' (0 when
// none was recorded).
bool BlankHTMLTags(char* text, char fill, int32_t* line);

// Blanks an event attribute from its name through its value: through the
// closing quote when quoted, else up to (not including) the '>' that ends
// the tag. Answers where the tag scan goes on.
char* BlankEventAttribute(char* name, char fill);

// True when the page passes the USEFILTER rules.
bool PassesContentFilter(const char* text);

// The density weight of a text of length bytes of which blanked were blanked.
int32_t DensityWeight(int64_t length, int64_t blanked);

// name: the page's display name (or member name); linkText and
// fileNameOverride may be null.
void IndexPageFields(FileType type, const char* name, const char* linkText, bool makeDescription,
                     const char* fileNameOverride);
