/*
 * Checks ClassifyDownload against made-up headers, without a session or network. FakeHeaders
 * supplies the two header values, and the fixture resets the global configuration before each
 * test, because typing and name blocking read it. The tests cover the accepted answers in a table,
 * then the refusals with their messages and log lines, then header values far larger than the
 * buffers they are read into.
 */
#include "engine/crawl/download_typing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/config_test_support.h"
#include "engine/core/engine_config.h"
#include "engine/core/run_statistics.h"

namespace {

// A null value stands for a header that the answer does not have. Only the pointers are kept, so
// the strings passed in must outlive the object.
class FakeHeaders : public DownloadHeaders {
 public:
  FakeHeaders(const char* type, const char* disposition) : type_(type), disposition_(disposition) {}
  bool ContentType(char* buffer, size_t* size) override { return Copy(type_, buffer, size); }
  bool ContentDisposition(char* buffer, size_t* size) override { return Copy(disposition_, buffer, size); }

 private:
  // On entry *size is the buffer's capacity with the terminator; on return it is the length
  // copied.
  static bool Copy(const char* value, char* buffer, size_t* size) {
    if (value == nullptr) return false;
    // Cuts an overlong value to fit: for a capacity of 100, at most 99 bytes are copied and one is
    // left for the terminator.
    const size_t n = std::min(std::strlen(value), *size - 1);
    std::memcpy(buffer, value, n);
    buffer[n] = '\0';
    *size = n;
    return true;
  }
  const char* type_;
  const char* disposition_;
};

class ClassifyDownloadTest : public ::testing::Test {
 protected:
  // The tests change g_config, so each one starts from the defaults and cannot pass its settings
  // on to the next.
  void SetUp() override {
    ClearEngineConfig();
    SetDefaultSettings();
    g_config.SCAN_UNKNOWNEXTENSIONS = 1;  // no extension list: every name may pass
  }
};

TEST_F(ClassifyDownloadTest, TypesByContentTypeThenByName) {
  // The first three fields are the input. The rest is expected: name is the disposition name,
  // empty for none, and slotUrl the URL after any cut.
  struct Case {
    const char* type;
    const char* disposition;
    const char* url;
    FileType expected;
    int32_t codePage;
    const char* name;
    const char* slotUrl;
  };
  // The rows pair up rules that are easy to break: a definite text/html is not overruled by
  // notes.doc, an upper-case FILENAME= is not recognised, and a URL with a query keeps its tail
  // although its extension is still read.
  const Case cases[] = {
      {"text/html; charset=utf-8", nullptr, "http://h/a", FileType::HTML, 65001, "", "http://h/a"},
      {"TEXT/HTML", nullptr, "http://h/a", FileType::HTML, 0, "", "http://h/a"},
      {"application/octet-stream", "attachment; filename=report.pdf", "http://h/get", FileType::Pdf, 0, "report.pdf",
       "http://h/get"},
      {"application/octet-stream", nullptr, "http://h/x.pdf", FileType::Pdf, 0, "", "http://h/x.pdf"},
      {"application/octet-stream", nullptr, "http://h/x", FileType::Unknown, 0, "", "http://h/x"},
      {"video/mp4", "inline; filename=clip.mp4", "http://h/v", GetConfiguredFileType(".mp4"), 0, "clip.mp4",
       "http://h/v"},
      {"text/html", "attachment; filename*=UTF-8''notes.doc", "http://h/n", FileType::HTML, 0, "notes.doc",
       "http://h/n"},
      {"text/html", "attachment; filename=\"a b.html\"", "http://h/n", FileType::HTML, 0, "a b.html", "http://h/n"},
      {"text/html", "attachment; FILENAME=x.pdf", "http://h/n", FileType::HTML, 0, "", "http://h/n"},
      {"image/svg+xml", nullptr, "http://h/i.gif", FileType::Image, 0, "", "http://h/i.gif"},
      {"image", nullptr, "http://h/i", FileType::Image, 0, "", "http://h/i"},
      {"application/octet-stream", nullptr, "http://h/file.pdf;jsessionid=1", FileType::Pdf, 0, "",
       "http://h/file.pdf"},
      {"application/octet-stream", nullptr, "http://h/file.pdf;x?y=1", FileType::Pdf, 0, "", "http://h/file.pdf;x?y=1"},
      {nullptr, nullptr, "http://h/t.txt", FileType::Text, 0, "", "http://h/t.txt"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", nullptr, "http://h/s", FileType::Office2007,
       0, "", "http://h/s"},
      {"text/html", "attachment; filename=", "http://h/e", FileType::HTML, 0, "", "http://h/e"},
      {"text/html", "attachment; filename*=UTF-8notes.doc", "http://h/e", FileType::HTML, 0, "", "http://h/e"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as every row runs through the same assertions.
    SCOPED_TRACE(std::string(c.type ? c.type : "(none)") + " / " + c.url);
    FakeHeaders headers(c.type, c.disposition);
    DownloadTyping t = ClassifyDownload(headers, c.url);
    // Ends the whole test at the first refused row, since the fields checked below would mean
    // little without ok.
    ASSERT_TRUE(t.ok) << t.failure;
    EXPECT_EQ(t.type, c.expected);
    EXPECT_EQ(t.codePage, c.codePage);
    EXPECT_EQ(t.dispositionName, c.name);
    EXPECT_EQ(t.url, c.slotUrl);
  }
  // The name has 252 + 4 = 256 characters, one more than the limit, so it must be dropped.
  const std::string longName = "attachment; filename=" + std::string(252, 'n') + ".pdf";
  FakeHeaders tooLong("text/html", longName.c_str());
  EXPECT_EQ(ClassifyDownload(tooLong, "http://h/l").dispositionName, "");
}

TEST_F(ClassifyDownloadTest, FailsUnsupportedTypesAndBlockedNames) {
  CapturingLog log;
  // The table marks this subtype as decided by name, and with no disposition name the answer
  // fails.
  FakeHeaders java("application/java", nullptr);
  DownloadTyping t = ClassifyDownload(java, "http://h/j");
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.failure, "http://h/j (Unsupported Content-type)");
  FakeHeaders video("video/mp4", nullptr);
  EXPECT_FALSE(ClassifyDownload(video, "http://h/v").ok);

  // The Content-Type alone would type the page, but the name is refused.
  g_config.SCAN_UNKNOWNEXTENSIONS = 0;
  FakeHeaders blocked("text/html", "attachment; filename=evil.xyz");
  t = ClassifyDownload(blocked, "http://h/b");
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.failure, "http://h/b (Content-Disposition filename blocked by config)");
  EXPECT_TRUE(log.Has("Skipping evil.xyz (Blocked by extensions list)", kLogSkipped));
  // Logging the skipped file must leave no reason behind that a later URL could be reported with.
  EXPECT_EQ(SkipReason(), 0u);

  // Lets the .html name pass the extension check again, so that only the skip list can refuse it.
  g_config.SCAN_UNKNOWNEXTENSIONS = 1;
  SetConfigText(g_config.SKIPPAGES[0], "secret");
  FakeHeaders skipped("text/html", "attachment; filename=secret.html");
  EXPECT_FALSE(ClassifyDownload(skipped, "http://h/s").ok);
  EXPECT_TRUE(log.Has("Skipping secret.html (Blocked by page skip list)", kLogSkipped));
}

// The values are cut to the buffer before parsing. The type must survive because text/html stands
// at the front, and the names must come out empty.
TEST_F(ClassifyDownloadTest, SurvivesHostileHeaders) {
  const std::string longType = "text/html; charset=" + std::string(70000, 'c');
  // The name must still exceed 255 characters after the cut. The prefix takes 21, so this holds
  // while kMaxDisposition is at least 21 + 256 = 277.
  const std::string longDispo = "attachment; filename=" + std::string(70000, 'd');
  // Has no apostrophe, so the extended form yields no name at any length.
  const std::string quoteless = "attachment; filename*=" + std::string(5000, 'q');
  for (const auto& [type, dispo] : {std::pair{longType, std::string()}, std::pair{std::string("text/html"), longDispo},
                                    std::pair{std::string("text/html"), quoteless}}) {
    FakeHeaders h(type.c_str(), dispo.empty() ? nullptr : dispo.c_str());
    DownloadTyping t = ClassifyDownload(h, "http://h/x");
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.type, FileType::HTML);
    EXPECT_EQ(t.dispositionName, "");
  }
}

}  // namespace
