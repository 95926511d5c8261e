/*
 * Checks the memory layout of URL nodes and the link, cursor and count upkeep of the two list
 * classes. The queue test runs one list through filling, draining, refilling and clearing, so each
 * stage starts from the state the last one left. Popped nodes are freed by the test, and those
 * still linked by the list's destructor.
 */
#include "engine/core/url_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

URLNode* AddUrl(URLList& list, const char* url) { return list.Add(url, 0, nullptr, nullptr, 0, nullptr, 0, 0, 0); }

TEST(URLNode, HoldsItsTextsInOneBlock) {
  URLNode* n = NewURLNode(3, "http://a/", nullptr, nullptr, 1, nullptr, 1, 7, -2);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->url, "http://a/");
  EXPECT_EQ(n->linkText, nullptr);
  EXPECT_EQ(n->baseUrl, nullptr);
  EXPECT_EQ(n->referrer, nullptr);
  // The url comes first, so it starts right behind the head.
  EXPECT_EQ(reinterpret_cast<char*>(n->url), reinterpret_cast<char*>(n + 1));
  EXPECT_EQ(URLNodeBlockSize(n), sizeof(URLNode) + std::strlen("http://a/") + 1);
  EXPECT_EQ(n->urlType, 3u);
  EXPECT_EQ(n->linkKind, 1u);
  EXPECT_EQ(n->useLimit, 1);
  EXPECT_EQ(n->limit, 7u);
  EXPECT_EQ(n->boost, -2);
  FreeURLNode(n);

  URLNode* full = NewURLNode(0, "u", "text", "base", 0, "ref", 0, 0, 0);
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->linkText, "text");
  EXPECT_STREQ(full->baseUrl, "base");
  EXPECT_STREQ(full->referrer, "ref");
  // The referrer is the last text and "ref" takes 4 bytes with its terminator, so its end must be
  // the end of the block.
  EXPECT_EQ(full->referrer + 4 - reinterpret_cast<char*>(full), static_cast<long>(URLNodeBlockSize(full)));
  FreeURLNode(full);

  // A linkText does not make up for a missing url.
  EXPECT_EQ(NewURLNode(0, nullptr, "x", nullptr, 0, nullptr, 0, 0, 0), nullptr);
}

TEST(URLList, QueueOrderCountAndCursor) {
  URLList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.PopFront(), nullptr);
  EXPECT_EQ(list.count, 0);

  URLNode* a = AddUrl(list, "A");
  URLNode* b = AddUrl(list, "B");
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(b->prev, a);
  URLNode* taken = list.PopFront();
  EXPECT_EQ(taken, a);
  EXPECT_EQ(list.head, b);
  EXPECT_EQ(list.cursor, b);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(list.count, 1);
  FreeURLNode(taken);

  FreeURLNode(list.PopFront());
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.count, 0);
  // PopFront emptied the chain, so this Add has to set head, cursor and tail anew.
  URLNode* c = AddUrl(list, "C");
  EXPECT_EQ(list.head, c);
  EXPECT_EQ(list.cursor, c);
  EXPECT_EQ(list.tail, c);

  AddUrl(list, "D");
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.count, 0);
  URLNode* e = AddUrl(list, "E");
  EXPECT_EQ(list.head, e);
  EXPECT_EQ(list.cursor, e);
  EXPECT_EQ(list.tail, e);
  // A null url appends nothing, so count stays at 1 for "E".
  EXPECT_EQ(AddUrl(list, nullptr), nullptr);
  EXPECT_EQ(list.count, 1);
}

TEST(StartURLList, KeepsInsertionOrder) {
  auto list = std::make_unique<StartURLList>();
  list->Add("http://one/", 2, nullptr, "http://one/", 0, nullptr, 1, 50, 3);
  // The empty baseUrl is present, not absent: it must come back as "" rather than null.
  list->Add("/srv/two", 0, nullptr, "", 0, nullptr, 0, 0, 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_STREQ(list->head->url, "http://one/");
  EXPECT_EQ(list->head->limit, 50u);
  EXPECT_STREQ(list->head->next->url, "/srv/two");
  EXPECT_STREQ(list->head->next->baseUrl, "");
  EXPECT_EQ(list->head->next, list->tail);
}

}  // namespace
