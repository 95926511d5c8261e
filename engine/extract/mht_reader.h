// MHT (MIME HTML) files: the HTML part of the MIME message, decoded from
// quoted-printable or base64 and converted to UTF-8 from its charset, so
// that the engine reads it as the HTML page it is.
#pragma once

#include <cstddef>
#include <string>

// The decoded HTML of a MIME message: the first text/html part, looked for
// through nested multipart bodies. False when there is none.
bool ExtractMhtHtml(const std::string& message, std::string* html);

// Quoted-printable and base64 bodies to bytes.
std::string DecodeQuotedPrintable(const std::string& body);
std::string DecodeBase64(const std::string& body);

// Writes the HTML part of the MHT file at inputPath into outputPath (a new
// file, never through a link). False with the reason in PluginErrorText:
// unreadable file, no HTML part, a part of MAXFILESIZE_LIMIT bytes or more,
// or an output file that cannot be written.
bool ConvertMhtFile(const char* inputPath, const char* outputPath);
