// Form login: before a crawl, the run's session posts the configured user
// name and password to a site's login form so that the cookies it sets make
// the later downloads logged in.
//
// SubmitLoginForm fetches the login page (following redirects), finds the
// first form that holds inputs named COOKIELOGINNAME and COOKIEPASSNAME (the
// marks carry over from form to form) and has a non-empty action, and posts
// the user name, the password, COOKIEPARAMS as configured and the form's
// hidden inputs to the action resolved against the page's URL. The body is
// application/x-www-form-urlencoded throughout (hidden names and values are
// entity-decoded first). The form is posted only to the login page's own
// site (same scheme, host and port, or https for an http page). Neither the
// password nor the body is ever logged. Run thread only, before downloads
// start.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class HttpSession;

// Room for the login page (NUL-terminated) and for one name and one value
// read from it, each size + 1 bytes; a buffer that could not be had is null.
struct LoginBuffers {
  explicit LoginBuffers(size_t pageSize);
  bool Ok() const { return page && name && value; }
  size_t size;
  std::unique_ptr<char[]> page;
  std::unique_ptr<char[]> name;
  std::unique_ptr<char[]> value;
};

// What the login form of a fetched page gives: its action resolved against
// COOKIELOGINURL and its hidden inputs as encoded "name=value" pairs.
struct LoginForm {
  std::string postUrl;
  std::string hidden;
};

// Reads the login form of the page in buffers.page. False when the page has
// none (logged), its action cannot be resolved, or the action goes to
// another site (logged).
bool ReadLoginForm(LoginBuffers& buffers, LoginForm* login);

// True when the login details were posted and the site answered.
bool SubmitLoginForm(HttpSession* session, const char* loginUrl);

// text as application/x-www-form-urlencoded: letters, digits and "*-._"
// stay, a space becomes '+', every other byte "%XX".
std::string FormUrlEncode(std::string_view text);
