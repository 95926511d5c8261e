/*
 * Checks the reading of request parameters by running query strings through ReadRequestParams on a
 * handle of their own, without the globals. Params builds the request, the settings and the setup,
 * and the tests compare fields of the setup it returns. Tables of cases cover numbers, categories
 * and options, while texts and environment values are checked one by one. The environment belongs
 * to the whole process, so tests that depend on it set or unset the variables themselves.
 */
#include "search/request_params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "search/cgi_form.h"
#include "search/vesk_search.h"

namespace {

// The order of the two fields matters: the tests look for the option list "colour" at index 0 and
// the text "author" at index 1.
std::unique_ptr<veskSearch> Settings(int num_cats) {
  auto s = std::make_unique<veskSearch>();
  s->UseCats = 1;
  s->NumCats = num_cats;
  s->UseMetaFields = 1;
  s->NumMetaFields = 2;
  s->MetaFields.resize(2);
  s->MetaFields[0].Type = 3;
  s->MetaFields[0].Name = "colour";
  s->MetaFields[1].Type = 1;
  s->MetaFields[1].Name = "author";
  return s;
}

// The default sort is 2 so that the fallback can be told from a sent 0 or 1. The handle and the
// settings end with this call; the setup is returned by value and outlives them.
veskSearchSetup Params(const std::string& query, int num_cats = 4, int default_sort = 2) {
  CgiRequest r;
  r.method = "GET";
  r.query_string = query;
  auto cgi = cgiOpenRequest(r);
  EXPECT_TRUE(cgi) << query;
  auto settings = Settings(num_cats);
  veskSearchSetup setup;
  setup.DefaultSort = default_sort;
  EXPECT_TRUE(ReadRequestParams(cgi.get(), *settings, setup));
  return setup;
}

TEST(RequestParams, NothingSent) {
  unsetenv("REMOTE_ADDR");
  unsetenv("SCRIPT_NAME");
  veskSearchSetup p = Params("");
  EXPECT_EQ(p.OutputMode, kParamNotGiven);
  EXPECT_EQ(p.ClientAddress, "unknown");
  EXPECT_FALSE(p.QueryPresent);
  EXPECT_EQ(p.Query, "");
  EXPECT_EQ(p.ResultsPerPage, 10);
  EXPECT_EQ(p.Page, 1);
  EXPECT_TRUE(p.PageAbsent);
  EXPECT_EQ(p.AutoComplete, 0);
  EXPECT_EQ(p.AllAny, kParamNotGiven);
  EXPECT_EQ(p.Sort, 2);
  EXPECT_EQ(p.DateFrom, "");
  EXPECT_EQ(p.TimeFrom, 0);
  EXPECT_EQ(p.SettingsList, 0);
  EXPECT_EQ(p.ScriptPath, "");
  EXPECT_EQ(p.Categories, std::vector<int>{-1});
  ASSERT_EQ(p.MetaFieldValues.size(), 2u);
  EXPECT_EQ(p.MetaFieldValues[0].choices, std::vector<unsigned char>{255});  // -1: any option
  EXPECT_EQ(p.MetaFieldValues[1].text, "");
}

TEST(RequestParams, Values) {
  struct Case {
    const char* query;
    // A pointer to member lets one loop check a different field of the setup in each row.
    int64_t veskSearchSetup::*field;
    int64_t expected;
  };
  const Case cases[] = {
      {"vesk_xml=1", &veskSearchSetup::OutputMode, 1},
      {"vesk_xml=abc", &veskSearchSetup::OutputMode, kParamNotGiven},
      {"vesk_per_page=25", &veskSearchSetup::ResultsPerPage, 25},
      {"vesk_per_page=5000", &veskSearchSetup::ResultsPerPage, 5000},  // capped later by the settings
      {"vesk_per_page=0", &veskSearchSetup::ResultsPerPage, 10},
      {"vesk_per_page=-4", &veskSearchSetup::ResultsPerPage, 10},
      {"vesk_page=3", &veskSearchSetup::Page, 3},
      {"vesk_page=abc", &veskSearchSetup::Page, 1},
      {"vesk_page=-3", &veskSearchSetup::Page, 1},
      {"vesk_page=0", &veskSearchSetup::Page, 1},
      {"vesk_and=0", &veskSearchSetup::AllAny, 0},
      {"vesk_and=", &veskSearchSetup::AllAny, kParamNotGiven},
      {"vesk_sort=1", &veskSearchSetup::Sort, 1},
      {"vesk_sort=x", &veskSearchSetup::Sort, 2},
      {"vesk_ac=1", &veskSearchSetup::AutoComplete, 1},
      {"vesk_ltimefrom=1700000000", &veskSearchSetup::TimeFrom, 1700000000},
      {"vesk_ltimeto=-", &veskSearchSetup::TimeTo, 0},
      {"masternode=1", &veskSearchSetup::SettingsList, 1},
  };
  for (const Case& c : cases) {
    veskSearchSetup p = Params(c.query);
    EXPECT_EQ(p.*c.field, c.expected) << c.query;
  }
  // Both requests end on page 1, so PageAbsent is what tells a number that was raised from a text
  // that was no number.
  EXPECT_FALSE(Params("vesk_page=-3").PageAbsent);
  EXPECT_TRUE(Params("vesk_page=abc").PageAbsent);
}

TEST(RequestParams, QueryAndTexts) {
  veskSearchSetup p = Params("vesk_query=");
  EXPECT_TRUE(p.QueryPresent);
  EXPECT_EQ(p.Query, "");
  p = Params("vesk%5Fquery=caf%C3%A9+au+lait");
  EXPECT_TRUE(p.QueryPresent);
  EXPECT_EQ(p.Query, "café au lait");
  // The plain name wins although the encoded one is sent first: the order of lookup decides, not
  // the order in the request.
  p = Params("vesk%5Fquery=second&vesk_query=first");
  EXPECT_EQ(p.Query, "first");
  // An overlong query is cut to 2085 bytes, unlike the overlong date below, which is emptied.
  p = Params("vesk_query=" + std::string(3000, 'q'));
  EXPECT_EQ(p.Query, std::string(2085, 'q'));

  p = Params("vesk_datefrom=01/02/2024&vesk_dateto=01/02/20245");
  EXPECT_EQ(p.DateFrom, "01/02/2024");
  EXPECT_EQ(p.DateTo, "");  // 11 characters: dropped, not cut

  setenv("REMOTE_ADDR", std::string(50, '1').c_str(), 1);
  setenv("SCRIPT_NAME", "/cgi-bin/search.cgi", 1);
  p = Params("");
  EXPECT_EQ(p.ClientAddress, std::string(39, '1'));
  EXPECT_EQ(p.ScriptPath, "/cgi-bin/search.cgi");
  // 2048 is the shortest length refused, as a path must stay below that width.
  setenv("SCRIPT_NAME", std::string(2048, 's').c_str(), 1);
  EXPECT_EQ(Params("").ScriptPath, "");
  unsetenv("REMOTE_ADDR");
  unsetenv("SCRIPT_NAME");
}

TEST(RequestParams, Categories) {
  struct Case {
    const char* query;
    int num_cats;
    std::vector<int> expected;
  };
  // With 4 categories the valid numbers are 0 to 3, so of 1, 4 and 7 just 1 is left. The row with
  // an empty list entry falls through to the single name. The last row sends three numbers with
  // room for two, and the third is not stored.
  const Case cases[] = {
      {"vesk_cat[]=1&vesk_cat[]=4&vesk_cat[]=7", 4, {1}},
      {"vesk_cat[]=0&vesk_cat[]=3", 4, {0, 3}},
      {"vesk_cat%5B%5D=2&vesk_cat[]=1", 4, {2}},  // the encoded form first
      {"vesk_cat[]=-1", 4, {-1}},
      {"vesk_cat[]=-5", 4, {-1}},
      {"vesk_cat[]=-5&vesk_cat[]=2", 4, {2}},
      {"vesk_cat[]=9&vesk_cat[]=1", 4, {1}},
      {"vesk_cat=2", 4, {2}},
      {"vesk_cat=7", 4, {-1}},
      {"vesk_cat=-5", 4, {-1}},
      {"vesk_cat=abc", 4, {-1}},
      {"vesk_cat[]=&vesk_cat=3", 4, {3}},
      {"vesk_cat=0", 0, {-1}},  // no categories: all
      {"vesk_cat[]=0&vesk_cat[]=1&vesk_cat[]=2", 2, {0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Params(c.query, c.num_cats).Categories, c.expected) << c.query;
  }
}

TEST(RequestParams, MetaFieldValues) {
  struct Case {
    const char* query;
    std::vector<unsigned char> choices;
  };
  // 255 in an expected list is the stored form of -1. A sent 255 leaves nothing, and 300 adds
  // nothing to the list.
  const Case cases[] = {
      {"colour[]=2&colour[]=-1&colour[]=300", {2, 255}},
      {"colour%5B%5D=0&colour%5B%5D=254", {0, 254}},
      {"colour=5", {5}},
      {"colour=abc", {255}},
      {"colour[]=255", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Params(c.query).MetaFieldValues[0].choices, c.choices) << c.query;
  }
  veskSearchSetup p = Params("author=Jane+Doe");
  EXPECT_EQ(p.MetaFieldValues[1].text, "Jane Doe");
  // 70000 bytes exceed the limit of 65535, and the text is emptied, not shortened.
  p = Params("author=" + std::string(70000, 'a'));
  EXPECT_EQ(p.MetaFieldValues[1].text, "");
}

}  // namespace
