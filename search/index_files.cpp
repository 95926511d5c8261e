/*
 * Opens the files a search needs, in a fixed order, and drops what was loaded from them. Opening
 * stops at the first failure, and the result of finishing the request is passed back; 1 means that
 * opening went through. Handles, tables and the page-text size live in the search object, which
 * keeps them until they are freed.
 */
#include "search/index_files.h"

#include <sys/stat.h>

#include <cstring>

#include "search/vesk_search.h"

void veskSearch::PrintIndexError(const char* text, bool line_end_after) {
  const bool xml = OutputMode == 1;
  if (xml) PrintStr("<vesk:error>");
  PrintStr(text);
  if (xml) PrintStr("</vesk:error>");
  // The line end belongs to XML output; in other modes line_end_after has no effect.
  if (xml && line_end_after) PrintStr("\n");
}

void veskSearch::FreeIndexData() {
  PageDataFile.reset();
  PageTextFile.reset();
  // -1 stands for an unknown size, as it does when the page text is not a regular file.
  PageTextSize = -1;
  WordmapFile.reset();
  PageInfoTable = {};
  PageOffsets.Close();
  PageInfoImage.reset();
  DictLookup.Close();
  Dictionary.Clear();
  BasewordPool.Release();
  VariantPool.Release();
  TextWindow = {};
  RecommendedTable = {};
  SpellingTable = {};
  // Cleared together with the table, so the flag cannot outlast the data it speaks of.
  SpellingLoaded = false;
  SpellingFile.reset();
}

int veskSearch::OpenIndexFiles(veskSearchSetup&) {
  auto fail = [this](const std::string& message) {
    PrintIndexError(message.c_str(), true);
    return FinishRequest();
  };

  IndexPath = SetFilePath(PageDataFileName);
  PageDataFile.reset(myfopen(IndexPath.c_str(), "r"));
  if (!PageDataFile) {
    return fail("Unable to open " + PageDataFileName + "<br />Check file permissions and that file exists");
  }

  // A missing recommended file is no failure; a reader out of memory has
  // finished the page itself.
  if (Recommended == 1 && readRecommended() < 0) return 0;

  if (readPageinfo() != 0) {
    return fail("Unable to open " + PageInfoFileName + "<br />Check file permissions and that file exists");
  }

  if (DisplayContext == 1 || AllowExactPhrase == 1) {
    IndexPath = SetFilePath(PageTextFileName);
    PageTextFile.reset(myfopen(IndexPath.c_str(), "rb"));
    if (!PageTextFile)
      return fail("Unable to open vesk_pagetext.vdat<br />Check file permissions and that file exists");
    // fgets reads one byte less than it is told, so the probe takes up to 6 bytes and a
    // terminator. An empty file gives null and is not refused.
    char probe[kPlaceholderProbeBytes + 2] = {0};
    if (std::fgets(probe, kPlaceholderProbeBytes + 1, PageTextFile.get()) != nullptr &&
        std::strncmp(probe, "This", 4) == 0) {
      PageTextFile.reset();
      return fail(
          "<b>Vesk config error:</b> The \"vesk_pagetext.vdat\" file is not properly created for the search "
          "settings specified in \"setting.php\"<br />Please check that you have re-indexed and try again.");
    }
    // The probe moved the stream; every reader seeks before it reads.
    myfseek(PageTextFile.get(), 0);
    struct stat st;
    PageTextSize = fstat(fileno(PageTextFile.get()), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  }

  IndexPath = SetFilePath(kWordmapFileName);
  WordmapFile.reset(myfopen(IndexPath.c_str(), "rb"));
  if (!WordmapFile) return fail(kCannotFindIndex);

  // Unlike the failures above, this one adds no message here and just finishes the request.
  if (Spelling == 1 && OpenSpelling() != 0) {
    return FinishRequest();
  }
  return 1;
}
