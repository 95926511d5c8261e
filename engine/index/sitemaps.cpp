/*
 * Turns the page-data and page-info files of an index into a plain URL list, XML sitemaps and
 * their sitemap index, as the configuration asks. WriteSitemapsFor walks both inputs in step, one
 * record for a line, drops unusable and repeated URLs, and starts another XML file when the
 * current one is full. SitemapFiles owns the streams and the temporary names; SwapIndexSet puts
 * the outputs in place only after they are closed. Both inputs must already stand in the output
 * folder.
 */
#include "engine/index/sitemaps.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <vector>

#include "engine/core/crc64.h"
#include "engine/core/engine_config.h"
#include "engine/core/file_api.h"
#include "engine/core/index_swap.h"
#include "engine/core/logger.h"
#include "engine/core/safe_files.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/index/page_file_reader.h"
#include "engine/index/page_records.h"
#include "layout/index_layout.h"

namespace {

constexpr size_t kSitemapUrlSize = kMaxUrlLength;
constexpr char kSitemapNamespace[] = "http://www.sitemaps.org/schemas/sitemap/0.9";

std::string OutputFile(const char* name) { return std::string(g_config.OUTDIR) + "/" + name; }

// Writes the XML declaration and the opening root tag only; whoever adds the entries has to close
// the same element. The schema location is a pair: the namespace, then the schema's address below
// it.
void WriteHeader(FILE* stream, const char* element, const char* schema) {
  std::fprintf(stream,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<%s xmlns=\"%s\"\n"
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
               "xsi:schemaLocation=\"%s\n"
               "%s/%s\">\n",
               element, kSitemapNamespace, kSitemapNamespace, kSitemapNamespace, schema);
}

// The open files of one call; closed on every path. The outputs are written
// under temporary names and replace the previous sitemaps as one set; the
// temporaries of a call that does not get that far are removed.
struct SitemapFiles {
  FILE* pageData = nullptr;
  FILE* pageInfo = nullptr;
  FILE* urlList = nullptr;
  FILE* index = nullptr;
  FILE* sitemap = nullptr;
  vesk::SwapPairs set;
  bool handedOver = false;

  // A new temporary for the output `name`: never written through a link
  // planted at its name.
  FILE* Create(const char* name) {
    const std::string temporary = std::string(name) + ".tmp";
    FILE* f = CreateStreamSafely(OutputFile(temporary.c_str()), "w");
    // A pair joins the set only once its file is open, so the destructor removes nothing but
    // temporaries this call created.
    if (f != nullptr) set.emplace_back(temporary, name);
    return f;
  }
  ~SitemapFiles() {
    // A stream closed earlier has to be null by now, or it would be closed twice. Closing comes
    // before the removal below.
    for (FILE* f : {pageData, pageInfo, urlList, index, sitemap})
      if (f != nullptr) std::fclose(f);
    if (handedOver) return;
    for (const auto& pair : set) RemoveFile(OutputFile(pair.first.c_str()).c_str());
  }
};

bool AddIndexEntry(FILE* index, const char* fileName) {
  char url[kSitemapUrlSize + 1];
  uint32_t capacity = kSitemapUrlSize;
  // When the name cannot be resolved against the base, the two are joined as they stand, so the
  // base then needs its own trailing slash.
  if (ResolveURL(g_config.SITEMAP_BASEURL, fileName, url, &capacity, 0) != 0)
    std::snprintf(url, sizeof url, "%s%s", g_config.SITEMAP_BASEURL, fileName);
  std::fprintf(index, "<sitemap>\n<loc>%s</loc>\n</sitemap>\n", XmlEscapeUrl(WithoutUserInfo(url)).c_str());
  return true;
}

void WriteUrlEntry(FILE* sitemap, const std::string& url, const PageInfoHead& head) {
  std::fprintf(sitemap, "<url>\n<loc>%s</loc>\n", XmlEscapeUrl(url).c_str());
  // A date of 0 leaves lastmod out. Otherwise the day is taken in the local time zone, so a moment
  // near midnight can give another day on a machine set to a different zone.
  if (head.date != 0) {
    const time_t when = static_cast<time_t>(head.date);
    struct tm local {};
    if (localtime_r(&when, &local) != nullptr)
      std::fprintf(sitemap, "<lastmod>%.04d-%.02d-%.02d</lastmod>\n", local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday);
  }
  if (g_config.SITEMAP_USEPAGEBOOST && head.boost != 0 && head.boost != 9) {
    // Boost 4 gives 4 / 18 + 0.05 = 0.272, written as 0.3; boost 18 gives 1.05 and is cut to 1.0,
    // the highest priority the sitemap format allows. Boosts 0 and 9 write no element, which
    // leaves the format's default of 0.5.
    double priority = head.boost / 18.0 + 0.05;
    if (priority > 1.0) priority = 1.0;
    std::fprintf(sitemap, "<priority>%.1f</priority>\n", priority);
  }
  std::fputs("</url>\n", sitemap);
}

}  // namespace

// Expects a raw URL and must run just once: a second pass would escape the ampersand of each
// entity again. Control bytes become percent codes, a tab %09, because XML 1.0 bars most of them;
// other bytes, UTF-8 sequences included, pass unchanged.
std::string XmlEscapeUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size() + 16);
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", c);
          out += hex;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

void WriteSitemapHeader(FILE* stream) { WriteHeader(stream, "urlset", "sitemap.xsd"); }

void WriteSitemapIndexHeader(FILE* stream) { WriteHeader(stream, "sitemapindex", "siteindex.xsd"); }

bool WriteSitemaps() { return WriteSitemapsFor(g_pageRecords.bigHead); }

// bigHeads has to describe the page-info file on disk, since each record is read by it.
bool WriteSitemapsFor(bool bigHeads) {
  const bool xml = g_config.SITEMAP_XML != 0;
  const bool text = g_config.SITEMAP_TXT != 0;
  if (xml && g_config.SITEMAP_BASEURL[0] == '\0') {
    // A base that starts with a dot or a slash is a path, while sitemap locations have to be full
    // URLs, so it cannot stand in.
    if (g_config.BASEURL[0] == '.' || g_config.BASEURL[0] == '/') {
      LogMessage(
          "Sitemap base URL not specified. This is required for XML sitemaps. Please specify this on the "
          "Sitemaps tab of the Configuration window.",
          kLogError);
      return false;
    }
    LogMessage("Sitemap base URL not specified ... using current base URL.", kLogWarning);
    // Stored in the configuration itself, so AddIndexEntry and the prefix test below see it, as do
    // later calls.
    SetConfigText(g_config.SITEMAP_BASEURL, g_config.BASEURL);
  }

  // From here on a plain return is enough: the destructor closes what is open and removes the
  // temporaries.
  SitemapFiles files;
  std::string pageDataPath = OutputFile("vesk_pagedata.vdat");
  // The inputs are opened before any output, so a missing index file ends the call before a
  // temporary exists.
  files.pageData = OpenFileRetry(pageDataPath.data(), "rt");
  if (files.pageData == nullptr) {
    LogFormat(kLogError, "Error: Could not open or find existing pagedata file at: %s", pageDataPath.c_str());
    return false;
  }
  std::string pageInfoPath = OutputFile("vesk_pageinfo.vdat");
  files.pageInfo = OpenFileRetry(pageInfoPath.data(), "rb");
  if (files.pageInfo == nullptr) {
    LogFormat(kLogError, "Error: Could not open or find existing pageinfo file at: %s", pageInfoPath.c_str());
    return false;
  }
  int64_t pageInfoSize = -1;
  if (fseeko(files.pageInfo, 0, SEEK_END) == 0) pageInfoSize = ftello(files.pageInfo);
  // Back to the first record after the seek for the size, which stays -1 if it could not be found.
  std::rewind(files.pageInfo);
  if (text) {
    const std::string path = OutputFile("urllist.txt");
    files.urlList = files.Create("urllist.txt");
    if (files.urlList == nullptr) {
      LogFormat(kLogError, "Error: Could not open or write to sitemap text file: %s", path.c_str());
      return false;
    }
  }
  int sitemapFiles = 0;
  if (xml) {
    const std::string indexPath = OutputFile("sitemap_index.xml");
    files.index = files.Create("sitemap_index.xml");
    if (files.index == nullptr) {
      LogFormat(kLogError, "Error: Could not open or write XML sitemap index file: %s", indexPath.c_str());
      return false;
    }
    WriteSitemapIndexHeader(files.index);
    const std::string sitemapPath = OutputFile("sitemap.xml");
    files.sitemap = files.Create("sitemap.xml");
    if (files.sitemap == nullptr) {
      LogFormat(kLogError, "Error: Could not open or write XML sitemap file: %s", sitemapPath.c_str());
      return false;
    }
    WriteSitemapHeader(files.sitemap);
    sitemapFiles = 1;
    AddIndexEntry(files.index, "sitemap.xml");
  }

  // URLs already listed: a private set keyed like the URL history, so the
  // run's own history is never touched.
  std::unordered_set<uint64_t> listed;
  std::string line;
  int64_t xmlUrls = 0;
  while (ReadWholeLine(files.pageData, line)) {
    // Only a line with a bar has a page-info record. That record is read before any other test,
    // because skipping a line without reading its record would pair every later URL with the wrong
    // head.
    if (line.find('|') == std::string::npos) continue;
    PageInfoHead head;
    const PageRecordRead read = ReadPageRecord(files.pageInfo, bigHeads, pageInfoSize, &head, nullptr, nullptr);
    // Both early ends keep what is listed so far: the outputs are still completed and swapped in.
    if (read == PageRecordRead::kEnd) break;
    if (read == PageRecordRead::kBad) {
      LogFormat(kLogError, "Error: The page-info file does not match the page-data file: %s", pageInfoPath.c_str());
      break;
    }
    // A page-data file of an older run may still hold credentials.
    const std::string url = WithoutUserInfo(PageDataUrl(line, 2));
    if (url.empty()) continue;
    if (head.pageDataOffset == 0 || head.date == kPageInfoNoDate) continue;
    uint64_t key = 0;
    Crc64(url.data(), &key, static_cast<int64_t>(url.size()));
    // The key is made after the user info is gone, so addresses that differ only in credentials
    // are listed once, with the date and boost of the first.
    if (listed.count(key) != 0) continue;
    if (text) std::fprintf(files.urlList, "%s\n", url.c_str());
    listed.insert(key);
    if (!xml) continue;
    // The text list has taken the URL already; this prefix test, which ignores case, narrows only
    // the XML files.
    if (g_config.SITEMAP_USEBASEURL &&
        CompareNoCaseN(url.c_str(), g_config.SITEMAP_BASEURL, std::strlen(g_config.SITEMAP_BASEURL)) != 0)
      continue;
    ++xmlUrls;
    // With a limit of 100, URLs 1 to 100 go to sitemap.xml; URL 101 leaves remainder 1 and opens
    // sitemap2.xml (101 / 100 + 1), and URL 201 opens sitemap3.xml. The URL is counted here but
    // written below, so it lands in the new file.
    if (xmlUrls > kSitemapUrlsPerFile && xmlUrls % kSitemapUrlsPerFile == 1) {
      std::fputs("</urlset>\n", files.sitemap);
      std::fclose(files.sitemap);
      files.sitemap = nullptr;
      char name[64];
      std::snprintf(name, sizeof name, "sitemap%d.xml", static_cast<int>(xmlUrls / kSitemapUrlsPerFile) + 1);
      const std::string path = OutputFile(name);
      files.sitemap = files.Create(name);
      if (files.sitemap == nullptr) {
        LogFormat(kLogError, "Error: Could not open or write XML sitemap file: %s", path.c_str());
        return false;
      }
      ++sitemapFiles;
      WriteSitemapHeader(files.sitemap);
      AddIndexEntry(files.index, name);
    }
    WriteUrlEntry(files.sitemap, url, head);
  }

  if (xml) {
    // Written even when no URL was listed, so an empty sitemap is still a complete document.
    std::fputs("</urlset>\n", files.sitemap);
    std::fputs("</sitemapindex>\n", files.index);
  }
  bool written = true;
  // fclose writes out what is still buffered, so a full disk may show only here; the swap has to
  // wait for the answer. Clearing the pointers keeps the destructor from closing them again.
  for (FILE** f : {&files.urlList, &files.index, &files.sitemap}) {
    if (*f != nullptr && std::fclose(*f) != 0) written = false;
    *f = nullptr;
  }
  if (!written) {
    LogMessage("Error: Could not write the sitemap files", kLogError);
    return false;
  }
  // A crawler reading the folder meanwhile finds the old sitemaps or the new.
  const bool replaced = SwapIndexSet(files.set);
  // A failed swap that left its journal behind keeps its temporaries too; the destructor removes
  // them only when the swap failed and no journal exists.
  files.handedOver = replaced || FileExists(OutputFile(vesk::kSwapJournalFileName).c_str());
  if (!replaced) {
    LogMessage("Error: Could not replace the sitemap files", kLogError);
    return false;
  }
  if (text) LogMessage("Created text sitemap file (urllist.txt)", kLogFileWrite);
  if (xml) {
    LogMessage("Created XML sitemap index file (sitemap_index.xml)", kLogFileWrite);
    if (sitemapFiles == 1)
      LogMessage("Created XML sitemap file (sitemap.xml)", kLogFileWrite);
    else
      LogFormat(kLogFileWrite, "Created XML sitemap files (sitemap.xml to sitemap%d.xml)", sitemapFiles);
    if (xmlUrls == 0)
      LogMessage("Empty XML sitemap created (no valid URLs found). Check if your Sitemap Base URL is incorrect.",
                 kLogWarning);
  }
  return true;
}
