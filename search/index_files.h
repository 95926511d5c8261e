// Opening the index files of a search request (`veskSearch::OpenIndexFiles`,
// search/index_files.cpp), in this order: page data, recommended links
// (when Recommended is 1), page info (loaded whole), page text (only when
// DisplayContext or AllowExactPhrase is 1; refused when it holds the
// placeholder the engine writes without page text), word map, spelling
// table (when Spelling is 1). A failure prints its message (inside
// "<vesk:error>" in XML mode), finishes the page and frees the request.
#pragma once

// The message of a missing dictionary or word-map file.
inline constexpr char kCannotFindIndex[] =
    "Can not find one or more of the Vesk index files.<br />Please make sure the generated index files are "
    "uploaded to the same path as this search script.<br />Also check file permissions have been set to allow "
    "reading.<br />\n";
inline constexpr char kWordmapFileName[] = "vesk_wordmap.vdat";
inline constexpr char kSpellingFileName[] = "vesk_spelling.vdat";
// Bytes of the page-text file read to recognise the placeholder.
inline constexpr int kPlaceholderProbeBytes = 6;
