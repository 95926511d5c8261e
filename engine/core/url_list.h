// URL nodes, the spider's URL queue and the configured start-point lists.
//
// A URLNode is one zero-filled memory block: the head below, directly
// followed by its texts, each zero-terminated, in the order url, linkText,
// baseUrl, referrer. An absent text takes no room and its pointer is null,
// so a node's block is sizeof(URLNode) plus, per present text, its length
// plus one. Texts never change after the node is made (the page-deletion job
// may clear a url in place). Free a node with FreeURLNode.
//
// Both lists are doubly linked chains head..tail with a cursor (the first
// node not yet taken, always equal to head here) and a count; every chain
// operation holds the list's own mutex. count may be read without the lock
// for reporting only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Crawl rule of a URL.
enum URLType : uint32_t {
  kUrlIndexAndFollow = 0,
  kUrlIndexOnly = 1,
  kUrlFollowOnly = 2,
  kUrlStartQueueOutside = 3,  // start point: outside links queued as type 1
  kUrlFileLink = 4,           // "file://" link, fetched without HTTP
  kUrlStartNotIndexed = 5,    // start point not indexed; all links queued as type 1
};

// How a queued URL was found.
enum LinkKind : uint32_t {
  kLinkPage = 0,      // href of a or area, or a start URL
  kLinkEmbedded = 1,  // src of frame, embed, iframe or img
  kLinkScript = 6,    // found in script or XML text
};

struct URLNode {
  uint32_t urlType;
  uint32_t linkKind;
  char* url;       // always present (a folder path in the start-folder list)
  char* linkText;  // or null
  char* baseUrl;   // or null; start points only
  char* referrer;  // or null
  uint8_t useLimit;
  uint32_t limit;
  int32_t boost;
  URLNode* next;
  URLNode* prev;
};

// Builds a node; null when url is null or memory runs out.
URLNode* NewURLNode(uint32_t urlType, const char* url, const char* linkText, const char* baseUrl, uint32_t linkKind,
                    const char* referrer, uint8_t useLimit, uint32_t limit, int32_t boost);

// Frees a node taken from a list (null is fine).
void FreeURLNode(URLNode* node);

// Size of a node's block: head plus each present text and its terminator.
size_t URLNodeBlockSize(const URLNode* node);

// The chain both lists share: nodes head..tail, cursor, count and mutex.
class URLNodeChain {
 public:
  URLNodeChain() = default;
  URLNodeChain(const URLNodeChain&) = delete;
  URLNodeChain& operator=(const URLNodeChain&) = delete;
  // Frees every node under the mutex.
  virtual ~URLNodeChain();

  static URLNode* NewNode(uint32_t urlType, const char* url, const char* linkText, const char* baseUrl,
                          uint32_t linkKind, const char* referrer, uint8_t useLimit, uint32_t limit, int32_t boost);
  void PushBack(URLNode* node);
  // Builds and appends a node; null (nothing appended) when it cannot be made.
  URLNode* Add(const char* url, uint32_t urlType, const char* linkText, const char* baseUrl, uint32_t linkKind,
               const char* referrer, uint8_t useLimit, uint32_t limit, int32_t boost);

  std::atomic<int32_t> count{0};  // read without the lock by the statistics
  URLNode* head = nullptr;
  URLNode* cursor = nullptr;
  URLNode* tail = nullptr;
  std::mutex mutex;

 protected:
  void FreeAllLocked();
};

// The spider's URL queue (filled by the run and download threads, drained by
// the download threads) and the page-deletion job's list of URLs.
class URLList : public URLNodeChain {
 public:
  bool IsEmpty();
  // Unlinks and answers the first node (the caller frees it), or null.
  URLNode* PopFront();
  void Clear();
};

// Additional start points of the configuration (ADDSTARTURLS/ADDSTARTDIRS).
// Complete before a run starts; walked from head through next.
class StartURLList : public URLNodeChain {};
