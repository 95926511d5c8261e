// The last step of a run: turn the output folder into a working search.
//
// Only after a run that indexed at least one page: copy the search script
// (the CGI search program with mode 0755), install the template once (an
// existing one is kept; a different declared charset only warns), then,
// when every temporary file of the set exists, give the index files and the
// settings file their final names; a missing one keeps the whole previous
// set. Then sitemaps, autocomplete data and the date-picker and autocomplete
// files. Every failure is logged and the next step still runs.
//
// Sources in the program folder: scripts/CGI, scripts/PHP or ASP,
// scripts/Javascript (search scripts, or USESRCPATH_SCRIPT when set) and
// templates; extras/ (autocomplete and date-picker files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// True when every step succeeded and the run's files are installed.
bool FinalizeIndexFiles();

// Paths by OUTPUT and OUTPUT_OS (buffers of kFinalizePathSize bytes).
inline constexpr size_t kFinalizePathSize = 2048;
void GetTemplateSourcePath(char* buffer);
void GetTemplatePath(char* buffer);
void GetSearchScriptSourcePath(char* buffer);

bool CopySearchScript(const char* source, const char* destination);
bool CopyTemplateWithCharset(const char* destination, const char* source);
// False only when the template declares a charset other than codePage.
bool CheckTemplateCharset(const char* path, int32_t codePage);

// The temporary names that take a final name for PHP, ASP and CGI, in
// rename order, each with its final name.
struct RenamedFile {
  std::string temporary;
  std::string final;
};
std::vector<RenamedFile> FilesToRename();

// A run that ends without installing: removes every temporary file a run,
// a job or the sitemap writer leaves in OUTDIR (their names end in ".tmp"),
// except those a pending replacement journal names, which searches read as
// the new set.
void RemoveRunTemporaries();

// Before a run writes anything: finishes an index-set replacement that an
// earlier run began and removes the temporaries a stopped run left.
void PrepareOutputFolder();
