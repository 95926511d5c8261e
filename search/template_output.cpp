/*
 * Ends the response by writing the page to standard output. For plain output, ShowTemplate streams
 * the template piece by piece, hands each marker it meets to WriteMarker, and lets
 * IncludeAdditionalJS add its scripts and styles at most once. Any other output mode gets just the
 * closing tags of the feed. Markers are replaced on the spot from Sections, Results and
 * DisplayQuery, so these must be filled before ShowTemplate runs.
 */
#include "search/template_output.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "search/output_sections.h"
#include "search/page_data_reader.h"
#include "search/vesk_search.h"

namespace {

// SCRIPT_NAME inside a double-quoted script string: quotes, backslashes,
// markup and control bytes escaped, so it cannot end the string or the
// script element.
std::string ScriptString(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\'' || c == '<' || c == '>' || c == '&' || c < 0x20 || c == 0x7F) {
      char escape[8];
      // A double quote becomes \x22 and "<" becomes \x3C. The four characters and the terminator
      // fit the buffer because c is unsigned and so never prints more than two hex digits.
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One piece: up to and including a line break, at most kTemplatePieceBytes
// bytes; false at the end of the file.
bool ReadPiece(std::FILE* f, std::string& piece) {
  piece.clear();
  int c;
  // The size is tested before getc, so a full piece does not swallow a byte that belongs to the
  // next one. c is an int to keep EOF apart from the byte 0xFF.
  while (piece.size() < kTemplatePieceBytes && (c = std::getc(f)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !piece.empty();
}

void Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

constexpr std::string_view kMarkerStart = "<!--VESK";
constexpr std::string_view kHeadEnd = "</head>";
constexpr char kAutoCompleteHandler[] = "function() { VeskAutoComplete_OnLoad('vesk_searchbox');}";

}  // namespace

// The length of the marker at the start of rest when it is one of the
// table's, after writing its replacement; 0 for any other "<!--VESK".
size_t veskSearch::WriteMarker(std::string_view rest) {
  auto is = [rest](std::string_view marker) { return rest.substr(0, marker.size()) == marker; };
  if (is("<!--VESKSEARCH-->")) {
    ShowDefaultForm();
    static constexpr vesk::OutputSection kBefore[] = {vesk::HEADING,    vesk::SUMMARY,    vesk::CATSUMMARY,
                                                      vesk::SUGGESTION, vesk::PAGESCOUNT, vesk::RECOMMENDED,
                                                      vesk::SORTING};
    for (vesk::OutputSection s : kBefore) Write(Sections[s].text());
    Write(Results.text());
    Write(Sections[vesk::PAGENUMBERS].text());
    Write(Sections[vesk::SEARCHTIME].text());
    return std::string_view("<!--VESKSEARCH-->").size();
  }
  if (is("<!--VESK_SHOW_SEARCHFORM-->")) {
    ShowDefaultForm();
    return std::string_view("<!--VESK_SHOW_SEARCHFORM-->").size();
  }
  if (is("<!--VESK_SHOW_RESULTS-->")) {
    Write(Results.text());
    return std::string_view("<!--VESK_SHOW_RESULTS-->").size();
  }
  if (is("<!--VESK_SHOW_QUERY-->")) {
    Write(DisplayQuery);
    return std::string_view("<!--VESK_SHOW_QUERY-->").size();
  }
  // The marker is compared with its closing "-->", so a section name that merely begins with
  // another one cannot be taken for it.
  for (int i = 0; i < vesk::kSectionCount; ++i) {
    std::string marker = std::string("<!--VESK_SHOW_") + vesk::kSectionNames[i] + "-->";
    if (is(marker)) {
      Write(Sections[i].text());
      return marker.size();
    }
  }
  return 0;
}

void veskSearch::ShowTemplate() {
  if (OutputMode != 0) {
    PrintStr("</channel>\n");
    PrintStr("</rss>");
    return;
  }
  bool scripts_needed = UseAutoComplete == 1 || DateRangeSearch == 1;
  bool scripts_written = false;
  FilePtr f(std::fopen((DataFolder + "/" + TemplateFileName).c_str(), "rb"));
  if (f == nullptr) {
    PrintStr("Error: Could not open template file.");
    return;
  }
  std::string piece;
  while (ReadPiece(f.get(), piece)) {
    std::string_view rest(piece);
    while (!rest.empty()) {
      // Checked again after each marker. The scripts go before everything still unwritten in the
      // piece, so with "<title>x</title></head>" on one line they come ahead of the title.
      if (scripts_needed && !scripts_written && rest.find(kHeadEnd) != std::string_view::npos) {
        IncludeAdditionalJS();
        scripts_written = true;
      }
      size_t at = rest.find(kMarkerStart);
      if (at == std::string_view::npos) {
        Write(rest);
        break;
      }
      Write(rest.substr(0, at));
      rest.remove_prefix(at);
      size_t used = WriteMarker(rest);
      // Nothing has been written for an unknown marker, so the rest goes out as it stands. A known
      // marker later in the same piece is then copied literally too.
      if (used == 0) {
        Write(rest);
        break;
      }
      rest.remove_prefix(used);
    }
  }
  f.reset();
  if (scripts_needed && !scripts_written) IncludeAdditionalJS();
}

void veskSearch::IncludeAdditionalJS() {
  if (UseAutoComplete == 1) {
    PrintStr("<script language=\"javascript\" type=\"text/javascript\">\n");
    veskprintf("var VeskAutoComplete_URL = \"%s?vesk_ac=1\";\n", ScriptString(ScriptPath).c_str());
    IncludeFile("vesk_autocomplete.js");
    veskprintf("if (window.addEventListener) window.addEventListener('load', %s, false);", kAutoCompleteHandler);
    veskprintf(" else if (window.attachEvent) window.attachEvent('onload', %s);", kAutoCompleteHandler);
    // As the last statement of the element this needs no semicolon; a statement added behind it
    // would need one, or a line break.
    veskprintf(" else window['onload'] = %s", kAutoCompleteHandler);
    PrintStr("</script>\n");
    PrintStr("<style>\n");
    IncludeFile("vesk_autocomplete.css");
    PrintStr("</style>\n");
  }
  if (DateRangeSearch == 1) {
    PrintStr("<style>\n");
    IncludeFile("vesk_datepicker.css");
    PrintStr("</style>\n");
    PrintStr("<script language=\"javascript\" type=\"text/javascript\">\n");
    IncludeFile("vesk_datepicker.js");
    PrintStr("</script>\n");
  }
}

// Copies a file of the data folder unchanged into the page and returns 1. On failure the message
// lands at that place in the page and 0 is returned; IncludeAdditionalJS carries on regardless.
int veskSearch::IncludeFile(const char* name) {
  FilePtr f(std::fopen((DataFolder + "/" + name).c_str(), "rb"));
  if (f == nullptr) {
    veskprintf("Error: Failed to include file: %s\n<br \\>", name);
    return 0;
  }
  char buffer[kTemplatePieceBytes];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) std::fwrite(buffer, 1, n, stdout);
  return 1;
}
