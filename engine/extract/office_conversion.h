// The reader branches of the binary document dispatcher: Word, PowerPoint,
// Excel and MP3 files read by the engine's own readers. Each branch opens
// the document, takes its text (and, when PLUGIN_USEMETA asks, its property
// block), converts it to UTF-8 and leaves it zero-terminated in the primary
// scan file buffer. The dispatcher logs the processing line first; the
// branches log their own failure and warning lines. Run thread only.
//
// Metadata blocks follow the text: "<title>...</title>" and "description",
// "author", "keywords" (and for PowerPoint and Excel "VESKCATEGORY") META
// elements, each only for a non-empty value; PowerPoint and Excel end each
// element with a line feed, Word does not. Values have '<', '>', '"' and '&'
// written as "&lt;", "&gt;", "&quot;" and "&amp;" (the page reader decodes
// them), so a property can neither cut its element short nor add page
// markers. The document's text itself is stored as it is: where the block
// begins is kept beside the buffer (TakeOfficeMetadataStart), so the page
// reader reads only the block as META and never the text.
#pragma once

#include <cstdint>
#include <string>

struct AssociatedStrings;
struct SummaryInfo;
struct DocSummaryInfo;

enum class WordBranchResult {
  Converted,  // text in the primary buffer
  NotWord,    // not readable as a Word document: the dispatcher may retry it
              // as Office 2007; no line was logged
  Failed,     // failed after its own message (extracted text too large)
};

WordBranchResult ConvertWordBranch(const char* path, const char* displayName);
bool ConvertPowerPointBranch(const char* path, const char* displayName);
bool ConvertExcelBranch(const char* path, const char* displayName);
// Called only when MP3 is in PLUGIN_USEMETA or PLUGIN_USETECHNICAL.
bool ConvertMp3Branch(const char* path, const char* displayName);

// Shared by the Office branches.
enum class OfficeTextKind { Word, PowerPoint, Excel };

// UTF-8 of wide text whose characters may be UTF-16 units: a high and a low
// surrogate in a row become one character, any other surrogate U+FFFD.
std::string OfficeTextToUtf8(const std::u32string& text);
// True when one of the strings the Word block is made of is not empty.
bool HasWordMetadata(const AssociatedStrings& strings);
// The Word block from the associated strings: title, subject, author, then
// keywords and comments joined by a space. A document whose associated
// strings are missing or hold none of them takes title, subject, author and
// keywords from its SummaryInformation instead.
void AppendWordMetadata(std::u32string& text, const AssociatedStrings& strings);
// The PowerPoint and Excel block: title, subject, author, keywords from the
// summary record and the category from the document summary record.
void AppendPropertyMetadata(std::u32string& text, const SummaryInfo& summary, const DocSummaryInfo& docSummary);
// The conversion step: the text, then its metadata block, as UTF-8 into the
// primary scan buffer. When their UTF-8 form has more than MAXFILESIZE_LIMIT
// bytes, logs the kind's "Extracted content" error and answers false.
bool StoreOfficeText(const std::u32string& text, const std::u32string& metadata, OfficeTextKind kind);
// Where the metadata block of the text last stored begins (the length of the
// document's text in bytes), when that text has length bytes; -1 when there
// is no such text. Forgets the text, so it is answered once.
int64_t TakeOfficeMetadataStart(int64_t length);
