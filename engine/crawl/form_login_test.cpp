/*
 * Runs the form login against a CrawlServer and checks what reached the server, what was logged
 * and what SubmitLoginForm returned. A fixture test calls Start, which builds the server, a
 * SpiderRun with the login settings and a session with cookies on; the test then submits and reads
 * the posts back from the server. Bodies are decoded by FormFields, which shares no code with
 * FormUrlEncode, so a mistake in the encoder cannot cancel itself out. A test may call Start
 * repeatedly; server_, run_ and session_ then belong to the last call.
 */
#include "engine/crawl/form_login.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/text_util.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/spider_test_support.h"
#include "tests/lib/crawl_server.h"

namespace {

using vesk_test::CrawlServer;
using vesk_test::HtmlRoute;
using vesk_test::Route;
using vesk_test::Site;

// Evaluated during static initialisation, so libcurl is set up before a test runs; Start asserts
// the result.
const bool g_curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
// Mixes characters that have a meaning in a form body, such as '+', '&' and '%', so a value posted
// without encoding would come back from FormFields altered or cut.
const char kPassword[] = "p+ss@w&rd %/";

// The fields of a form body as the server's side reads them.
std::map<std::string, std::string> FormFields(const std::string& body) {
  // The bound i + 2 < size asks for two characters after the percent sign: for "%2F" it reads 2 <
  // 3 and gives a slash. A shorter tail is kept as plain text.
  auto decode = [](std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  std::map<std::string, std::string> fields;
  size_t at = 0;
  // Splitting comes before decoding, so an encoded '&' or '=' stays inside its value:
  // "token=c%26d%3De" gives token the value "c&d=e". The last pair sets at to size + 1, which ends
  // the loop. A piece without '=' is skipped, and a repeated name keeps its last value.
  while (at <= body.size()) {
    size_t end = body.find('&', at);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) fields[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    at = end + 1;
  }
  return fields;
}

// COOKIEPARAMS is given in encoded form because it is posted as configured, while the user name
// with its '@' and '&' has to be encoded on the way.
void LoginSettings(const std::string& loginUrl) {
  g_config.USE_COOKIELOGIN = 1;
  SetConfigText(g_config.COOKIELOGINURL, loginUrl);
  SetConfigText(g_config.COOKIELOGINNAME, "user");
  SetConfigText(g_config.COOKIELOGINVALUE, "me@site&co");
  SetConfigText(g_config.COOKIEPASSNAME, "pass");
  SetConfigText(g_config.COOKIEPASSNAME_PASSWORD, kPassword);
  SetConfigText(g_config.COOKIEPARAMS, "lang=en&remember=1");
}

// LoginSite's gated page requires this very cookie, so a 200 for that page proves that the session
// kept it.
Route LoginAnswer() {
  Route ok = HtmlRoute("<p>welcome</p>");
  ok.setCookies = {"sid=42; Path=/"};
  return ok;
}

// The login page lies under /account/, so relative actions resolve there: "login.php" to
// /account/login.php and "sub/in.php" to /account/sub/in.php, the two paths that take a POST.
struct LoginSite {
  explicit LoginSite(const std::string& page) {
    site.Add("/account/login.html", HtmlRoute(page));
    site.Add("POST /account/login.php", LoginAnswer());
    site.Add("POST /account/sub/in.php", LoginAnswer());
    Route gated = HtmlRoute("<p>members only</p>");
    gated.requireCookie = "sid=42";
    site.Add("/members.html", gated);
  }
  Site site;
};

class FormLogin : public ::testing::Test {
 protected:
  // When site is given it is served as it is and page is ignored. The server has to exist before
  // the run because the settings need its URL, and the CA bundle must be set before Init, which
  // reads it. SetCookies comes after Init because it needs the handle.
  void Start(const std::string& page, bool tls = false, const Site* site = nullptr) {
    ASSERT_TRUE(g_curlReady);
    // One run at a time: the old one's teardown would free the new one's tables.
    session_.reset();
    run_.reset();
    server_.reset();
    server_ = std::make_unique<CrawlServer>(site != nullptr ? *site : LoginSite(page).site, tls);
    if (tls) g_httpTestSettings.caBundle = server_->CAPath();
    run_ = std::make_unique<SpiderRun>([&] {
      LoginSettings(server_->URL("/account/login.html"));
      g_config.MAXFILESIZE_LIMIT = 16384;
    });
    session_ = std::make_unique<HttpSession>();
    ASSERT_TRUE(session_->Init(0, nullptr));
    session_->SetCookies(true);
  }
  // Clearing the CA path keeps a TLS test's setting from reaching the sessions of later tests.
  void TearDown() override {
    session_.reset();
    run_.reset();
    g_httpTestSettings.caBundle.clear();
  }

  bool Submit() { return SubmitLoginForm(session_.get(), g_config.COOKIELOGINURL); }
  std::vector<vesk_test::LoggedRequest> Posts() const {
    std::vector<vesk_test::LoggedRequest> posts;
    for (const auto& r : server_->Requests())
      if (r.method == "POST") posts.push_back(r);
    return posts;
  }
  // Looks for both shapes of the password: the start of the raw text and the whole encoded text,
  // "p%2Bss%40w%26rd+%25%2F". It only means something while kPassword is the configured password.
  void ExpectNoSecretInLog() const {
    for (const auto& line : run_->pipeline().Log().lines) {
      EXPECT_EQ(line.text.find("p+ss"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find(FormUrlEncode(kPassword)), std::string::npos) << line.text;
    }
  }

  // Members are destroyed in reverse order, so the session goes first and the server last.
  std::unique_ptr<CrawlServer> server_;
  std::unique_ptr<SpiderRun> run_;
  std::unique_ptr<HttpSession> session_;
};

const char kTwoForms[] =
    "<html><body><form action=\"/search\"><input name=\"q\"></form>"
    "<FORM method=post ACTION=\"login.php\"><input type=\"text\" name=\"user\">"
    "<input type=\"password\" name=\"pass\">"
    "<input type=\"hidden\" name=\"token\" value=\"a/b+c&amp;d=e%f\">"
    "<input type='HIDDEN' name='next' value='/members.html?x=1'>"
    "<input type=\"hidden\" name=\"empty\" value=\"\"><input name=\"untyped\" value=\"u\">"
    "<input type=\"submit\" value=\"Go\"></form></body></html>";

TEST_F(FormLogin, SecondFormWinsAndEveryValueArrivesIntact) {
  Start(kTwoForms);
  EXPECT_TRUE(Submit());
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/account/login.php");
  // The whole map is compared, so a field too many fails as well: the untyped input and the submit
  // button must not be posted. The "&amp;" in the token's markup must arrive as a plain '&'.
  const std::map<std::string, std::string> expected = {
      {"user", "me@site&co"}, {"pass", kPassword},      {"lang", "en"},
      {"remember", "1"},      {"token", "a/b+c&d=e%f"}, {"next", "/members.html?x=1"},
  };
  EXPECT_EQ(FormFields(posts[0].body), expected) << posts[0].body;
  EXPECT_TRUE(run_->Logged("Automatic login details submitted to " + server_->URL("/account/login.php"), kLogQueue));
  ExpectNoSecretInLog();

  // The cookie of the answer opens the gated page.
  std::string page(4096, '\0');
  // The session writes a NUL after the last byte, so the capacity of 4000 has to stay below the
  // string's 4096 bytes.
  session_->ArmBuffer(true, page.data(), 4000);
  EXPECT_EQ(session_->Request(server_->URL("/members.html").c_str(), HttpSession::kModeGet, nullptr), 200);
  // The session keeps the bare pointer, so it is disarmed before page goes out of scope.
  session_->ArmBuffer(false, nullptr, 0);
}

TEST_F(FormLogin, BodyWithoutExtrasIsTheTwoPairs) {
  Start("<form action=\"login.php\"><input name=\"user\"><input name=\"pass\"></form>");
  // These changes must follow Start, whose settings callback would overwrite them.
  g_config.COOKIEPARAMS[0] = '\0';
  SetConfigText(g_config.COOKIELOGINVALUE, "plain");
  SetConfigText(g_config.COOKIEPASSNAME_PASSWORD, "secret");
  EXPECT_TRUE(Submit());
  ASSERT_EQ(Posts().size(), 1u);
  EXPECT_EQ(Posts()[0].body, "user=plain&pass=secret");
}

TEST_F(FormLogin, FormsThatDoNotCount) {
  struct Case {
    const char* name;
    std::string page;
    std::string postPath;  // "" when nothing may be posted
  };
  // In the first case the names found in the form without an action still count when the next form
  // brings one. In the split case the second form is posted, since only there have both names been
  // seen.
  const Case cases[] = {
      {"empty action, then a relative one",
       "<form action=\"\"><input name=\"user\"><input name=\"pass\"></form>"
       "<form action=\"sub/in.php\"><input name=\"x\"></form>",
       "/account/sub/in.php"},
      {"first input without a name",
       "<form action=\"login.php\"><input type=\"text\"><input name=\"user\"><input name=\"pass\"></form>", ""},
      {"fields split over two forms",
       "<form action=\"/a\"><input name=\"user\"></form><form action=\"login.php\"><input name=\"pass\"></form>",
       "/account/login.php"},
      {"no form", "<p>nothing</p>", ""},
      {"unclosed form", "<form action=\"login.php\"><input name=\"user\"><input name=\"pass\">", ""},
      {"another host", "<form action=\"http://evil.test/steal\"><input name=\"user\"><input name=\"pass\"></form>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.page);
    EXPECT_EQ(Submit(), !c.postPath.empty());
    const auto posts = Posts();
    if (c.postPath.empty()) {
      EXPECT_TRUE(posts.empty());
      EXPECT_TRUE(run_->Logged("Unable to automatically fill login form on page: " +
                                   std::string(g_config.COOKIELOGINURL),
                               kLogWarning));
    } else {
      ASSERT_EQ(posts.size(), 1u);
      EXPECT_EQ(posts[0].path, c.postPath);
    }
    ExpectNoSecretInLog();
  }
  // run_ is still the run of the last case, so "another host" has to stay at the end of the table.
  EXPECT_TRUE(run_->Logged("Login form not sent: its action goes to another site (evil.test)", kLogWarning));
}

TEST_F(FormLogin, HttpsPageNeverPostsToHttp) {
  Start("<form action=\"http://127.0.0.1:1/login.php\"><input name=\"user\"><input name=\"pass\"></form>", true);
  EXPECT_FALSE(Submit());
  EXPECT_TRUE(Posts().empty());
  // The one GET shows that the page did arrive over TLS, so the refusal comes from the form's
  // action and not from a failed download.
  EXPECT_EQ(server_->Count("GET", "/account/login.html"), 1);
}

// Covers three outcomes of fetching the login page: a redirect that leads to it, a status other
// than 200 (logged as an error) and no connection at all (logged as a warning).
TEST_F(FormLogin, LoginPageStatuses) {
  Site site;
  site.Add("/start", vesk_test::RedirectRoute("/account/login.html", 302));
  site.Add("/account/login.html",
           HtmlRoute("<form action=\"login.php\"><input name=\"user\"><input name=\"pass\"></form>"));
  site.Add("POST /account/login.php", LoginAnswer());
  site.Add("/closed", HtmlRoute("no", 403));
  Start("", false, &site);
  EXPECT_TRUE(SubmitLoginForm(session_.get(), server_->URL("/start").c_str()));
  EXPECT_FALSE(SubmitLoginForm(session_.get(), server_->URL("/closed").c_str()));
  EXPECT_TRUE(run_->Logged("Error: Login page did not return HTTP 200 Status as required: " + server_->URL("/closed") +
                               " (HTTP Status: 403)",
                           kLogError));
  EXPECT_FALSE(SubmitLoginForm(session_.get(), "http://127.0.0.1:1/login.html"));
  EXPECT_TRUE(run_->Logged("Failed to connect to login page: http://127.0.0.1:1/login.html", kLogWarning));
}

// The login's answer may redirect: within the site it is followed as a GET,
// to another site (another port is one) never, whatever the status.
TEST_F(FormLogin, RedirectsOfThePostStayOnTheSiteAsGets) {
  // A second server on its own port stands for the other site; its empty request list proves that
  // no hop arrived there.
  Site elsewhere;
  elsewhere.Add("/*", LoginAnswer());
  CrawlServer other(elsewhere);
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    Site site;
    site.Add("/account/login.html",
             HtmlRoute("<form action=\"login.php\"><input name=\"user\"><input name=\"pass\"></form>"));
    site.Add("POST /account/login.php", vesk_test::RedirectRoute(other.URL("/steal"), status));
    Start("", false, &site);
    // The redirect is refused, yet the site has answered the POST, so the login still counts as
    // submitted.
    EXPECT_TRUE(Submit());
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_TRUE(run_->Logged("Redirect to another site not followed: " + other.URL("/steal"), kLogWarning));

    // The second round keeps the status but points the redirect into the same site, where it has
    // to be followed.
    site.Add("POST /account/login.php", vesk_test::RedirectRoute("/account/welcome.html", status));
    site.Add("/account/welcome.html", LoginAnswer());
    Start("", false, &site);
    EXPECT_TRUE(Submit());
    const auto requests = server_->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, "/account/welcome.html");
    EXPECT_EQ(requests.back().body, "");
    EXPECT_EQ(Posts().size(), 1u);
  }
  EXPECT_TRUE(other.Requests().empty());
}

// The limit set in Start is 16384 bytes. The raw page stays below it, but the encoded values do
// not: h0 takes 3 * 2082 = 6246 bytes and h1 6249, together 12495, and h2 with 6252 would make
// 18747. So h0 and h1 are posted whole and h2 is left out.
TEST_F(FormLogin, HiddenInputsBeyondTheFileSizeLimit) {
  std::string page = "<form action=\"login.php\"><input name=\"user\"><input name=\"pass\">";
  for (int i = 0; i < 6; ++i) {
    // Every '/' takes three bytes once encoded.
    page += "<input type=hidden name=\"h" + std::to_string(i) + "\" value=\"" + std::string(2082 + i % 3, '/') + "\">";
  }
  page += "</form>";
  Start(page);
  EXPECT_TRUE(Submit());
  EXPECT_TRUE(run_->Logged("Failed to maintain hidden form values (exceeded max. file size specified)", kLogWarning));
  ASSERT_EQ(Posts().size(), 1u);
  const auto fields = FormFields(Posts()[0].body);
  ASSERT_EQ(fields.count("h1"), 1u);
  EXPECT_EQ(fields.at("h0"), std::string(2082, '/'));
  EXPECT_EQ(fields.at("h1"), std::string(2083, '/'));
  EXPECT_EQ(fields.count("h2"), 0u);
}

// '~' is outside the kept set and becomes "%7E"; the two bytes of a UTF-8 letter are encoded one
// by one.
TEST(FormUrlEncode, Bytes) {
  EXPECT_EQ(FormUrlEncode("a b+c/d@e&f=g%h*-._~\xC3\xA9"), "a+b%2Bc%2Fd%40e%26f%3Dg%25h*-._%7E%C3%A9");
}

}  // namespace
