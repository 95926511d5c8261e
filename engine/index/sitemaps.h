// XML sitemaps (sitemap.xml, numbered parts and sitemap_index.xml) and
// urllist.txt, built from the final page-data and page-info files.
//
// The page-data file is read line by line beside the page-info file, one
// record per page line (17- or 19-byte heads, layout/index_layout.h). Pages
// deleted from the index (page-data offset 0) and recommended-link pages
// (date 0xFFFFFFFF) are left out; a URL is listed once. A sitemap file holds
// at most kSitemapUrlsPerFile URLs. <loc> text is XML-escaped: & < > " ' as
// entity references, bytes below 0x20 %-encoded.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline constexpr int kSitemapUrlsPerFile = 40000;

// True on success, false after a logged failure. Uses the page-info head
// form of the current run.
bool WriteSitemaps();
// The same over an index whose page-info heads are big (19 bytes) or small.
bool WriteSitemapsFor(bool bigHeads);

void WriteSitemapHeader(FILE* stream);
void WriteSitemapIndexHeader(FILE* stream);

// The URL as <loc> text.
std::string XmlEscapeUrl(std::string_view url);
