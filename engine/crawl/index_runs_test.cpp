// The download controls over real sessions and the test web site.
#include "engine/crawl/index_runs.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

#include "engine/core/engine_config.h"
#include "engine/crawl/http_session.h"
#include "tests/lib/crawl_server.h"

namespace {

using vesk_test::CrawlServer;
using vesk_test::HtmlRoute;
using vesk_test::Route;
using vesk_test::Site;

// A table of three records as a spider run makes it, records 0 and 2 with a
// thread, record 1 without (a thread that could not start).
class DownloadControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    g_config.DLTHREADS = 3;
    for (int i : {0, 2}) table_[i].thread = pthread_self();
    // Record 1 gets a session although it has no thread, so that a test can see the controls pass
    // it by.
    for (auto& record : table_) {
      record.session = std::make_unique<HttpSession>();
      ASSERT_TRUE(record.session->Init(0, nullptr));
      record.session->SetProgressCallback(DLThreadProgressCallback, &record);
    }
    g_dlThreadStatus = table_;
  }
  // The global pointer is cleared before table_ is destroyed with the fixture; otherwise it would
  // be left pointing at dead records.
  void TearDown() override {
    g_dlThreadStatus = nullptr;
    g_config.DLTHREADS = 2;
  }
  // The buffer is a member, so the pointer handed to the session stays valid after this returns.
  // It is one byte longer than the size given to ArmBuffer.
  int Get(DLThreadStatus& record, const std::string& url) {
    buffer_.assign(100001, '\0');
    record.session->ArmBuffer(true, buffer_.data(), 100000);
    return record.session->Request(url.c_str(), HttpSession::kModeGet, nullptr);
  }
  DLThreadStatus table_[3];
  std::string buffer_;
};

Site ProgressSite() {
  Site site;
  site.Add("/five", HtmlRoute(std::string(5000, 'f')));
  Route slow = HtmlRoute(std::string(40, 's'));
  // Forty bytes in chunks of 4 make ten pieces with a delay between them, which leaves a cancel
  // time to arrive during the body.
  slow.chunkSize = 4;
  slow.chunkDelay = 0.1;
  site.Add("/slow", slow);
  return site;
}

TEST_F(DownloadControlTest, ProgressShowsTheBytesOfATrackedTransfer) {
  CrawlServer server(ProgressSite());
  table_[0].progressId = 7;
  EXPECT_EQ(Get(table_[0], server.URL("/five")), 200);
  EXPECT_EQ(table_[0].bytesDownloaded, 5000);
  EXPECT_EQ(table_[0].bytesTotal, 5000);
  // An untracked transfer (a side file) moves the total only.
  table_[0].progressId = -1;
  // Reset because the 5000 of the first transfer would otherwise remain: with a negative
  // progressId the callback returns before it stores the count.
  table_[0].bytesDownloaded = 0;
  EXPECT_EQ(Get(table_[0], server.URL("/slow")), 200);
  EXPECT_EQ(table_[0].bytesDownloaded, 0);
  EXPECT_EQ(table_[0].bytesTotal, 40);
}

// Runs two slow transfers at once, record 0 on the test's thread and record 2 on another, while a
// third thread cancels. Both sessions get the flag, but for record 2 the callback returns 0 before
// looking at it, because the progressId is -1.
TEST_F(DownloadControlTest, CancelAbortsTrackedTransfersOnly) {
  CrawlServer server(ProgressSite());
  table_[0].progressId = 1;
  table_[2].progressId = -1;
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    SetDownloadCancel(1);
  });
  std::string tracked(41, '\0'), untracked(41, '\0');
  std::thread other([&] {
    table_[2].session->ArmBuffer(true, untracked.data(), 40);
    EXPECT_EQ(table_[2].session->Request(server.URL("/slow").c_str(), HttpSession::kModeGet, nullptr), 200);
  });
  table_[0].session->ArmBuffer(true, tracked.data(), 40);
  const int status = table_[0].session->Request(server.URL("/slow").c_str(), HttpSession::kModeGet, nullptr);
  // Both joins come before the checks, so the cancel call and the other transfer have finished
  // when the sessions are read.
  canceller.join();
  other.join();
  EXPECT_EQ(status, 200);  // the status had arrived before the abort
  EXPECT_LT(table_[0].session->Received(), 40u);
  EXPECT_EQ(table_[2].session->Received(), 40u);  // ran to its end
  EXPECT_TRUE(table_[0].session->IsCancelled());
  EXPECT_FALSE(table_[1].session->IsCancelled());  // no thread: skipped
  SetDownloadCancel(0);
  EXPECT_FALSE(table_[0].session->IsCancelled());
  EXPECT_EQ(table_[0].session->State(), kSessionCancel);  // marked, then cleared
}

TEST_F(DownloadControlTest, PauseAndResumeMarkThreadsThatRun) {
  PauseDownloadThreads();
  EXPECT_EQ(table_[0].session->State(), kSessionPaused);
  EXPECT_EQ(table_[1].session->State(), kSessionInitialising);
  EXPECT_EQ(table_[2].session->State(), kSessionPaused);
  ResumeDownloadThreads();
  EXPECT_EQ(table_[2].session->State(), kSessionResumed);
  g_dlThreadStatus = nullptr;  // no spider run: nothing happens
  PauseDownloadThreads();
  SetDownloadCancel(1);
  // Still the state left by the resume, since both calls returned at the null table.
  EXPECT_EQ(table_[0].session->State(), kSessionResumed);
}

TEST(DownloadControl, CountsRunningThreadsAndNamesErrors) {
  // The counter is global to the process, so the test compares with its starting value and not
  // with 0.
  const int32_t before = RunningDownloadCount();
  AddRunningDownload();
  AddRunningDownload();
  DownloadThreadExited();
  EXPECT_EQ(RunningDownloadCount(), before + 1);
  DownloadThreadExited();
  EXPECT_EQ(RunningDownloadCount(), before);
  EXPECT_EQ(DownloadErrorText(14, "http://u/"), "http://u/ (File size limit exceeded)");
  EXPECT_EQ(DownloadErrorText(30, "http://u/"), "Failed to read file located at http://u/");
  EXPECT_EQ(DownloadErrorText(6, "http://u/"), "");
  EXPECT_EQ(DownloadErrorText(2, "http://u/"), "Error while downloading from http://u/");
}

}  // namespace
