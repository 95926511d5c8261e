/*
 * Tests thumbnail URLs, paths and lookups, then the category flags set by page name or by category
 * name. Each test works in a PipelineRun of its own, which clears the page record, while settings
 * go into the global g_config. The thumbnail tests add a site folder and base URL once the run
 * exists; the category tests that need settings make them in the run's configure callback. Results
 * are read back from the image buffer, the captured log or the flags.
 */
#include "engine/extract/thumbnails.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/extract/categories.h"
#include "engine/extract/pipeline_test_support.h"
#include "engine/index/index_data.h"

namespace {

constexpr const char* kBase = "http://www.example.test/site/";

// ASSERT_GE leaves only this helper, not the test that called it. The record's suffix is not set
// here.
void ThumbRule(const char* extension, FileType type, const char* folder, const char* prefix,
               const char* thumbExtension = "") {
  const int i = AddExtension(extension, nullptr);
  ASSERT_GE(i, 0);
  ExtensionRecord& r = g_config.EXTENSIONS[i];
  r.fileType = type;
  r.useThumbs = 1;
  SetConfigText(r.thumbsPath, folder);
  SetConfigText(r.thumbsPrefix, prefix);
  SetConfigText(r.thumbsExt, thumbExtension);
}

class Thumbnails : public ::testing::Test {
 protected:
  // The run comes first because PathOf needs it; STARTDIR and the base URL then name the same
  // site, one as a local path and one as a URL.
  void SetUp() override {
    run_ = std::make_unique<PipelineRun>([this] { configure_(); });
    start_ = run_->Run().PathOf("site");
    SetConfigText(g_config.STARTDIR, start_);
    g_currentBaseURL = kBase;
  }
  std::function<void()> configure_ = [] {};
  std::unique_ptr<PipelineRun> run_;
  std::string start_;
};

TEST_F(Thumbnails, UrlsAndPathsByFolderKind) {
  const std::string doc = start_ + "/docs/report.pdf";
  const struct {
    const char* display;  // null: the local document
    const char* folder;
    const char* prefix;
    const char* thumbExtension;
    std::string url;
    std::string path;  // empty: none (a URL folder)
  } cases[] = {
      {nullptr, "thumbs/", "tn_", "", std::string(kBase) + "docs/thumbs/tn_report.jpg",
       start_ + "/docs/thumbs/tn_report.jpg"},
      {nullptr, "/thumbs/", "tn_", ".png", "/thumbs/tn_report.png", start_ + "/thumbs/tn_report.png"},
      {nullptr, "", "", "", std::string(kBase) + "docs/report.jpg", start_ + "/docs/report.jpg"},
      {nullptr, "http://img.example.test/t", "", "", "http://img.example.test/t/report.jpg", ""},
      {"http://www.example.test/a/b/Report.PDF.pdf", "small", "s_", "",
       "http://www.example.test/a/b/small/s_Report.jpg", ""},
  };
  for (const auto& c : cases) {
    const std::string display = c.display != nullptr ? c.display : doc;
    EXPECT_EQ(BuildThumbnailURL(display.c_str(), c.folder, c.prefix, "", c.thumbExtension), c.url) << c.folder;
    // Documents given by URL are checked for the URL only, so their empty path is not looked at.
    // For the local document an empty path means BuildThumbnailPath must answer false.
    if (c.display != nullptr) continue;
    std::string path;
    EXPECT_EQ(BuildThumbnailPath(display.c_str(), &path, c.folder, c.prefix, "", c.thumbExtension), !c.path.empty());
    if (!c.path.empty()) {
      EXPECT_EQ(path, c.path) << c.folder;
    }
  }
}

TEST_F(Thumbnails, RecordsChecksAndUsualExtensions) {
  g_config.SCAN_CHECKTHUMBS = 1;
  ThumbRule(".pdf", FileType::Pdf, "thumbs/", "tn_");
  ThumbRule(".doc", FileType::Doc, "http://img.example.test/", "w_");
  const int plain = AddExtension(".txt", nullptr);
  SetConfigText(g_config.EXTENSIONS[plain].imageUrl, "text.gif");

  const std::string doc = start_ + "/docs/report.pdf";
  char image[kPageImageUrlSize] = "";
  // The file does not exist yet, so the URL is written and cleared again; once the file is there
  // the same call keeps it. The log names the local path tried, not the URL.
  FindThumbnail(image, FileType::Pdf, doc.c_str(), ".pdf");
  EXPECT_STREQ(image, "");
  EXPECT_TRUE(run_->Log().HasText("Thumbnail not found: " + start_ + "/docs/thumbs/tn_report.jpg"));
  std::filesystem::create_directories(start_ + "/docs/thumbs");
  run_->WriteFixture("site/docs/thumbs/tn_report.jpg", "jpeg");
  FindThumbnail(image, FileType::Pdf, doc.c_str(), ".pdf");
  EXPECT_EQ(std::string(image), std::string(kBase) + "docs/thumbs/tn_report.jpg");

  // A Word file under an extension of its own takes the ".doc" record; a
  // URL folder is kept unchecked offline.
  const std::string word = start_ + "/letters/memo.rtfd";
  FindThumbnail(image, FileType::Doc, word.c_str(), ".rtfd");
  EXPECT_STREQ(image, "http://img.example.test/w_memo.jpg");
  // ThumbRule was not used for .txt, so the record's own image is copied and no check is made,
  // although SCAN_CHECKTHUMBS is on.
  FindThumbnail(image, FileType::Text, (start_ + "/a.txt").c_str(), ".txt");
  EXPECT_STREQ(image, "text.gif");
}

// "/press/" is a pattern of both News and Press. News is exclusive and stands first, so a press
// page shows whether matching stops there.
void Categories() {
  g_config.USECATS = 1;
  g_config.CATEGORIES = {
      {"News", "", "/news/;/press/", kCategoryExclusive}, {"Press", "", "/press/", 0}, {"Guides", "", "guide", 0}};
}

std::string Flags() { return g_currentPage.categoryFlags.get(); }

// Flags hold one character per category in configured order, the default last when in use.
// /site/Guide/press-kit.html gets only Guides, as it lacks the closing slash of "/press/".
// about.html matches none, yet the answer is still true.
TEST(Categories, PatternsExclusiveAndDefault) {
  for (const bool useDefault : {false, true}) {
    PipelineRun run([&] {
      Categories();
      g_config.USEDEFCATNAME = useDefault ? 1 : 0;
    });
    const struct {
      const char* name;
      const char* flags;  // without the default category
      const char* withDefault;
    } cases[] = {
        {"/site/press/2024.html", "100", "1000"},       // exclusive: only the first
        {"/site/Guide/press-kit.html", "001", "0010"},  // patterns ignore case
        {"/site/press/guide.html", "100", "1000"},
        {"/site/about.html", "000", "0001"},
    };
    for (const auto& c : cases) {
      ResetPageRecord();
      EXPECT_TRUE(AssignCategories(c.name, g_currentPage.categoryFlags.get()));
      EXPECT_EQ(Flags(), useDefault ? c.withDefault : c.flags) << c.name;
    }
  }
}

// Flags add up until ResetPageRecord: the 0010 set by GUIDES is still there in 1010. The added
// "news" has the same name ignoring case, but the exclusive News before it ends the search, so the
// fourth flag stays 0.
TEST(Categories, NamesSetFlagsUntilAnExclusiveOne) {
  PipelineRun run([] {
    Categories();
    g_config.CATEGORIES.push_back({"news", "", "", 0});
  });
  ResetPageRecord();
  ApplyCategoryByName("GUIDES", g_currentPage.categoryFlags.get());
  EXPECT_EQ(Flags(), "0010");
  ApplyCategoryByName("news", g_currentPage.categoryFlags.get());  // the first is exclusive
  EXPECT_EQ(Flags(), "1010");
  ResetPageRecord();
  ApplyCategoryByName("unknown", g_currentPage.categoryFlags.get());
  EXPECT_EQ(Flags(), "0000");
}

// With categories off the buffer keeps its content, and a null one is accepted.
TEST(Categories, NotInUse) {
  PipelineRun run;
  char flags[4] = "00";
  EXPECT_FALSE(AssignCategories("/press/", nullptr));
  EXPECT_FALSE(AssignCategories("/press/", flags));
  ApplyCategoryByName("News", flags);
  EXPECT_STREQ(flags, "00");
}

}  // namespace
