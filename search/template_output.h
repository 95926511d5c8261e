// Template output: search_template.html of the data folder is copied to
// standard output with the output sections where its markers stand.
//
// Markers are matched case-sensitively at the first "<!--VESK" of the rest
// of a piece: "<!--VESKSEARCH-->" (form, result sections, results, page
// numbers and search time), "<!--VESK_SHOW_SEARCHFORM-->",
// "<!--VESK_SHOW_RESULTS-->", "<!--VESK_SHOW_QUERY-->" and
// "<!--VESK_SHOW_<section>-->" for the 19 sections. At any other "<!--VESK"
// the rest of the piece is copied unchanged. The template is read in pieces
// of at most 1023 bytes (a line or part of one); a marker split across two
// pieces is not recognised. The autocomplete and date-picker scripts go
// right before the first piece whose rest holds "</head>", or at the end.
#pragma once

#include <cstddef>

inline constexpr size_t kTemplatePieceBytes = 1023;
