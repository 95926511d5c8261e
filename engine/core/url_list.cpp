/*
 * Builds URL nodes as single heap blocks and links them into mutex-guarded chains. NewURLNode
 * measures the texts, allocates once and has PlaceText lay them out behind the head. PushBack
 * links a node at the tail; PopFront unlinks the one at the head and hands it to the caller, who
 * must free it. Nodes still linked are freed by Clear or the destructor through FreeAllLocked.
 */
#include "engine/core/url_list.h"

#include <cstdlib>
#include <cstring>

namespace {

size_t TextRoom(const char* text) { return text ? std::strlen(text) + 1 : 0; }

// Copies text to *pos and answers where it went (null when absent).
char* PlaceText(const char* text, char*& pos) {
  // An absent text leaves pos unmoved, so the next present text follows without a gap.
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  std::memcpy(pos, text, n);
  char* placed = pos;
  pos += n;
  return placed;
}

void FreeChain(URLNode* node) {
  while (node) {
    // The link lives inside the block, so it must be read before the block is freed.
    URLNode* next = node->next;
    FreeURLNode(node);
    node = next;
  }
}

}  // namespace

URLNode* NewURLNode(uint32_t urlType, const char* url, const char* linkText, const char* baseUrl, uint32_t linkKind,
                    const char* referrer, uint8_t useLimit, uint32_t limit, int32_t boost) {
  if (!url) return nullptr;
  // Must add up to what PlaceText writes below: url "u" and linkText "text" need 2 + 5 bytes
  // behind the head.
  size_t size = sizeof(URLNode) + TextRoom(url) + TextRoom(linkText) + TextRoom(baseUrl) + TextRoom(referrer);
  // One zero-filled block: the head, then the texts.
  auto* node = static_cast<URLNode*>(std::calloc(1, size));
  if (!node) return nullptr;
  char* pos = reinterpret_cast<char*>(node + 1);
  node->urlType = urlType;
  node->linkKind = linkKind;
  node->url = PlaceText(url, pos);
  node->linkText = PlaceText(linkText, pos);
  node->baseUrl = PlaceText(baseUrl, pos);
  node->referrer = PlaceText(referrer, pos);
  node->useLimit = useLimit;
  node->limit = limit;
  node->boost = boost;
  return node;
}

void FreeURLNode(URLNode* node) { std::free(node); }

size_t URLNodeBlockSize(const URLNode* node) {
  return sizeof(URLNode) + TextRoom(node->url) + TextRoom(node->linkText) + TextRoom(node->baseUrl) +
         TextRoom(node->referrer);
}

// --- URLNodeChain ---

URLNodeChain::~URLNodeChain() {
  std::lock_guard<std::mutex> lock(mutex);
  FreeAllLocked();
}

// Takes no lock: the callers already hold the mutex, which is not recursive.
void URLNodeChain::FreeAllLocked() {
  FreeChain(head);
  head = cursor = tail = nullptr;
  count = 0;
}

URLNode* URLNodeChain::NewNode(uint32_t urlType, const char* url, const char* linkText, const char* baseUrl,
                               uint32_t linkKind, const char* referrer, uint8_t useLimit, uint32_t limit,
                               int32_t boost) {
  return NewURLNode(urlType, url, linkText, baseUrl, linkKind, referrer, useLimit, limit, boost);
}

void URLNodeChain::PushBack(URLNode* node) {
  std::lock_guard<std::mutex> lock(mutex);
  node->next = nullptr;
  node->prev = head ? tail : nullptr;
  if (head)
    tail->next = node;
  else
    head = node;
  tail = node;
  ++count;
  // A null cursor means no node is waiting, so the new one becomes the next to take.
  if (!cursor) cursor = node;
}

URLNode* URLNodeChain::Add(const char* url, uint32_t urlType, const char* linkText, const char* baseUrl,
                           uint32_t linkKind, const char* referrer, uint8_t useLimit, uint32_t limit, int32_t boost) {
  URLNode* node = NewNode(urlType, url, linkText, baseUrl, linkKind, referrer, useLimit, limit, boost);
  if (node) PushBack(node);
  return node;
}

// --- URLList ---

bool URLList::IsEmpty() {
  std::lock_guard<std::mutex> lock(mutex);
  return cursor == nullptr;
}

URLNode* URLList::PopFront() {
  std::lock_guard<std::mutex> lock(mutex);
  URLNode* node = head;
  if (!node) return nullptr;
  head = node->next;
  if (head)
    head->prev = nullptr;
  else
    tail = nullptr;
  // With the last node gone the cursor becomes null too, which is what IsEmpty tests.
  if (cursor == node) cursor = head;
  if (count > 0) --count;
  // The caller's node must not keep pointing into a chain that other threads go on changing.
  node->next = nullptr;
  node->prev = nullptr;
  return node;
}

void URLList::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  FreeAllLocked();
}
