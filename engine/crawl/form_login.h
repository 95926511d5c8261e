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

#include <string>
#include <string_view>

class HttpSession;

// True when the login details were posted and the site answered.
bool SubmitLoginForm(HttpSession* session, const char* loginUrl);

// text as application/x-www-form-urlencoded: letters, digits and "*-._"
// stay, a space becomes '+', every other byte "%XX".
std::string FormUrlEncode(std::string_view text);
