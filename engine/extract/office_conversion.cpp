/*
 * Turns Word, PowerPoint, Excel and MP3 files into text in the shared g_primaryScanBuffer. The
 * Office branches collect body and metadata as separate UTF-32 strings, and StoreOfficeText
 * encodes and joins them and notes where the metadata begins, which TakeOfficeMetadataStart hands
 * out once. The MP3 branch lets Mp3ToHTML write straight into the buffer and then turns its result
 * code into a message. The buffer, the error text and the noted offsets are global, so one
 * conversion must finish, and its offset be taken, before the next starts.
 */
#include "engine/extract/office_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "engine/core/utf8.h"
#include "engine/extract/converter_programs.h"
#include "engine/extract/excel_doc.h"
#include "engine/core/current_page.h"
#include "engine/extract/mp3_converter.h"
#include "engine/extract/office_doc.h"
#include "engine/extract/ppt_doc.h"
#include "engine/extract/word_doc.h"

namespace {

// The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a huge code
// point where char is signed.
void AppendAscii(std::u32string& text, const char* ascii) {
  while (*ascii) text.push_back(static_cast<unsigned char>(*ascii++));
}

// Values end up both inside an element and inside a double-quoted attribute, so the double quote
// has to be escaped along with the markup characters. The apostrophe can stay, as no attribute
// here is delimited by it.
void AppendEscaped(std::u32string& text, const std::u32string& value) {
  for (const char32_t c : value) {
    switch (c) {
      case U'<': AppendAscii(text, "&lt;"); break;
      case U'>': AppendAscii(text, "&gt;"); break;
      case U'"': AppendAscii(text, "&quot;"); break;
      case U'&': AppendAscii(text, "&amp;"); break;
      default: text.push_back(c);
    }
  }
}

// An empty title writes nothing at all, not even end, so no empty element or stray line break
// appears.
void AppendTitle(std::u32string& text, const std::u32string& title, const char* end) {
  if (title.empty()) return;
  AppendAscii(text, "<title>");
  AppendEscaped(text, title);
  AppendAscii(text, "</title>");
  AppendAscii(text, end);
}

// Only value is escaped; name is copied as it is and must therefore be a plain literal.
void AppendMeta(std::u32string& text, const char* name, const std::u32string& value, const char* end) {
  if (value.empty()) return;
  AppendAscii(text, "<meta name=\"");
  AppendAscii(text, name);
  AppendAscii(text, "\" content=\"");
  AppendEscaped(text, value);
  AppendAscii(text, "\">");
  AppendAscii(text, end);
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// The input may hold UTF-16 surrogates in 32-bit units. A high and low pair is joined into one
// code point, while a lone half or a value above 0x10FFFF becomes U+FFFD. For example 0xD83D
// 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string OfficeTextToUtf8(const std::u32string& text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      chars.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // The low half has been used up; without this step it would come round again as a lone
      // surrogate.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
      chars.push_back(0xFFFD);
    } else {
      chars.push_back(c);
    }
  }
  std::string utf8;
  // The first call, with no output buffer, only measures; the second fills the string resized to
  // that count.
  const size_t bytes = EncodeUcs4ToUtf8(chars.data(), chars.size(), nullptr, 0, 0);
  utf8.resize(bytes);
  if (bytes) EncodeUcs4ToUtf8(chars.data(), chars.size(), utf8.data(), utf8.size(), 0);
  return utf8;
}

// One filled field is enough. ConvertWordBranch then keeps the associated strings and does not
// fill their gaps from the summary set.
bool HasWordMetadata(const AssociatedStrings& s) {
  return !s.title.empty() || !s.subject.empty() || !s.author.empty() || !s.keywords.empty() || !s.comments.empty();
}

// The subject is written as the description, and keywords and comments share one keywords tag. The
// joining space is added only when both are present, so neither alone gains a stray blank.
void AppendWordMetadata(std::u32string& text, const AssociatedStrings& s) {
  AppendTitle(text, s.title, "");
  AppendMeta(text, "description", s.subject, "");
  AppendMeta(text, "author", s.author, "");
  std::u32string keywords = s.keywords;
  if (!keywords.empty() && !s.comments.empty()) keywords.push_back(U' ');
  keywords += s.comments;
  AppendMeta(text, "keywords", keywords, "");
}

// Unlike the Word variant, this ends each tag with a line break and adds the category from the
// second property set.
void AppendPropertyMetadata(std::u32string& text, const SummaryInfo& summary, const DocSummaryInfo& docSummary) {
  AppendTitle(text, summary.title, "\n");
  AppendMeta(text, "description", summary.subject, "\n");
  AppendMeta(text, "author", summary.author, "\n");
  AppendMeta(text, "keywords", summary.keywords, "\n");
  AppendMeta(text, "VESKCATEGORY", docSummary.category, "\n");
}

namespace {

// Where the last stored text's metadata block begins, and that text's length.
int64_t g_storedBodyLength = -1;
// Zero-terminated length of the whole stored text, used to recognise it later; -1 means nothing is
// stored.
int64_t g_storedLength = -1;

}  // namespace

// The caller passes the length of the text it holds, and a mismatch gives -1 because the offset
// belongs to some other text. Both values are cleared either way, so a second call also gives -1.
int64_t TakeOfficeMetadataStart(int64_t length) {
  const int64_t start = length == g_storedLength ? g_storedBodyLength : -1;
  g_storedBodyLength = -1;
  g_storedLength = -1;
  return start;
}

// The offsets are cleared first so that a refused text cannot leave those of an earlier file
// behind.
bool StoreOfficeText(const std::u32string& body, const std::u32string& metadata, OfficeTextKind kind) {
  g_storedBodyLength = -1;
  g_storedLength = -1;
  // Body and metadata are encoded apart because the body's size in UTF-8 bytes is the offset at
  // which the metadata starts.
  const std::string bodyUtf8 = OfficeTextToUtf8(body);
  const std::string utf8 = bodyUtf8 + OfficeTextToUtf8(metadata);
  const int64_t limit = g_config.MAXFILESIZE_LIMIT;
  // The limit applies to the text alone, while the buffer must also hold the closing zero: 10
  // bytes of text need a buffer of 11.
  if (static_cast<int64_t>(utf8.size()) > limit || !g_primaryScanBuffer.data ||
      utf8.size() + 1 > g_primaryScanBuffer.size) {
    const char* format = kind == OfficeTextKind::Word
                             ? "[DOC plugin error] Extracted content (%lld bytes) exceeds max file size (%lld bytes)"
                         : kind == OfficeTextKind::PowerPoint
                             ? "[PPT plugin error] Extracted content (%lld bytes) exceeds max file size (%lld bytes)"
                             : "[XLS error] Extracted content (%lld bytes) exceeds max file size (%lld bytes)";
    LogFormat(kLogError, format, static_cast<long long>(utf8.size()), static_cast<long long>(limit));
    return false;
  }
  FitScanBuffer(g_primaryScanBuffer, utf8.size() + 1);
  std::memcpy(g_primaryScanBuffer.data.get(), utf8.data(), utf8.size());
  g_primaryScanBuffer.data[utf8.size()] = '\0';
  // A zero byte in the body would end the text before its block.
  const size_t stored = std::strlen(g_primaryScanBuffer.data.get());
  // Lengths follow what a reader of the zero-terminated text will see. If a 100-byte body has a
  // zero at byte 40, stored is 40 and the offset becomes min(40, 100) = 40, the end of the text,
  // so no metadata is claimed.
  g_storedLength = static_cast<int64_t>(stored);
  g_storedBodyLength = static_cast<int64_t>(std::min(stored, bodyUtf8.size()));
  return true;
}

// NotWord means the file could not be opened as a Word document, whereas Failed means it was read
// but its text could not be stored. The inner block ends the reader's life before the text is
// encoded and stored.
WordBranchResult ConvertWordBranch(const char* path, const char* /*displayName*/) {
  std::u32string text;
  std::u32string metadata;
  {
    WordDoc doc;
    if (doc.Open(path) != 0) return WordBranchResult::NotWord;
    doc.GetText(text);
    if (g_config.PLUGIN_USEMETA.DOC) {
      AssociatedStrings strings;
      if (doc.GetAssociatedStrings(strings) != 0 || !HasWordMetadata(strings)) {
        // Writers other than Word keep the properties only in the summary set.
        SummaryInfo summary;
        doc.GetSummaryInfo(summary);
        // Starting from an empty set drops anything a failed read may have left behind. Comments
        // stay empty here, so the keywords tag then holds keywords only.
        strings = AssociatedStrings{};
        strings.title = summary.title;
        strings.subject = summary.subject;
        strings.author = summary.author;
        strings.keywords = summary.keywords;
      }
      AppendWordMetadata(metadata, strings);
    }
    doc.Close();
  }
  // An empty metadata string is fine: the offset then equals the length of the text.
  return StoreOfficeText(text, metadata, OfficeTextKind::Word) ? WordBranchResult::Converted : WordBranchResult::Failed;
}

namespace {

// What the PowerPoint and Excel branches say and read apart.
struct PropertyDocBranch {
  const char* errorPrefix;      // starts every error line the branch logs
  const char* encryptedReason;  // how a refusal with -2 is told; nullptr: as an unrecognized format
  bool useMeta;                 // the kind's PLUGIN_USEMETA switch
  // Selects the wording StoreOfficeText logs when the text is too large.
  OfficeTextKind kind;
};

// These overloads give both readers one name, so the template below can stay the same although
// their text methods differ.
void ReadDocText(PPTDoc& doc, std::u32string& text) { doc.GetSlideText(text, false); }
void ReadDocText(ExcelDoc& doc, std::u32string& text) { doc.GetText(text); }

// Open (logging why a file is refused), the text, the property block when
// asked for, close, then the conversion step.
template <typename Doc>
bool ConvertPropertyDoc(Doc& doc, const char* path, const char* displayName, const PropertyDocBranch& branch) {
  std::u32string text;
  // The readers leave no text of their own: what an earlier converter left
  // there belongs to another file.
  PluginErrorText[0] = '\0';
  std::u32string metadata;
  const int result = doc.Open(path);
  if (result != 0) {
    // A message left by the reader during Open is more exact than the result code, so it is
    // preferred. This relies on the text having been emptied before Open.
    if (PluginErrorText[0] != '\0') {
      LogFormat(kLogError, "%s %s (%s)", branch.errorPrefix, PluginErrorText, displayName);
    } else {
      // The reason depends on the branch: -2 is reported as "File is encrypted" for Excel, but as
      // "Unrecognized format" for PowerPoint, which passes no encrypted reason.
      LogFormat(kLogError, "%s Failed to scan %s (%s)", branch.errorPrefix, displayName,
                result == -2 && branch.encryptedReason ? branch.encryptedReason : "Unrecognized format");
    }
    return false;
  }
  ReadDocText(doc, text);
  if (branch.useMeta) {
    SummaryInfo summary;
    DocSummaryInfo docSummary;
    // Both property sets are read while the document is still open; building the tags needs only
    // the copies and can wait until after Close.
    doc.GetSummaryInfo(summary);
    doc.GetDocSummaryInfo(docSummary);
    doc.Close();
    AppendPropertyMetadata(metadata, summary, docSummary);
  } else {
    doc.Close();
  }
  return StoreOfficeText(text, metadata, branch.kind);
}

}  // namespace

// The null pointer leaves encryption without wording of its own, so a refusal with -2 reads like
// any other unrecognized format.
bool ConvertPowerPointBranch(const char* path, const char* displayName) {
  PPTDoc doc;
  return ConvertPropertyDoc(doc, path, displayName,
                            {"[PPT plugin error]", nullptr, g_config.PLUGIN_USEMETA.PPT != 0,
                             OfficeTextKind::PowerPoint});
}

// The grid limit is set before ConvertPropertyDoc opens the file. A negative size limit is raised
// to 0 first, since the unsigned cast would turn it into an enormous one; a limit of 1000 gives
// 1001, the first count that cannot fit.
bool ConvertExcelBranch(const char* path, const char* displayName) {
  ExcelDoc doc;
  // Each row and cell slot writes at least one byte: a grid past the limit
  // is refused by the conversion step whatever its cells hold.
  doc.SetGridLimit(static_cast<uint64_t>(std::max<int64_t>(g_config.MAXFILESIZE_LIMIT, 0)) + 1);
  return ConvertPropertyDoc(doc, path, displayName,
                            {"[XLS error]", "File is encrypted", g_config.PLUGIN_USEMETA.XLS != 0,
                             OfficeTextKind::Excel});
}

// Returns true whenever a page was written, even if some of the wanted data was missing. With both
// switches off it returns false before touching the buffer or the error text, and logs nothing.
bool ConvertMp3Branch(const char* path, const char* displayName) {
  const bool meta = g_config.PLUGIN_USEMETA.MP3 != 0;
  const bool technical = g_config.PLUGIN_USETECHNICAL.MP3 != 0;
  if (!meta && !technical) return false;
  const int64_t limit = g_config.MAXFILESIZE_LIMIT;
  // A limit of zero or less becomes capacity 0, which Mp3ToHTML refuses with 10002 instead of
  // writing.
  const size_t capacity = limit > 0 ? static_cast<size_t>(limit) : 0;
  FitScanBuffer(g_primaryScanBuffer, capacity);
  // The smaller of the two sizes is passed, so the page stays within both the configured limit and
  // the actual buffer.
  const int code = Mp3ToHTML(path, meta, technical, g_primaryScanBuffer.data.get(),
                             std::min(capacity, g_primaryScanBuffer.size));
  // Cleared so that code 0, which sets no message below, cannot show one left by an earlier
  // converter.
  PluginErrorText[0] = '\0';
  const auto say = [](const char* text) { std::snprintf(PluginErrorText, kPluginErrorTextSize, "%s", text); };
  switch (code) {
    case kMp3NoMetadata: say("Could not find meta information."); break;
    case kMp3NoTechnicalData: say("Could not find technical data."); break;
    case kMp3NoMetadataNorTechnicalData: say("Could not find meta and technical information."); break;
    case kMp3NoMemory: say("Failed to allocate memory for plugin"); break;
    case kMp3UnrecognizedType: say("Unrecognized file type"); break;
    case kMp3CannotOpen:
      // The message carries the display name, not the path that was actually opened.
      std::snprintf(PluginErrorText, kPluginErrorTextSize, "Failed to open file for reading (Error reading from: %s)",
                    displayName);
      break;
    case kMp3NoFileHeader: say("Invalid or corrupted MP3 file (Cannot locate file header)"); break;
    case kMp3NoAudioFrame: say("Invalid or corrupted MP3 file (Cannot find any audio frame)"); break;
    case kMp3IncompleteFile: say("Incomplete MP3 file (Cannot read full file data)"); break;
    case kMp3NoFileStatistics: say("Invalid or corrupted MP3 file (Cannot get file statistics)"); break;
    // Code 0 also lands here and leaves the text empty. Errors without a case of their own, such
    // as 3004, 6001 and 10002, share the general message.
    default:
      if (code > 999) say("Plugin incompatibility error");
      break;
  }
  // Codes 1 to 3 have set a message and so log a warning, while 0 stays silent; the page is in the
  // buffer in each case.
  if (code <= 999) {
    if (PluginErrorText[0] != '\0')
      LogFormat(kLogWarning, "[MP3 plugin warning] %s (%s)", PluginErrorText, displayName);
    return true;
  }
  LogFormat(kLogError, "[MP3 plugin error] %s (%s)", PluginErrorText, displayName);
  return false;
}
