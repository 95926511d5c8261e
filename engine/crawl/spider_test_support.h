// Test support for the spider's page-side code: an indexing run in spider
// mode (URL histories, captured log) with a URL queue, a few configured
// extensions and the queue's contents read back as a table.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/engine_config.h"
#include "engine/core/threads.h"
#include "engine/core/url_list.h"
#include "engine/crawl/robots_rules.h"
#include "engine/crawl/run_state.h"
#include "engine/crawl/url_admission.h"
#include "engine/extract/pipeline_test_support.h"
#include "engine/index/index_data.h"

// The strings are copies, so a row outlives the node that Drain frees. The defaulted comparison
// covers all five fields, so an expected row must state the kind and referrer too.
struct QueuedLink {
  std::string url;
  uint32_t type = 0;
  std::string linkText;  // "" for none
  uint32_t kind = 0;
  std::string referrer;
  bool operator==(const QueuedLink&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const QueuedLink& l) {
  return out << "{" << l.url << ", type " << l.type << ", \"" << l.linkText << "\", kind " << l.kind << ", ref "
             << l.referrer << "}";
}

inline constexpr char kTestSite[] = "http://site.test/";

// Setup and teardown write process-wide globals, so two instances must not be alive at once: the
// first one destroyed would drop the queue the other still uses.
class SpiderRun {
 public:
  explicit SpiderRun(const std::function<void()>& configure = {})
      : run_([&] {
          g_config.CURRENTMODE = 1;
          SetConfigText(g_config.BASEURL, kTestSite);
          SetConfigText(g_config.SPIDERURL, kTestSite);
          g_config.EXTENSIONS_COUNT = 0;
          AddTestExtension(".html", FileType::HTML);
          AddTestExtension(".htm", FileType::HTML);
          AddTestExtension(".php", FileType::HTML);
          AddTestExtension(".pdf", FileType::Pdf);
          AddTestExtension(".jpg", FileType::Image);
          g_config.SCAN_NOEXTENSION = 1;
          g_config.SCAN_UNKNOWNEXTENSIONS = 0;
          g_config.SCAN_FILELINKS = 0;
          g_config.SKIPURLCASE = 0;
          g_config.INDEXOPTIONS.LINKTEXT = 1;
          g_config.INDEXOPTIONS.ALTTEXT = 1;
          // Comes after the defaults, so a test can override any of them, for instance turn
          // SCAN_FILELINKS on.
          if (configure) configure();
        }) {
    g_urlQueue = std::make_unique<URLList>();
    // QueueAdmissionForm reads the start type from g_startPoint, not from the configuration, so it
    // is copied here once run_ exists.
    g_startPoint.urlType = static_cast<uint32_t>(g_config.SPIDERURLTYPE);
    g_robotsExclusions[0][0] = '\0';
    SetStopFlag(false);
  }
  ~SpiderRun() {
    g_urlQueue.reset();
    g_robotsExclusions[0][0] = '\0';
    g_startPoint.urlType = 0;
    // IsURLAdmissible raises this flag at the page limit; left set, it would carry over into the
    // next test.
    SetStopFlag(false);
  }

  // Takes every queued node, in order.
  static std::vector<QueuedLink> Drain() {
    std::vector<QueuedLink> out;
    // The popped node belongs to this loop, so its strings are copied before it is freed. The
    // queue ends up empty, but the URL history is not touched: queuing a drained URL again still
    // counts as a duplicate.
    while (URLNode* n = g_urlQueue->PopFront()) {
      out.push_back({n->url, n->urlType, n->linkText ? n->linkText : "", n->linkKind, n->referrer ? n->referrer : ""});
      FreeURLNode(n);
    }
    return out;
  }

  static std::vector<std::string> DrainUrls() {
    std::vector<std::string> out;
    for (const QueuedLink& l : Drain()) out.push_back(l.url);
    return out;
  }

  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : pipeline().Log().lines) n += l.text == text;
    return n;
  }
  int CountPrefix(const std::string& prefix) const {
    int n = 0;
    // With start position 0, rfind can match only at the beginning of the line.
    for (const auto& l : pipeline().Log().lines) n += l.text.rfind(prefix, 0) == 0;
    return n;
  }
  bool Logged(const std::string& text, uint32_t type) const { return pipeline().Log().Has(text, type); }
  std::string LogText() const {
    std::string all;
    for (const auto& l : pipeline().Log().lines) all += std::to_string(l.type) + "|" + l.text + "\n";
    return all;
  }

  PipelineRun& pipeline() const { return const_cast<PipelineRun&>(run_); }

 private:
  PipelineRun run_;
};
