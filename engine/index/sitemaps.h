// XML sitemaps (sitemap.xml, numbered parts and sitemap_index.xml) and
// urllist.txt, built from the final page-data and page-info files.
#pragma once

// True on success, false after a logged failure.
bool WriteSitemaps();
