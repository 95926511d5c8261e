// The spider's link extraction: the links of a downloaded page into the URL
// queue (QueueURL, url_admission.h).
//
// Every extractor works in place on a zero-terminated page text (the primary
// scan buffer) and never copies the page: what it has dealt with - comment,
// script and style blocks, links inside a VESKSTOPFOLLOW block, URLs taken
// from plain text - is overwritten with kFillBlank (0x01), which the word
// indexer skips, and every such byte is added to g_currentPage.blankedBytes.
// Page URLs and resolved links hold at most kMaxUrlLength characters; values
// longer than their buffers are dropped, never cut. Run thread only.
//
// Links come from these tags, tried in this order at every '<' (a tag name
// matches as a prefix, so "<a" also stands for "<area", "<abbr", "<address";
// a tag without the row's attribute falls through to the next rows):
//   <a href (page link), <frame src, <embed src, <iframe src, <img src
//   (embedded sources), <area href (page link).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// Link text buffers: at most this many characters.
inline constexpr size_t kLinkTextLen = 200;

// A page's link values resolved ahead of the run thread, by the download
// thread that fetched the page: each "href" and "src" value of the page, read
// and resolved against the page URL as ResolveLinkURL does, with the form
// QueueURL admits the result in (AdmissionForm). Both are functions of the
// value and the page URL alone, so an answer taken from here is the one the
// run thread would have made; a value not held here is resolved there.
// A page with a "<base" tag gets no answers.
class LinkPreview {
 public:
  struct Link {
    bool resolved = false;  // what ResolveLinkURL answered
    std::string url;        // and wrote
    std::string admission;  // AdmissionForm(url); empty when url is
  };

  // Reads the zero-terminated page text; at most kMaxLinks values.
  void Prepare(const char* text, const char* pageUrl);
  void Clear();
  bool IsFor(const char* pageUrl) const { return ready_ && pageUrl != nullptr && pageUrl_ == pageUrl; }
  // The answer for the attribute value that begins at value, or null.
  const Link* Find(const char* value) const;
  size_t Size() const { return links_.size(); }

  static constexpr size_t kMaxLinks = 4096;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  bool ready_ = false;
  std::string pageUrl_;
  std::unordered_map<std::string, Link, Hash, std::equal_to<>> links_;
};

// Queues the links of an HTML page's tags, resolved against its "<base"
// href (when quoted, not empty and short enough) or else the page URL, with
// the anchor and image alt text as link text (INDEXOPTIONS LINKTEXT, ALTTEXT).
void ExtractLinks(char* text, const char* pageUrl);
// The same, with the answers of a preview prepared for the page URL.
void ExtractLinks(char* text, const char* pageUrl, const LinkPreview* preview);

// Queues the absolute URLs ("http://", "https://", "www.") written in the
// text, then every token around a configured extension, as script links.
void ExtractTextLinks(char* text, const char* pageUrl);

// ExtractTextLinks over the page's first script block, or the whole text
// when it has none.
void ExtractScriptLinks(char* text, const char* pageUrl);

// Resolves an attribute value (quoted, or up to a space, '<', '>', '"',
// 0x01 or 0x02) into out (kUrlBufferSize bytes): entities decoded, made
// absolute against base, escaped, fragment cut and its path cleaned. True
// with an empty out for an empty value or one that begins with a space,
// '<', '>', 0x01 or 0x02. False for an unclosed quote, a value over 2,082
// characters (out then reads "data:" for a data URI) or one that cannot be
// resolved. With pageUrl given, a base beginning "//" is completed in place
// with the page's scheme.
// REQUIRES: base is a buffer of kUrlBufferSize bytes.
bool ResolveLinkURL(const char* value, char* base, char* out, const char* pageUrl);

// The first character of the attribute's value (after '=' and spaces) in
// the first tag that begins with tagName at or after text, or null. The
// attribute name is found anywhere inside the tag, ignoring case. With
// searchFurther, later tags of that name are tried until one has it.
char* FindTagAttribute(char* text, const char* tagName, const char* attribute, bool searchFurther);

// Copies the attribute's value (see FindTagAttribute; quoted, or up to a
// space or '>') into out, at most size characters and a terminator (out
// holds size + 1 bytes), and answers the first '>' at or after the value.
// Null, out untouched, when there is no value or it lies at or after limit
// (when limit is given). An unclosed quote copies nothing.
char* GetTagAttribute(char* text, const char* tagName, const char* attribute, const char* limit, char* out, size_t size,
                      bool searchFurther);

// The first character at or after p that is not white space (null stays null).
char* SkipSpaces(char* p);
const char* SkipSpaces(const char* p);
