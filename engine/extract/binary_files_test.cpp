/*
 * Runs IndexDescFile on small fixture files inside a PipelineRun and checks the page fields, the
 * indexed tokens, the skip reason and the log. The page and the skip reason are globals, so the
 * tests set them to known values before the call.
 */
#include "engine/extract/binary_files.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/extract/pipeline_test_support.h"

namespace {

TEST(SideFiles, TitleDescriptionAndKeywordsFromTheSideFile) {
  PipelineRun run;
  const std::string side = run.WriteFixture(
      "setup.exe.desc",
      "<title>Setup program</title>\n<meta name=\"description\" content=\"Installs the viewer\">\n"
      "<meta name=\"keywords\" content=\"installer, viewer\">\n<meta name=\"VESKPAGEBOOST\" content=\"3\">\n");
  g_currentPage.pageBoost = -2;  // the side file's own boost replaces what the page had
  ASSERT_TRUE(IndexDescFile(side.c_str()));
  EXPECT_EQ(PipelineRun::Title(), "Setup program");
  EXPECT_EQ(PipelineRun::Description(), "Installs the viewer");
  EXPECT_EQ(g_currentPage.pageBoost, 3);
  for (const char* word : {"setup", "installs", "installer"}) {
    EXPECT_NE(run.Tokens().find(word), std::string::npos) << word << " in " << run.Tokens();
  }
}

TEST(SideFiles, UnreadableOrTooLargeLeavesThePage) {
  // The fixture below has 16 bytes of markup and 100 spaces, so its 116 bytes exceed this limit.
  PipelineRun run([] { g_config.MAXFILESIZE_LIMIT = 100; });
  std::strcpy(g_currentPage.title.get(), "kept");
  const std::string big = run.WriteFixture("big.desc", "<title>x</title>" + std::string(100, ' '));
  SetSkipReason(0);
  EXPECT_FALSE(IndexDescFile(big.c_str()));
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipMaxFileSize));
  EXPECT_TRUE(run.Log().HasText("Maximum file size limit reached for DESC file " + big +
                                " (check configuration settings)"));
  // Reset between the calls, so that the next check cannot pass on the reason left by the first.
  SetSkipReason(0);
  EXPECT_FALSE(IndexDescFile(run.Run().PathOf("missing.desc").c_str()));
  EXPECT_EQ(SkipReason(), static_cast<uint32_t>(kSkipUnreadable));
  EXPECT_EQ(PipelineRun::Title(), "kept");
}

}  // namespace
