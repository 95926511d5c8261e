// Run set-up and teardown: everything a run writes into and reads from.
//
// InitIndexDataTable, before a run's first file, applies the output
// platform's limits to g_config, chooses the page-text token width
// (DictIDLen 3, 4 or 5 bytes) and the word-map entry form, opens the page
// files in the output folder under their .tmp names (g_pageRecords), creates
// the dictionaries, the stemmer, the history tables, the page buffers,
// category flags and accent tables, adds the synonyms and skip words and
// zeroes the run's counters. A failure is thrown as a RunFailure (or
// std::bad_alloc); the run logs it and calls CleanupIndexMemory, which frees
// whatever exists and never fails.
//
// Temporary files (OUTDIR '/' name): page text "vesk_pagetext.tmp", page
// data "vesk_pagedata.tmp" (an update run: "vesk_pagetext.inc.tmp",
// "vesk_pagedata.inc.tmp"), page info "vesk_pageinfo.tmp"; the converter
// and archive files "vesk_plugin.in", "vesk_plugin.out", "vesk_zip.in",
// "vesk_zip.out". Run thread only.
#pragma once

#include <cstdint>
#include <string>

// Run values chosen by set-up (the token width, the page-text flag and the
// 32-bit address-space limit live in g_pageRecords).
extern bool g_cgiOutput;              // OUTPUT is CGI
extern bool g_jsUtf8Output;           // JavaScript output in code page 1251, 28592, 1256 or 950
extern std::string g_currentBaseURL;  // BASEURL; the runs change it per start point
// The most pages a CGI index addresses (24-bit page numbers in the word
// map); MAXPAGES_LIMIT is lowered to it at set-up. Tests lower it.
extern int32_t g_cgiMaxPages;

// The converter and archive temporary paths of the run.
struct TempFilePaths {
  std::string pluginIn, pluginOut, zipIn, zipOut;
};
extern TempFilePaths g_tempPaths;

// OUTDIR '/' name.
std::string OutputFilePath(const char* name);

// iconv's name of the run's code page (CODEPAGE), used instead of switching
// the process locale; "UTF-8" for UTF-8 output or an unknown code page.
const char* RunCharsetName();

void InitIndexDataTable();

// Bytes the run is expected to need for maxFiles pages, maxWords unique
// words and files of maxFileSize bytes (the build's own constants).
int64_t EstimateRamRequired(int64_t maxFiles, int64_t maxWords, int64_t maxFileSize);
// The same with the 32-bit build's constants chosen explicitly.
int64_t EstimateRamRequiredFor(int64_t maxFiles, int64_t maxWords, int64_t maxFileSize, bool build32);
double LogBase(double x, double base);

void CleanupIndexMemory();
// Closes the page files and frees the page buffers and history tables.
void FreeIndexData();
// Frees the word map's rows and arrays.
void FreeWordmapData();
// FreeWordmapData, then records the unique-word count and destroys the
// dictionary.
void FreeDictionary();
