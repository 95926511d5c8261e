/*
 * Runs the form-data layer on requests built in memory, so the tests need neither a web server nor
 * CGI variables set. `Get` and `Post` turn text into a handle, and `Pairs` copies a handle's pairs
 * into strings that can be compared whole. Most tests walk a table of inputs with the expected
 * result beside each. The layer keeps one state code for the whole process, so a test has to read
 * it before the next call that sets it.
 */
#include "search/cgi_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The request is gone when this returns, so callers can use the pairs only because they point into
// the handle's own `raw`, not into `query_string`.
std::unique_ptr<CGI> Get(const std::string& query) {
  CgiRequest r;
  r.method = "GET";
  r.query_string = query;
  return cgiOpenRequest(r);
}

// A POST whose body is `body`; `length` is CONTENT_LENGTH as sent.
std::unique_ptr<CGI> Post(const std::string& body, const std::string& length,
                          const std::string& type = "application/x-www-form-urlencoded") {
  CgiRequest r;
  r.method = "POST";
  r.content_type = type;
  r.content_length = length;
  std::string copy = body;
  // The size takes in the string's terminating null, so that an empty body still gives a buffer of
  // one byte. The stream reads straight from `copy`, which therefore has to outlive it.
  r.body = fmemopen(copy.data(), copy.size() + 1, "r");
  auto cgi = cgiOpenRequest(r);
  std::fclose(r.body);
  return cgi;
}

// `CgiPair` holds bare pointers, and comparing those would compare addresses; as strings, the text
// and the order of the pairs are compared.
std::vector<std::pair<std::string, std::string>> Pairs(const CGI& cgi) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const CgiPair& p : cgi.pairs) out.emplace_back(p.name, p.value);
  return out;
}

using PairList = std::vector<std::pair<std::string, std::string>>;

// A name runs up to the next '=' and may take in a '&' on the way, while text with no '=' after it
// gives no pair. So "a=1&&b=2" yields "a", then "&b", and the end of "a=1&" yields nothing.
TEST(CgiForm, SplitsAndDecodesPairs) {
  struct Case {
    const char* query;
    PairList pairs;
  };
  const Case cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"a&b=2", {{"a&b", "2"}}},
      {"q=x%3Dy", {{"q", "x=y"}}},
      {"a=", {{"a", ""}}},
      {"no-equals-sign", {}},
      {"q=new+york%21", {{"q", "new york!"}}},
      {"q=%4a%4A", {{"q", "JJ"}}},
      {"q=%2B+", {{"q", "+ "}}},                    // '+' turns into a space before %XX decoding
      {"vesk%5Fquery=x", {{"vesk%5Fquery", "x"}}},  // names stay as sent
      {"q=50%", {{"q", "50%"}}},                    // a '%' without two characters stays
      {"q=50%4", {{"q", "50%4"}}},
      {"q=%zz", {{"q", "S"}}},  // digits are not checked: (16 * 35 + 35) mod 256
      {"a=1&", {{"a", "1"}}},
      {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
  };
  for (const Case& c : cases) {
    auto cgi = Get(c.query);
    ASSERT_TRUE(cgi) << c.query;
    EXPECT_EQ(Pairs(*cgi), c.pairs) << c.query;
  }
}

TEST(CgiForm, RepeatedNamesAreFoundInOrder) {
  auto cgi = Get("a=1&b=x&a=2&A=3");
  ASSERT_TRUE(cgi);
  // The cursor moves from lookup to lookup: the first leaves it on "b", the second passes "b" and
  // stops after "a=2", and the third sees just "A=3" and runs to the end. Reordering these lines
  // changes the results.
  EXPECT_STREQ(cgiValueFirst(cgi.get(), "a"), "1");
  EXPECT_STREQ(cgiValueNext(cgi.get(), "a"), "2");
  EXPECT_EQ(cgiValueNext(cgi.get(), "a"), nullptr);  // names are case-sensitive
  EXPECT_STREQ(cgiValueFirst(cgi.get(), "a"), "1");  // rewinds
  EXPECT_EQ(cgiValueFirst(nullptr, "a"), nullptr);
  EXPECT_EQ(cgiFirst(nullptr), 0);
}

// The type matches in any letter case and with parameters after ';', but not with a letter more.
// An empty length counts as 0 and opens without pairs; a sign, a trailing letter, an overflowing
// number or 1048577, one above `kCgiMaxContentLength`, gives `CGI_IO`.
TEST(CgiForm, OpensOnlyFormRequests) {
  struct Case {
    const char* method;
    const char* type;
    const char* length;
    const char* body;
    int state;
    size_t pairs;
  };
  const Case cases[] = {
      {"POST", "application/x-www-form-urlencoded", "7", "a=1&b=2", CGI_OK, 2},
      {"POST", "application/x-www-form-urlencoded", "3", "a=1&b=2", CGI_OK, 1},  // only CONTENT_LENGTH bytes
      {"POST", "application/x-www-form-urlencoded", "0", "a=1", CGI_OK, 0},
      {"POST", "application/x-www-form-urlencoded", "", "a=1", CGI_OK, 0},
      {"POST", "application/x-www-form-urlencoded; charset=UTF-8", "3", "a=1", CGI_OK, 1},
      {"POST", "Application/X-WWW-Form-Urlencoded", "3", "a=1", CGI_OK, 1},
      {"POST", "application/x-www-form-urlencodedx", "3", "a=1", CGI_CONTENT_TYPE, 0},
      {"POST", "multipart/form-data", "3", "a=1", CGI_CONTENT_TYPE, 0},
      {"POST", "application/x-www-form-urlencoded", "10", "a=1", CGI_IO, 0},  // short body
      {"POST", "application/x-www-form-urlencoded", "-1", "a=1", CGI_IO, 0},
      {"POST", "application/x-www-form-urlencoded", "abc", "a=1", CGI_IO, 0},
      {"POST", "application/x-www-form-urlencoded", "3x", "a=1", CGI_IO, 0},
      {"POST", "application/x-www-form-urlencoded", "1048577", "a=1", CGI_IO, 0},
      {"POST", "application/x-www-form-urlencoded", "99999999999999999999", "a=1", CGI_IO, 0},
      {"PUT", "", "", "", CGI_METHOD, 0},
      {"", "", "", "", CGI_METHOD, 0},
      {"get", "", "", "", CGI_METHOD, 0},
  };
  for (const Case& c : cases) {
    CgiRequest r;
    r.method = c.method;
    r.content_type = c.type;
    r.content_length = c.length;
    std::string body = c.body;
    r.body = fmemopen(body.data(), body.size() + 1, "r");
    auto cgi = cgiOpenRequest(r);
    std::fclose(r.body);
    EXPECT_EQ(cgiState(), c.state) << c.method << " " << c.type << " " << c.length;
    // A handle comes back exactly when the state is `CGI_OK`; the pair count is compared only
    // then, so the 0 in the failing rows is never looked at.
    EXPECT_EQ(static_cast<bool>(cgi), c.state == CGI_OK);
    if (cgi) {
      EXPECT_EQ(cgi->pairs.size(), c.pairs) << c.length;
    }
  }
  auto empty_get = Get("");
  ASSERT_TRUE(empty_get);
  EXPECT_TRUE(empty_get->pairs.empty());
}

TEST(CgiForm, IntegerValues) {
  struct Case {
    const char* query;
    int state;
    int64_t value;
  };
  const Case cases[] = {
      {"n=12", CGI_OK, 12},
      {"n=-3", CGI_OK, -3},
      {"n=%2B7", CGI_OK, 7},
      {"n=%20%2012", CGI_OK, 12},
      {"n=12abc", CGI_OK, 12},
      {"n=9223372036854775807", CGI_OK, INT64_MAX},
      {"n=", CGI_NO_DATA, 99},
      {"n=+++", CGI_NO_DATA, 99},  // "+++" decodes to spaces: nothing left
      {"n=-", CGI_NOT_A_NUMBER, 99},
      {"n=abc", CGI_NOT_A_NUMBER, 99},
      {"n=%091", CGI_NOT_A_NUMBER, 99},  // only spaces are skipped
      {"m=1", CGI_ABSENT, 99},
  };
  for (const Case& c : cases) {
    auto cgi = Get(c.query);
    // The start value -1 differs from the fallback 99, so a failing call that left `v` untouched
    // would show up.
    int64_t v = -1;
    int state = cgiValueInteger(cgi.get(), "n", v, 99);
    EXPECT_EQ(state, c.state) << c.query;
    EXPECT_EQ(cgiState(), c.state) << c.query;
    EXPECT_EQ(v, c.state == CGI_OK ? c.value : 99) << c.query;
  }
}

// With `max` 5, the values 3, empty, 9, 1 give {3, 1}: the empty one and the 9 are skipped. When
// the 9 comes first, the call ends with `CGI_NO_DATA` and stores no count.
TEST(CgiForm, IntegerLists) {
  struct Case {
    const char* query;
    int max;
    int state;
    std::vector<int> values;  // empty: count keeps its entry value
  };
  const Case cases[] = {
      {"c=3&c=&c=9&c=1", 5, CGI_OK, {3, 1}},
      {"c=9&c=1", 5, CGI_NO_DATA, {}},
      {"c=9&c=1", 0, CGI_OK, {9, 1}},
      {"c=abc&c=2", 0, CGI_OK, {0, 2}},  // the first value is taken unchecked
      {"c=&c=2", 0, CGI_NO_DATA, {}},
      {"d=1", 0, CGI_ABSENT, {}},
      {"c=1&c=2&c=3&c=4", 0, CGI_OK, {1, 2, 3}},  // capacity 3
  };
  for (const Case& c : cases) {
    auto cgi = Get(c.query);
    int values[3] = {0, 0, 0};
    int count = 3;
    EXPECT_EQ(cgiValueIntegerArray(cgi.get(), "c", values, count, c.max), c.state) << c.query;
    if (c.values.empty()) {
      EXPECT_EQ(count, 3) << c.query;
    } else {
      EXPECT_EQ(std::vector<int>(values, values + count), c.values) << c.query;
    }
  }
}

TEST(CgiForm, StringValuesAndMessages) {
  auto cgi = Get("d=2024-01-15&e=2024-01-155");
  std::string out = "x";
  // The date is exactly 10 bytes long and fits; the 11 bytes of "e" are cut to the same text, so
  // only the state tells the two apart.
  EXPECT_EQ(cgiValueString(cgi.get(), "d", out, 10), CGI_OK);
  EXPECT_EQ(out, "2024-01-15");
  EXPECT_EQ(cgiValueString(cgi.get(), "e", out, 10), CGI_CUT_SHORT);
  EXPECT_EQ(out, "2024-01-15");
  EXPECT_EQ(cgiValueString(cgi.get(), "f", out, 10), CGI_ABSENT);
  EXPECT_EQ(out, "");
  // Reads the message of state 8, left by the lookup of "f" above; a call in between that sets the
  // state would change it.
  EXPECT_STREQ(cgiStateMsg(), "No value was submitted");
  cgiStateSet(2);
  EXPECT_STREQ(cgiStateMsg(), "MIME content type error");
  cgiStateSet(9);
  EXPECT_STREQ(cgiStateMsg(), "");
  cgiStateSet(-1);
  EXPECT_STREQ(cgiStateMsg(), "");
  EXPECT_STREQ(cgiEnvGet("VESK_SURELY_NOT_SET_ANYWHERE"), "");
}

// The length 26 is 14 bytes for the first pair, 1 for '&' and 11 for the second. `Post` has closed
// the stream and dropped its buffer by the time the pairs are read, so they must live in the
// handle.
TEST(CgiForm, PostBodyIsCutInPlace) {
  auto cgi = Post("vesk_query=a+b&vesk_page=2", "26");
  ASSERT_TRUE(cgi);
  EXPECT_EQ(Pairs(*cgi), (PairList{{"vesk_query", "a b"}, {"vesk_page", "2"}}));
}

}  // namespace
