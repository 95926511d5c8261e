// The spider's download threads and the run-wide objects they share with
// the run thread.
//
// A download thread takes a free page slot and the next queued URL, fetches
// the URL into the slot with its own HttpSession, hands redirect targets
// back to URL admission (a redirect to the same URL is tried once more at
// once), types the answer (ClassifyDownload), attaches a .desc side file and
// marks the slot ready for the run thread. Files indexed by name only are
// checked with a HEAD request; file links go to the run thread unfetched.
// A failing URL never ends the thread: only StopFlag, the page or word limit
// (the run sets StopFlag for both) or a set-up failure do. Every way out sets
// SlotDoneEvent and, as the very last act, DownloadThreadExited.
//
// The run-wide objects exist from the run's set-up to its end; the run
// thread creates and destroys them, the download threads only use them
// (never after RunningDownloadCount has fallen to 0).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/threads.h"

class BufferQueue;
class CookieShare;
class HttpSession;

extern std::unique_ptr<BufferQueue> g_bufferQueue;
extern std::unique_ptr<CookieShare> g_cookieShare;
// The run thread's own session (robots.txt, login, thumbnails); null outside
// spider runs.
extern std::unique_ptr<HttpSession> g_mainSession;
// Set by a download thread each time it is done with a URL, and as it ends.
extern EventObject* SlotDoneEvent;
// Set once a URL of the current start point has been handled.
extern std::atomic<bool> SlotDoneFlag;

// A URL whose handling threw (a failing allocation, say) stops every thread
// and fails the run: the first such text is kept for the run thread to
// report, later ones are logged. Cleared as a run sets up (with the
// redirect chains of the run before).
std::string DownloadFailure();
void ClearDownloadFailure();

// Test seam: called with each URL as a download thread takes it; a test may
// throw from it as a failing allocation would. Empty in real runs; set only
// while no run is active.
std::function<void(const char* url)>& TestDownloadFault();

// The thread body; record is its DLThreadStatus.
void* DownloadThread(void* record);

// The sites that may receive the configured credentials: SPIDERURL, each
// BASEURL prefix and the ADDSTARTURLS base URLs.
std::vector<std::string> CredentialSites();

// The local .desc base name of a URL: folder (as given) followed by the URL
// behind its "://" with / \ : * ? " < > | written as %XX. False when an
// argument is missing.
bool URLToLocalFileName(const char* folder, const char* url, std::string* name);

// Reads a local .desc file into destination (space bytes, the text
// NUL-terminated); false, logged, when it cannot be read or is not smaller
// than space.
bool ReadLocalDescFile(const char* path, char* destination, uint64_t space);
