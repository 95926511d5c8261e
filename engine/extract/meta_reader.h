// The META and title reader: a page's head into g_currentPage.
//
// ParseMetaTags reads, from the text up to its first "</head>" (the whole
// text with INDEXMETAOUTSIDEHEAD), the title element and the META fields:
// the page's own VESKTITLE, VESKDESCRIPTION, VESKPAGEBOOST (-9..9, added to
// the boost), VESKIMAGE, VESKCATEGORY (repeatable) and VESKWORDS; the
// standard description, Subject, keywords, Author, DC.Identifier, DC.Title,
// DC.Subject and last-modified; and the configured custom meta fields.
// Keyword-like values are gathered in the page's collected keywords (at
// most 20,000 characters, single spaces between them).
//
// A META tag is found by its name in quotes ("name" or 'name', ignoring
// case) inside one tag; its value is the quoted "content" attribute. Each tag
// read is blanked with 0x01 from the quoted name up to its '>' so that it is
// neither read twice nor indexed as text; a tag with an odd number of quotes
// is dropped with the rest of the text after it. The blanked bytes are added
// to g_currentPage.blankedBytes. The cut at "</head>" is always undone.
#pragma once

#include <cstddef>

// Reads the head of text into g_currentPage. useSubject: take the "Subject"
// field as the description when nothing else gave one (PDF metadata).
void ParseMetaTags(char* text, bool useSubject);

// Content of the first valid META tag named name in text (usually from the
// first "<meta" on) into output (at most outputSize - 1 bytes; bytes below
// 32 dropped, CR and LF as spaces). Unless keep is set, the tag is blanked.
// False (output untouched) when there is no such tag or no quoted content,
// or when the name is longer than 97 characters.
bool GetMetaContent(char* text, const char* name, char* output, size_t outputSize, bool keep);

// The spider's lighter form: the first quoted name, no tag or quote checks;
// the value (quotes included) is blanked.
bool ExtractQuotedMetaContent(char* text, const char* name, char* output, size_t outputSize);

// Appends the quoted "value" of every "<param" tag to the collected keywords
// and blanks each such tag.
void CollectParamValues(char* text);

// The text of the first element between startMarker and endMarker, its tags
// removed and trailing spaces cut, into output (at most outputSize - 1
// bytes). False, output unchanged, when the markers are missing, less than
// 8 bytes apart or the text is longer than outputSize.
bool GetTextBetweenTags(char* text, const char* startMarker, const char* endMarker, char* output, size_t outputSize);

// The first c in text, counting on the way the double quotes and the single
// quotes outside double quotes (added to *doubleQuotes and *singleQuotes).
// Null when text holds no c.
char* FindCharCountingQuotes(char* text, char c, int* doubleQuotes, int* singleQuotes);
