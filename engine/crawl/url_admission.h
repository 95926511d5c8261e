// URL admission: the one way a URL enters the spider's queue.
//
// QueueURL cuts the fragment from its own copy of a URL, canonicalises and
// escapes it, asks IsURLAdmissible, applies the current start point's
// base-URL rule (its base URL may hold several ';'-separated prefixes) and
// URL type, drops URLs queued before (the URL history) and appends the rest
// to g_urlQueue.
// A refused URL is logged ("Skipping ...") and counted once per run through
// the skipped-URL history. The start point's base URL and type are copied
// under a shared g_startPointLock; the queue and the histories guard
// themselves, so any thread may call these (the run thread for page links,
// download threads for redirect targets). A history that cannot grow throws
// its RunFailure.
//
// Schemes: only http and https are crawled; while SCAN_FILELINKS is on a
// "file:" URL is admitted (as type 4) when FileLinkAllowed says so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/url_util.h"

#include "engine/core/url_list.h"

// The spider's URL queue: exists only during a spider run, which creates and
// frees it; null otherwise (QueueURL then queues nothing).
extern std::unique_ptr<URLList> g_urlQueue;

// True when the URL was appended to the queue. linkText and referrer may be
// null. url holds at most kMaxUrlLength characters (longer ones are refused).
bool QueueURL(const char* url, uint32_t urlType, const char* linkText, uint32_t linkKind, const char* referrer);

// The form of a URL that QueueURL queues (fragment cut, canonical,
// escaped); empty when it is too long to be queued.
std::string AdmissionForm(const char* url);

// QueueURL for a URL already in that form (a non-empty AdmissionForm).
bool QueueAdmissionForm(const char* form, uint32_t urlType, const char* linkText, uint32_t linkKind,
                        const char* referrer);

// True when the URL may be crawled under the run's filters and limits; may
// set the calling thread's SkipReason. Reaching MAXPAGES_LIMIT (pages
// processed and redirect targets queued together) stops the run and cancels
// every download.
bool IsURLAdmissible(const char* url);

// True when a "file:" URL names, after one percent-decoding, a regular file
// that resolves (symbolic links followed) inside STARTDIR or one of the
// ADDSTARTDIRS folders. Refused outright: another host than localhost, a
// relative path, "%00" and escaped '/' or '\'. localPath (may be null)
// receives the resolved path, which is the file to open.
// A start folder of "/" allows no file link.
bool FileLinkAllowed(const char* url, std::string* localPath = nullptr);
// With SCAN_FILELINKS on: one warning for STARTDIR and for each ADDSTARTDIRS
// folder that is "/", naming the setting.
void WarnOfRootFileLinkFolders();
