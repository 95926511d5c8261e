// HTML character entities.
//
// Two in-place decoders run over every page, so neither allocates:
// DecodeHTMLEntities keeps the text's length (a decoded entity becomes its
// bytes followed by the joined filler 2, an unknown name becomes blank
// fillers 1); DecodeEntitiesShrink turns each entity into one byte and the
// text gets shorter. Named entities come from a table of 89 names (single
// byte: Latin-1 values, windows-1252 bytes for the few names above 255) or,
// for UTF-8 output (g_config.USE_UTF8), 94 names with their UTF-8 bytes.
//
// CharToHTMLEntity gives the numeric entity that generated script data uses
// for 21 characters (and for every character whose low 16 bits are 0x0090).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

void DecodeHTMLEntities(char* text);
void DecodeEntitiesShrink(char* text);
// True when c has an entity. With a buffer, writes it (terminated when room is
// left) and sets *capacity to its length; an entity longer than *capacity
// writes "." and sets 1. With no buffer the call only tests.
bool CharToHTMLEntity(char32_t c, char* buffer, size_t* capacity);
// CharToHTMLEntity of a byte below 128, else false.
bool ByteToHTMLEntity(unsigned char byte, char* buffer, size_t* capacity);

// The value with '<', '>', '"' and '&' written as entities, for a value put
// into a page the engine makes itself (title, META content, body): it can
// neither end an attribute nor add markup, and the page reader's decoding
// gives back exactly its characters.
std::string EscapeHtmlText(std::string_view value);
