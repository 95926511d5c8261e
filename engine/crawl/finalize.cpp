/*
 * Puts a finished run's search files in place in the output folder. FinalizeIndexFiles copies the
 * search script, creates or checks the template, and then swaps the run's .tmp files to their
 * final names as one set, so that a search does not mix two runs. Sitemaps and the optional extras
 * follow. A failing step calls StepFailed and the later steps still run; the shared flag is read
 * once at the end and decides the result. PrepareOutputFolder deals with what an interrupted run
 * left behind, first completing a pending swap and then removing stray temporaries.
 */
#include "engine/crawl/finalize.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/charset_table.h"
#include "engine/core/command_line_options.h"
#include "engine/core/engine_config.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_api.h"
#include "engine/core/index_swap.h"
#include "engine/core/logger.h"
#include "engine/core/output_files.h"
#include "engine/core/run_statistics.h"
#include "engine/core/safe_files.h"
#include "engine/core/text_util.h"
#include "engine/extract/meta_reader.h"
#include "engine/index/autocomplete_data.h"
#include "engine/index/dictionary.h"
#include "engine/index/index_data.h"
#include "engine/index/index_writer.h"
#include "engine/index/js_index_files.h"
#include "engine/index/settings_writer.h"
#include "engine/index/sitemaps.h"
#include "layout/dictionary_lookup.h"
#include "layout/page_info_offsets.h"

namespace {

// Characters read from a template at a time. A longer line simply arrives in several pieces, which
// are written out one after another.
constexpr size_t kTemplatePiece = 999;

// Whether every step of the finalisation so far succeeded.
bool g_allFilesCreated = true;
// Only ever clears the flag, so a later success cannot hide an earlier failure. FinalizeIndexFiles
// alone sets it again.
void StepFailed() { g_allFilesCreated = false; }
constexpr size_t kMaxMetaContent = 100;
// A template piece containing this text is replaced by the charset meta tag when the template is
// created.
constexpr char kCharsetMarker[] = "<!--VESKINIT";
constexpr char kPhpAspFolder[] = "PHP or ASP";

// The buffer must hold kFinalizePathSize bytes; a longer path is cut to fit. A null sub leaves out
// one folder level.
void ProgramFilePath(char* buffer, const char* folder, const char* sub, const char* name) {
  if (sub == nullptr)
    std::snprintf(buffer, kFinalizePathSize, "%s%c%s%c%s", g_ProgramFolder, '/', folder, '/', name);
  else
    std::snprintf(buffer, kFinalizePathSize, "%s%c%s%c%s%c%s", g_ProgramFolder, '/', folder, '/', sub, '/', name);
}

std::string OutputPath(const char* name) { return std::string(g_config.OUTDIR) + "/" + name; }

// Source of one search script or program: the custom folder when set.
void ScriptSourcePath(char* buffer, const char* sub, const char* name) {
  // Both the switch and a non-empty folder are needed. The custom folder is flat: sub is ignored
  // and name is looked for directly in it.
  if (g_config.USESRCPATH && g_config.USESRCPATH_SCRIPT[0] != '\0')
    std::snprintf(buffer, kFinalizePathSize, "%s%c%s", g_config.USESRCPATH_SCRIPT, '/', name);
  else
    ProgramFilePath(buffer, "scripts", sub, name);
}

// OUTPUT_OS 3 does not get here from CopyScripts, which handles it before asking for a single
// source path.
const char* CgiProgramName() {
  switch (g_config.OUTPUT_OS) {
    case 1: return "Linux_search.cgi";
    case 2: return "FreeBSD_search.cgi";
    case 4: return "Linux64_search.cgi";
    case 5: return "OSX_search.cgi";
    default: return "Win32_search.cgi";
  }
}

bool UsesUtf8Template() { return g_config.USE_UTF8 || (g_config.OUTPUT == kOutputJavaScript && g_jsUtf8Output); }

const char* TemplateCharsetName() {
  if (UsesUtf8Template()) return "UTF-8";
  const int index = GetCodePageIndex();
  // An index beyond the table means the code page has no row, and UTF-8 is named instead of
  // reading past the end.
  return index < static_cast<int>(kCharsetTableSize) ? CharsetTable[index].name : "UTF-8";
}

// Declared early because RenameIndexFiles uses both before their definitions.
const std::string* MissingFile(const std::vector<RenamedFile>& files);
void LogKeptOldSet(const std::string& missing);

// A run that cannot install its set removes what it wrote for it.
void RemoveTemporaries(const std::vector<RenamedFile>& files) {
  for (const RenamedFile& f : files) RemoveFile(OutputPath(f.temporary.c_str()).c_str());
  // The page offsets file is optional and so not in the list; it has to be removed separately.
  RemoveFile(OutputPath(kPageOffsetsTempName).c_str());
}

// Creates the template only when the site has none. An existing one may carry the site's own
// changes, so it is never overwritten, and a differing charset brings up a message without failing
// the run.
void InstallTemplate() {
  char path[kFinalizePathSize];
  char source[kFinalizePathSize];
  GetTemplatePath(path);
  if (!FileExists(path)) {
    GetTemplateSourcePath(source);
    if (CopyTemplateWithCharset(path, source)) {
      LogFormat(kLogFileWrite, "Created search template file: %s", path);
    } else {
      LogFormat(kLogError, "Failed to create search template file: %s", path);
      StepFailed();
    }
    // A template just created already has the configured charset written into it and needs no
    // check.
    return;
  }
  const int32_t expected = UsesUtf8Template() ? kCodePageUtf8 : g_config.CODEPAGE;
  if (CheckTemplateCharset(path, expected)) return;
  char text[1024];
  std::snprintf(text, sizeof text,
                "The existing template file in the output folder does not use the\nsame encoding or character set "
                "specified (\"%s\") in the\nLanguages tab of the Configuration window.\n\nPlease update your "
                "template file to correspond with the encoding\nselected for this set of index files.",
                TemplateCharsetName());
  ShowMessageBox(0, text, "Template file has different charset", 48);
}

void CopyScripts() {
  char source[kFinalizePathSize];
  // This setting installs three programs side by side under separate names, for example
  // Linux_search.cgi as search_linux.cgi. One failed copy does not stop the others.
  if (g_config.OUTPUT == kOutputCgi && g_config.OUTPUT_OS == 3) {
    static const char* const kAll[3][2] = {{"Win32_search.cgi", "search_win32.cgi"},
                                           {"Linux_search.cgi", "search_linux.cgi"},
                                           {"OSX_search.cgi", "search_osx.cgi"}};
    for (const auto& pair : kAll) {
      ScriptSourcePath(source, "CGI", pair[0]);
      if (!CopySearchScript(source, OutputPath(pair[1]).c_str())) StepFailed();
    }
    return;
  }
  GetSearchScriptSourcePath(source);
  const char* name = g_config.OUTPUT == kOutputPhp   ? "search.php"
                     : g_config.OUTPUT == kOutputAsp ? "search.asp"
                                                     : "search.cgi";
  const std::string destination = OutputPath(name);
  if (CopySearchScript(source, destination.c_str()))
    LogFormat(kLogFileWrite, "Copied search script to: %s", destination.c_str());
  else
    StepFailed();
}

bool PhpOrAspRun() { return g_config.OUTPUT == kOutputPhp || g_config.OUTPUT == kOutputAsp; }

// The PHP and ASP search scripts and templates do not come with this
// engine: what a custom source folder or the site provides is used, and
// the files still missing are named once.
void InstallPhpAspFiles() {
  // Missing files lead to a warning only. StepFailed is not called for them, so the index is still
  // installed and the run can succeed.
  const char* script = g_config.OUTPUT == kOutputPhp ? "search.php" : "search.asp";
  std::string missing;
  char source[kFinalizePathSize];
  GetSearchScriptSourcePath(source);
  // With ISDOTNET set, no script is copied and none is reported as missing.
  if (!g_config.ISDOTNET) {
    if (FileExists(source))
      CopyScripts();
    else if (!FileExists(OutputPath(script).c_str()))
      missing = script;
  }
  char path[kFinalizePathSize];
  GetTemplatePath(path);
  GetTemplateSourcePath(source);
  // InstallTemplate would count a missing source as a failed step, so it is called only when a
  // template or its source exists.
  if (FileExists(path) || FileExists(source)) {
    InstallTemplate();
  } else {
    // With both files absent the text becomes "search.php and search_template.html", or the same
    // with search.asp.
    missing += std::string(missing.empty() ? "" : " and ") + "search_template.html";
  }
  if (!missing.empty())
    LogFormat(kLogWarning,
              "This engine writes the index and settings files only for the %s platform: the site must provide %s "
              "in the output folder %s",
              g_config.OUTPUT == kOutputPhp ? "PHP" : "ASP", missing.c_str(), g_config.OUTDIR);
}

// Replaces the old index set or leaves it alone. Every required temporary must exist before the
// first rename, since one absent file would leave new files next to old ones.
void RenameIndexFiles() {
  const std::vector<RenamedFile> files = FilesToRename();
  if (const std::string* missing = MissingFile(files)) {
    LogKeptOldSet(*missing);
    RemoveTemporaries(files);
    return;
  }
  vesk::SwapPairs pairs;
  for (const RenamedFile& f : files) pairs.emplace_back(f.temporary, f.final);
  // The page offsets are optional: a run that wrote none removes the old
  // file, which describes the old page info (a search meanwhile walks the
  // page info, as without the file).
  if (FileExists(OutputPath(kPageOffsetsTempName).c_str()))
    pairs.emplace_back(kPageOffsetsTempName, kPageOffsetsFileName);
  else
    RemoveFile(OutputPath(kPageOffsetsFileName).c_str());
  if (SwapIndexSet(pairs)) return;
  // If a journal remains, some files may already have their new names, and the temporaries it
  // lists are needed to complete the swap later. They are removed only when there is none.
  StepFailed();
  // Without a journal no file was renamed: the old set stays whole.
  if (!FileExists(OutputPath(vesk::kSwapJournalFileName).c_str())) RemoveTemporaries(files);
}

// The first temporary file of the list that does not exist, or null.
const std::string* MissingFile(const std::vector<RenamedFile>& files) {
  // The pointer refers into the caller's list and is valid only as long as that list.
  for (const RenamedFile& f : files)
    if (!FileExists(OutputPath(f.temporary.c_str()).c_str())) return &f.temporary;
  return nullptr;
}

// Also marks the run as failed, so callers only have to return.
void LogKeptOldSet(const std::string& missing) {
  StepFailed();
  LogFormat(kLogError, "Index files not replaced: %s is missing. The previous search files are kept.", missing.c_str());
}

// JavaScript: the page-info, page-data and recommended script arrays are
// joined into vesk_pageinfo.js; it, vesk_index.js and the settings file take
// their final names only when every part is complete.
void JoinScriptPageFiles() {
  // The final names are empty because these parts are merged into one file and never renamed
  // themselves.
  std::vector<RenamedFile> parts = {{"vesk_pageinfo.tmp", ""}, {"vesk_pagedata.tmp", ""}};
  if (g_config.RECOMMENDED && !g_config.RECOMMENDED->empty()) parts.push_back({"vesk_recommended.tmp", ""});
  const RenamedFile joined{"vesk_pageinfo.js.tmp", "vesk_pageinfo.js"};
  const RenamedFile index{kJsIndexTempName, "vesk_index.js"};
  const RenamedFile settings{SettingsTempFileName(), SettingsFileName()};
  // The index and settings files are checked along with the parts, before anything is written, so
  // an incomplete run stops here with the old set untouched.
  std::vector<RenamedFile> all = parts;
  all.push_back(index);
  all.push_back(settings);
  if (const std::string* missing = MissingFile(all)) {
    LogKeptOldSet(*missing);
    return;
  }
  const std::string joinedPath = OutputPath(joined.temporary.c_str());
  FILE* out = CreateStreamSafely(joinedPath, "wb");
  bool complete = out != nullptr;
  if (out != nullptr) {
    // The copy stands before "&& complete", so each part is still tried after a failure, and one
    // failure keeps complete false.
    for (const RenamedFile& part : parts)
      complete = CopyIntoDataFile(out, OutputPath(part.temporary.c_str()).c_str()) && complete;
    // fclose comes first in the condition: the stream must be closed in any case, and buffered
    // data that cannot be written may show up only here.
    complete = std::fclose(out) == 0 && complete;
  }
  if (!complete) {
    RemoveFile(joinedPath.c_str());
    LogKeptOldSet(joined.final);
    return;
  }
  // One set: page numbers of the index must point into the same run's pages.
  if (!SwapIndexSet(
          {{joined.temporary, joined.final}, {index.temporary, index.final}, {settings.temporary, settings.final}}))
    StepFailed();
}

// A null failure text drops the log line but still fails the run; a null created text makes
// success silent.
void CopyExtra(const char* name, const char* failure, const char* created) {
  char source[kFinalizePathSize];
  ProgramFilePath(source, "extras", nullptr, name);
  const std::string destination = OutputPath(name);
  if (CopyFileReplacing(source, destination, 0644)) {
    if (created != nullptr) LogFormat(kLogFileWrite, created, destination.c_str());
  } else {
    // Saved at once, because later calls may change errno before it is logged.
    const int error = errno;
    StepFailed();
    if (failure != nullptr) LogFileError(failure, source, error, kLogError);
  }
}

}  // namespace

namespace {

// The names a run, a job or the sitemap writer give their files before
// they take their final names.
bool IsRunTemporary(const std::string& name) {
  // Both the ending and a known prefix or name must match: vesk_wordmap.tmp is a run's file, while
  // a notes.tmp that the site keeps in the same folder is left alone.
  if (!name.ends_with(".tmp")) return false;
  if (name.starts_with("vesk_") || name.starts_with("sitemap") || name.starts_with("settings.")) return true;
  return name == "urllist.txt.tmp" || name == "searchwords.log.tmp" || name == "search_template.html.tmp" ||
         name == "search.html.tmp" || name.ends_with(".copy.tmp");
}

}  // namespace

// Deletes leftovers of this or an earlier run, except the files that a pending swap still needs.
void RemoveRunTemporaries() {
  // With an empty folder setting OutputPath would give "/name", a path in the root folder.
  if (g_config.OUTDIR[0] == '\0') return;
  // Temporaries a pending journal names are the set searches read now.
  vesk::SwapPairs pending;
  std::string journal;
  // Without a readable journal pending stays empty, and every matching temporary is removed.
  if (ReadFileSafely(OutputPath(vesk::kSwapJournalFileName), &journal)) vesk::ParseSwapJournal(journal, &pending);
  const auto journalled = [&pending](const std::string& name) {
    return std::any_of(pending.begin(), pending.end(), [&name](const auto& pair) { return pair.first == name; });
  };
  std::error_code error;
  // The names are collected first, so the folder does not change while it is being listed. A
  // folder that cannot be opened yields no names instead of an exception.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(g_config.OUTDIR, error)) {
    const std::string name = entry.path().filename().string();
    if (IsRunTemporary(name)) names.push_back(name);
  }
  for (const std::string& name : names)
    if (!journalled(name)) RemoveFile(OutputPath(name.c_str()).c_str());
}

void PrepareOutputFolder() {
  // Must come before the removal: the pending swap needs its temporaries. If it cannot be
  // completed, the journal still protects them in the next step.
  CompletePendingSwap({});
  RemoveRunTemporaries();
}

// Every file listed here is required: RenameIndexFiles gives up when one is missing, so an
// optional file may be added only under the setting that makes the run write it.
std::vector<RenamedFile> FilesToRename() {
  std::vector<RenamedFile> files;
  // Each base name gives one pair, for example vesk_wordmap.tmp and vesk_wordmap.vdat.
  for (const char* base : {"vesk_dictionary", "vesk_wordmap", "vesk_pagedata", "vesk_pagetext", "vesk_pageinfo"})
    files.push_back({std::string(base) + ".tmp", std::string(base) + ".vdat"});
  files.push_back({"vesk_dictlookup.tmp", vesk::kDictLookupFileName});
  if (g_config.SPELLING) files.push_back({"vesk_spelling.tmp", "vesk_spelling.vdat"});
  // The list may be null or empty, and in both cases no file is expected.
  if (g_config.RECOMMENDED && !g_config.RECOMMENDED->empty())
    files.push_back({"vesk_recommended.tmp", "vesk_recommended.vdat"});
  // Last, so the search reads the new settings only with the new index.
  files.push_back({SettingsTempFileName(), SettingsFileName()});
  return files;
}

// Always below the program folder; the custom script folder does not apply to templates. The
// buffer must hold kFinalizePathSize bytes.
void GetTemplateSourcePath(char* buffer) {
  switch (g_config.OUTPUT) {
    case kOutputJavaScript: ProgramFilePath(buffer, "scripts", "Javascript", "search_src.html"); break;
    case kOutputCgi: ProgramFilePath(buffer, "scripts", "CGI", "search_template_src.html"); break;
    default: ProgramFilePath(buffer, "scripts", kPhpAspFolder, "search_template_src.html"); break;
  }
}

// JavaScript output uses search.html as the page itself, so its template has another name than
// that of the other platforms.
void GetTemplatePath(char* buffer) {
  const char* name = g_config.OUTPUT == kOutputJavaScript ? "search.html" : "search_template.html";
  std::snprintf(buffer, kFinalizePathSize, "%s%c%s", g_config.OUTDIR, '/', name);
}

void GetSearchScriptSourcePath(char* buffer) {
  switch (g_config.OUTPUT) {
    case kOutputPhp: ScriptSourcePath(buffer, kPhpAspFolder, "search.php"); break;
    case kOutputAsp: ScriptSourcePath(buffer, kPhpAspFolder, "search.asp"); break;
    case kOutputJavaScript: ScriptSourcePath(buffer, "Javascript", "search.js"); break;
    default: ScriptSourcePath(buffer, "CGI", CgiProgramName()); break;
  }
}

// Logs its own failure but leaves StepFailed to the caller.
bool CopySearchScript(const char* source, const char* destination) {
  // A new file renamed over the old one: a server running the program sees
  // the old one or the whole new one. The web server runs the CGI program.
  if (!CopyFileReplacing(source, destination, g_config.OUTPUT == kOutputCgi ? 0755 : 0644)) {
    const int error = errno;
    // The same condition as in ScriptSourcePath, so the hint about the custom path appears only
    // when that path was really used.
    const bool custom = g_config.USESRCPATH && g_config.USESRCPATH_SCRIPT[0] != '\0';
    LogFileError(custom ? "Could not copy search script from: %s (Invalid custom script path in Advanced config?) [%s]"
                        : "Could not copy search script from: %s [%s]",
                 source, error, kLogError);
    return false;
  }
  return true;
}

// Returns false after logging when any step fails. The destination appears only once the whole
// text is written, which matters because InstallTemplate keeps whatever template it finds.
bool CopyTemplateWithCharset(const char* destination, const char* source) {
  std::string sourcePath = source;
  std::string destinationPath = destination;
  FILE* in = OpenFileRetry(sourcePath.data(), "rt");
  if (in == nullptr) {
    LogFormat(kLogError, "Could not open source template file: %s", source);
    return false;
  }
  // Written beside the template, then renamed over it.
  const std::string temporary = destinationPath + ".tmp";
  FILE* out = CreateStreamSafely(temporary, "w");
  if (out == nullptr) {
    LogFormat(kLogError, "Could not open destination template file: %s (%s)", destination, std::strerror(errno));
    std::fclose(in);
    return false;
  }
  char meta[256];
  std::snprintf(meta, sizeof meta, "<meta http-equiv=\"content-type\" content=\"text/html; charset=%s\" />\n",
                TemplateCharsetName());
  char piece[kTemplatePiece + 1];
  bool ok = true;
  while (std::fgets(piece, sizeof piece, in) != nullptr) {
    // The whole piece is replaced, not just the marker, so other text on the marker's line is
    // lost.
    const char* text = std::strstr(piece, kCharsetMarker) != nullptr ? meta : piece;
    if (std::fputs(text, out) < 0) ok = false;
  }
  // fgets returns null at the end of the file and on an error alike. The error state has to be
  // read before the stream is closed.
  const bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (readError) {
    LogFormat(kLogError, "Failed to read from source template file: %s", source);
    std::fclose(out);
    RemoveFile(temporary.c_str());
    return false;
  }
  if (!ok) {
    std::fclose(out);
  } else {
    // Here the stream is handed over to FinishFileSafely together with both names; the other paths
    // close it themselves.
    ok = FinishFileSafely(out, temporary, destinationPath);
  }
  if (!ok) {
    LogFormat(kLogError, "Could not write destination template file: %s (%s)", destination, std::strerror(errno));
    // A half-written template would be kept by every later run.
    RemoveFile(temporary.c_str());
  }
  return ok;
}

// Returns false only when a Content-Type tag was found and its charset differs. A file that cannot
// be read or has no such tag counts as matching, so the user is not warned without evidence.
bool CheckTemplateCharset(const char* path, int32_t codePage) {
  std::string pathBuffer = path;
  FILE* in = OpenFileRetry(pathBuffer.data(), "rt");
  if (in == nullptr) {
    LogFormat(kLogError, "Could not open template file to check charset: %s", path);
    return true;
  }
  char piece[kTemplatePiece + 1];
  char content[kMaxMetaContent + 1];
  bool same = true;
  while (std::fgets(piece, sizeof piece, in) != nullptr) {
    if (!GetMetaContent(piece, "Content-Type", content, sizeof content, true)) continue;
    same = CharsetToCodePage(content) == codePage;
    // The first Content-Type tag decides; later ones are not looked at.
    break;
  }
  if (std::ferror(in) != 0) {
    LogFormat(kLogError, "Failed to read from template file: %s", path);
    // Overrides the comparison, as the text may not have been read completely.
    same = true;
  }
  std::fclose(in);
  return same;
}

// Returns true only when pages were processed and no step failed. Both false results also clear
// the run's temporaries.
bool FinalizeIndexFiles() {
  SetProgressState(0, kStateFinishing);
  // The flag is global and may still be false from an earlier run in the same process.
  g_allFilesCreated = true;
  // Recommended-link pages count: a run of only those still has an index.
  if (g_runStats.pagesProcessed.load() <= 0) {
    LogMessage("No pages were indexed: the existing search files are left as they are.", kLogWarning);
    // Without pages there is nothing to install, so the temporaries go and the old search stays
    // usable.
    RemoveRunTemporaries();
    return false;
  }

  if (g_config.OUTPUT == kOutputJavaScript) {
    char source[kFinalizePathSize];
    GetSearchScriptSourcePath(source);
    const std::string destination = OutputPath("search.js");
    if (!CopyFileReplacing(source, destination, 0644)) {
      LogFormat(kLogError, "Could not copy search script to: %s", destination.c_str());
      StepFailed();
    }
    // The page and script are put in place before the data files, which JoinScriptPageFiles swaps
    // in together.
    InstallTemplate();
    JoinScriptPageFiles();
  } else if (PhpOrAspRun()) {
    InstallPhpAspFiles();
    RenameIndexFiles();
  } else {
    if (!g_config.ISDOTNET) CopyScripts();
    InstallTemplate();
    RenameIndexFiles();
  }

  // From here on the steps run whether or not the index was replaced; the flag is looked at only
  // after them.
  if (g_config.SITEMAP_TXT || g_config.SITEMAP_XML) WriteSitemaps();
  if (g_config.USEAUTOCOMPLETE) {
    WriteAutocompleteFile();
    // Released only after its file is written, as the writer is done with it then.
    g_autocompleteDictionary.reset();
    CopyExtra("vesk_autocomplete.js", "Could not copy autocomplete script file: %s", nullptr);
    CopyExtra("vesk_autocomplete.css", "Could not copy autocomplete css file: %s", nullptr);
  }
  if (g_config.DATERANGESEARCH) {
    CopyExtra("vesk_datepicker.js", "Could not copy date range search script file: %s",
              "Created date picker JS file: %s");
    // No failure text is passed, so a failed copy shows only in the closing error message.
    CopyExtra("vesk_datepicker.css", nullptr, "Created date picker CSS file: %s");
  }
  if (!g_allFilesCreated) {
    LogMessage("Not every search file could be created or replaced: see the errors above.", kLogError);
    // After a swap that stopped halfway the journal keeps its files from being deleted, and
    // PrepareOutputFolder can complete it later.
    RemoveRunTemporaries();
    return false;
  }
  // Only the message depends on these settings; the result is true either way.
  if (!g_config.FTPAUTO && (g_commandLine.spider || g_commandLine.offline))
    LogMessage("Successfully created all required files", kLogFileWrite);
  return true;
}
