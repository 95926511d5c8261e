/*
 * Checks URL domains, date ranges, request numbers and the decisions on meta fields. The free
 * functions are called directly, while the MetaFilter fixture loads the character data and gives
 * each test its own search object. Tests set the case and money switches on that object before
 * they call Passes(), which wraps one request and one page value.
 */
#include "search/matching.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "search/search_test_support.h"
#include "textkeys/ucdata.h"

namespace {

TEST(Matching, UrlDomain) {
  struct Case {
    const char* url;
    const char* domain;
  } const cases[] = {
      {"https://example.test/a/b", "example.test"},
      {"http://EXAMPLE-domain", "EXAMPLE-domain"},
      {"://example.test/", ""},  // "://" at the very start
      {"https://", ""},          // nothing after it
      {"https:///path", ""},     // an empty domain
      {"file.html", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDomain(c.url), c.domain) << c.url;
  // These two lines pin the limit: 2082 bytes are kept whole, one more gives an empty domain.
  EXPECT_EQ(UrlDomain("http://" + std::string(2082, 'x')).size(), 2082u);
  EXPECT_EQ(UrlDomain("http://" + std::string(2083, 'x')), "");
}

TEST(Matching, DateRangeTexts) {
  int64_t lower = 0, upper = 0;
  ASSERT_TRUE(ParseDateRange("02/03/2020", "02/03/2020", true, &lower, &upper));
  std::time_t t = static_cast<std::time_t>(lower);
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_mon, 1);  // month first: 3 February
  EXPECT_EQ(local.tm_mday, 3);
  // From 00:00:00 to 23:59:59 is 82800 + 3540 + 59 seconds.
  EXPECT_EQ(upper - lower, 86399);
  ASSERT_TRUE(ParseDateRange("02/03/2020", "02/03/2020", false, &lower, &upper));
  t = static_cast<std::time_t>(lower);
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_mon, 2);  // day first: 2 March
  EXPECT_EQ(local.tm_mday, 2);
  // A zero, a missing part, an empty text, letters and a negative number; the second date is
  // valid, so the first must cause the failure.
  for (const char* bad : {"0/03/2020", "02/03", "", "a/b/c", "-1/2/2020"}) {
    EXPECT_FALSE(ParseDateRange(bad, "02/03/2020", false, &lower, &upper)) << bad;
  }
}

TEST(Matching, MetaRequestNumbers) {
  EXPECT_EQ(MetaRequestNumber("12.5", true), 1250u);
  EXPECT_EQ(MetaRequestNumber("0.29", true), 29u);  // 0.005 mends the float's shortfall
  // Without hundredths %u stops at the point.
  EXPECT_EQ(MetaRequestNumber("12.5", false), 12u);
  EXPECT_EQ(MetaRequestNumber("abc", false), 0u);
  // The value fits a float, so it reaches the upper clamp.
  EXPECT_EQ(MetaRequestNumber("1e30", true), UINT32_MAX);
}

class MetaFilter : public testing::Test {
 protected:
  // The data is looked up in the working directory; a failed load skips the test body.
  void SetUp() override { ASSERT_EQ(ucdata_load(".", 0xC0), 0); }
  std::unique_ptr<veskSearch> s = MakeSearch(1);
  bool Passes(int type, int mode, const std::string& request, const PageMetaValue& value) {
    SearchMetaField field;
    field.Type = type;
    field.SearchMethod = mode;
    MetaFieldValue r;
    r.text = request;
    return s->MetaValuePasses(field, r, value);
  }
  static PageMetaValue Number(int32_t v) {
    PageMetaValue p;
    p.number = v;
    return p;
  }
  static PageMetaValue Text(const std::string& t) {
    PageMetaValue p;
    p.text = t;
    return p;
  }
};

TEST_F(MetaFilter, NumbersByMode) {
  // The request is 10 throughout, and each mode is tried at the boundary and one step beside it.
  // Mode 0 takes the equality branch.
  struct Case {
    int mode;
    int32_t page;
    bool passes;
  } const cases[] = {{1, 9, true},   {1, 10, false}, {2, 10, true}, {2, 11, false}, {3, 11, true},
                     {3, 10, false}, {4, 10, true},  {4, 9, false}, {0, 10, true},  {0, 9, false}};
  for (const Case& c : cases) EXPECT_EQ(Passes(0, c.mode, "10", Number(c.page)), c.passes) << c.mode << " " << c.page;
  EXPECT_FALSE(Passes(0, 0, "10", Number(-1)));  // no value
  // Both settings are needed before type 4 reads "12.5" as 1250.
  s->UseMetaFields = 1;
  s->MetaMoneyShowDec = 1;
  EXPECT_TRUE(Passes(4, 2, "12.5", Number(1250)));
  EXPECT_FALSE(Passes(4, 2, "12.5", Number(1251)));
}

TEST_F(MetaFilter, TextsAndOptions) {
  s->ToLowerSearchWords = 1;
  EXPECT_TRUE(Passes(1, 5, "wide", Text("WorldWide")));
  // The page text is shorter than the request, so it cannot contain it.
  EXPECT_FALSE(Passes(1, 5, "wide", Text("wid")));
  EXPECT_FALSE(Passes(1, 0, "wide", Text("worldwide")));
  EXPECT_TRUE(Passes(1, 0, "wide", Text("WIDE")));
  EXPECT_FALSE(Passes(1, 0, "wide", Text("")));
  // The same pair passed above with case folding on.
  s->ToLowerSearchWords = 0;
  EXPECT_FALSE(Passes(1, 0, "wide", Text("WIDE")));
  PageMetaValue option;
  option.options = {2};
  EXPECT_TRUE(Passes(2, 0, "2", option));
  EXPECT_FALSE(Passes(2, 0, "3", option));
  option.options = {255};
  // The request number equals the page's byte, but "none" is refused before they are compared.
  EXPECT_FALSE(Passes(2, 0, "255", option));

  SearchMetaField one, several;
  one.Type = 2;
  several.Type = 3;
  MetaFieldValue any_one, any_several, chosen;
  any_one.text = "-1";
  // One 255 makes the whole list "any", even beside a real choice.
  any_several.choices = {1, 255};
  chosen.choices = {1};
  EXPECT_TRUE(veskSearch::MetaRequestIsAny(one, any_one));
  EXPECT_TRUE(veskSearch::MetaRequestIsAny(several, any_several));
  EXPECT_FALSE(veskSearch::MetaRequestIsAny(several, chosen));
  PageMetaValue none;
  EXPECT_FALSE(s->MetaValuePasses(several, chosen, none));
}

}  // namespace
