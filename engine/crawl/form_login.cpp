/*
 * Logs in to a site by filling in its own login form before a crawl. SubmitLoginForm downloads the
 * login page into LoginBuffers, ReadLoginForm finds the form holding the configured user and
 * password fields, collects its hidden inputs and resolves its action address, and the details are
 * then posted through the same HttpSession. The name and value buffers are scratch space that each
 * tag lookup overwrites, so results are copied into strings before the next one. Each failure ends
 * the login with false, and nothing is posted unless the action passes the site check.
 */
#include "engine/crawl/form_login.h"

#include <string.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/core/engine_config.h"
#include "engine/core/entities.h"
#include "engine/core/logger.h"
#include "engine/core/text_util.h"
#include "engine/core/url_util.h"
#include "engine/crawl/http_session.h"
#include "engine/crawl/index_runs.h"
#include "engine/crawl/link_extraction.h"

namespace {

// The session never keeps a buffer of this call once it returns.
class DisarmOnExit {
 public:
  explicit DisarmOnExit(HttpSession* session) : session_(session) {}
  // Runs on each way out of SubmitLoginForm, including the early returns after a failed request.
  // On the normal path the buffer has been disarmed once already, so disarming twice must do no
  // harm.
  ~DisarmOnExit() { session_->ArmBuffer(false, nullptr, 0); }
  DisarmOnExit(const DisarmOnExit&) = delete;
  DisarmOnExit& operator=(const DisarmOnExit&) = delete;

 private:
  HttpSession* session_;
};

// The secret leaves no copy in freed memory.
class WipedString {
 public:
  WipedString() = default;
  // A plain memset just before the memory is freed may be dropped by the optimizer; explicit_bzero
  // may not.
  ~WipedString() { explicit_bzero(text.data(), text.size()); }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  std::string text;
};

// The parts of an address that decide where a form's details would go. All three stay empty when
// the address has no "://".
struct Site {
  std::string scheme, host, port;
};

Site SiteOf(const char* url) {
  Site site;
  const char* separator = std::strstr(url, "://");
  if (separator == nullptr) return site;
  site.scheme.assign(url, static_cast<size_t>(separator - url));
  ToLowerAscii(site.scheme.data());
  const char* host = separator + 3;
  size_t end = std::strcspn(host, "/?#");
  std::string authority(host, end);
  // User details before '@' are not part of the host. The last '@' counts, so "a@b@host" still
  // gives "host".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const size_t colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" has a ']' after its last colon and
  // so no port, while "[::1]:8080" gives port 8080.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    site.port = authority.substr(colon + 1);
    authority.erase(colon);
  }
  site.host = authority;
  ToLowerAscii(site.host.data());
  if (site.port.empty()) site.port = site.scheme == "https" ? "443" : "80";
  return site;
}

// A login form's details go only back to the site that served the form.
bool SameLoginSite(const char* loginUrl, const char* actionUrl) {
  const Site login = SiteOf(loginUrl);
  const Site action = SiteOf(actionUrl);
  // An address that could not be split has an empty host and is refused, so two such addresses do
  // not count as the same site.
  if (login.host.empty() || login.host != action.host) return false;
  if (login.scheme == action.scheme) return login.port == action.port;
  // Moving up from http to https is allowed on any port, since the two defaults differ anyway.
  // Moving down from https to http is refused: it would send the password unencrypted.
  return login.scheme == "http" && action.scheme == "https";
}

// Reads the input names of the form between form and formEnd into the two
// marks; the first lookup takes only the form's first input tag.
void ReadInputNames(char* form, const char* formEnd, LoginBuffers& buffers, bool* userSeen, bool* passSeen) {
  char* at = form;
  bool first = true;
  while (!(*userSeen && *passSeen)) {
    char* gt = GetTagAttribute(at, "<input", "name", formEnd, buffers.name.get(), buffers.size, !first);
    if (gt == nullptr) return;
    // The comparison is case-sensitive, so the configured names must be spelled as on the page.
    if (std::strcmp(buffers.name.get(), g_config.COOKIELOGINNAME) == 0) *userSeen = true;
    if (std::strcmp(buffers.name.get(), g_config.COOKIEPASSNAME) == 0) *passSeen = true;
    at = gt;
    first = false;
  }
}

// The hidden inputs of the form as "name=value" pairs joined by '&'; each
// input's name and value are read from that input's own tag.
std::string HiddenInputs(char* form, const char* formEnd, LoginBuffers& buffers) {
  const size_t limit = static_cast<size_t>(g_config.MAXFILESIZE_LIMIT) + kUrlBufferSize;
  std::string hidden;
  char type[16];
  for (char* input = FindNoCase(form, "<input"); input != nullptr && input < formEnd;
       input = FindNoCase(input + 6, "<input")) {
    const char* tagEnd = std::strchr(input, '>');
    // Without a closing '>' the tag is cut off, and so is the rest of the page.
    if (tagEnd == nullptr) break;
    type[0] = '\0';
    if (GetTagAttribute(input, "<input", "type", tagEnd, type, sizeof type - 1, false) == nullptr ||
        CompareNoCase(type, "hidden") != 0) {
      continue;
    }
    char* name = buffers.name.get();
    char* value = buffers.value.get();
    name[0] = value[0] = '\0';
    GetTagAttribute(input, "<input", "name", tagEnd, name, buffers.size, false);
    GetTagAttribute(input, "<input", "value", tagEnd, value, buffers.size, false);
    // Checkboxes, text fields and other visible inputs were passed over above; a hidden input
    // without a name or a value adds nothing either.
    if (name[0] == '\0' || value[0] == '\0') continue;
    // Entities are decoded before encoding: "a&amp;b" must be sent as "a%26b", not with the
    // entity's letters in it.
    DecodeEntitiesShrink(name);
    DecodeEntitiesShrink(value);
    const std::string pair = FormUrlEncode(name) + "=" + FormUrlEncode(value);
    // The extra 1 is the joining '&'. A pair that is too long is left out with a warning, and
    // shorter ones after it may still fit.
    if (hidden.size() + 1 + pair.size() >= limit) {
      LogMessage("Failed to maintain hidden form values (exceeded max. file size specified)", kLogWarning);
      continue;
    }
    if (!hidden.empty()) hidden += '&';
    hidden += pair;
  }
  return hidden;
}

// Finds the login form; answers its start (and its end and action) or null.
char* FindLoginForm(char* page, LoginBuffers& buffers, char** formEnd, std::string* action) {
  bool userSeen = false;
  bool passSeen = false;
  for (char* form = FindNoCase(page, "<form"); form != nullptr;) {
    char* end = FindNoCase(form + 5, "</form");
    // A form without an end tag ends the search, as there is no limit up to which its inputs could
    // be read.
    if (end == nullptr) return nullptr;
    ReadInputNames(form, end, buffers, &userSeen, &passSeen);
    if (userSeen && passSeen) {
      // Cleared first, because the buffer may hold text from an earlier lookup. A form without a
      // usable action is passed over and the search goes on after its end.
      buffers.value[0] = '\0';
      if (GetTagAttribute(form, "<form", "action", nullptr, buffers.value.get(), buffers.size, false) != nullptr &&
          buffers.value[0] != '\0') {
        *formEnd = end;
        *action = buffers.value.get();
        return form;
      }
    }
    form = FindNoCase(end, "<form");
  }
  return nullptr;
}

bool ResolveAction(const std::string& action, char* postUrl) {
  if (action.size() > kMaxUrlLength - 1) return false;
  char base[kUrlBufferSize];
  std::snprintf(base, sizeof base, "%s", g_config.COOKIELOGINURL);
  // Quoted again so that ResolveLinkURL reads the whole value, spaces included.
  const char quote = action.find('"') == std::string::npos ? '"' : '\'';
  // The value is wrapped in double quotes, or in single quotes if it contains a double one. An
  // action with both kinds cannot be wrapped without being cut short, so it is refused.
  if (action.find(quote) != std::string::npos) return false;
  const std::string value = quote + action + quote;
  return ResolveLinkURL(value.c_str(), base, postUrl, nullptr) && postUrl[0] != '\0';
}

}  // namespace

// The buffers are zero-filled and one byte longer than pageSize, so a page that fills all pageSize
// bytes still ends in a null. Failed allocations give null pointers instead of an exception;
// callers must test Ok() first.
LoginBuffers::LoginBuffers(size_t pageSize)
    : size(pageSize),
      page(new (std::nothrow) char[pageSize + 1]()),
      name(new (std::nothrow) char[pageSize + 1]()),
      value(new (std::nothrow) char[pageSize + 1]()) {}

bool ReadLoginForm(LoginBuffers& buffers, LoginForm* login) {
  char* formEnd = nullptr;
  std::string action;
  char* form = FindLoginForm(buffers.page.get(), buffers, &formEnd, &action);
  if (form == nullptr) {
    LogFormat(kLogWarning, "Unable to automatically fill login form on page: %s", g_config.COOKIELOGINURL);
    return false;
  }
  // Read after the action has been copied to its own string, because this reuses the value buffer
  // that held it.
  login->hidden = HiddenInputs(form, formEnd, buffers);

  char postUrl[kUrlBufferSize];
  if (!ResolveAction(action, postUrl)) return false;
  if (!SameLoginSite(g_config.COOKIELOGINURL, postUrl)) {
    LogFormat(kLogWarning, "Unable to automatically fill login form on page: %s", g_config.COOKIELOGINURL);
    LogFormat(kLogWarning, "Login form not sent: its action goes to another site (%s)", SiteOf(postUrl).host.c_str());
    return false;
  }
  login->postUrl = postUrl;
  return true;
}

std::string FormUrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the unsigned cast, bytes above 127 could be negative and index outside kHex. Byte
    // 0xC3 becomes "%C3": 0xC3 >> 4 is 12, the digit 'C', and 0xC3 & 15 is 3.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool SubmitLoginForm(HttpSession* session, const char* loginUrl) {
  if (session == nullptr || loginUrl == nullptr) return false;
  // At least 1, so that a limit of zero or less does not turn into an empty or enormous buffer.
  const size_t pageSize = static_cast<size_t>(std::max<int64_t>(g_config.MAXFILESIZE_LIMIT, 1));
  LoginBuffers buffers(pageSize);
  if (!buffers.Ok()) {
    LogMessage("Error: Out of memory for login page buffer", kLogError);
    return false;
  }
  // Declared after buffers and therefore destroyed before them, so the session lets go of the page
  // memory while it still exists.
  DisarmOnExit disarm(session);

  LogFormat(kLogDownload, "Downloading login page at %s", loginUrl);
  session->SetFollowRedirects(true);
  session->ArmBuffer(true, buffers.page.get(), pageSize);
  const int status = session->Request(loginUrl, HttpSession::kModeGet, nullptr);
  if (status == 0) {
    LogFormat(kLogWarning, "Failed to connect to login page: %s", loginUrl);
    return false;
  }
  if (status != 200) {
    LogFormat(kLogError, "Error: Login page did not return HTTP 200 Status as required: %s (HTTP Status: %d)", loginUrl,
              status);
    return false;
  }
  uint64_t size = pageSize;
  const int fetched = session->FetchIntoBuffer(buffers.page.get(), &size);
  session->ArmBuffer(false, nullptr, 0);
  if (fetched == 14) {
    LogFormat(kLogWarning, "Error downloading login page: %s", DownloadErrorText(fetched, loginUrl).c_str());
    return false;
  }

  LoginForm login;
  if (!ReadLoginForm(buffers, &login)) return false;
  const std::string& hidden = login.hidden;
  const char* postUrl = login.postUrl.c_str();

  WipedString body;
  try {
    // The two values are encoded here. The field names and COOKIEPARAMS go in as configured, so
    // they must already be fit for a form body.
    body.text = std::string(g_config.COOKIELOGINNAME) + "=" + FormUrlEncode(g_config.COOKIELOGINVALUE) + "&" +
                g_config.COOKIEPASSNAME + "=" + FormUrlEncode(g_config.COOKIEPASSNAME_PASSWORD);
    if (g_config.COOKIEPARAMS[0] != '\0') body.text += std::string("&") + g_config.COOKIEPARAMS;
    if (!hidden.empty()) {
      if (body.text.size() + hidden.size() + 2 >= static_cast<size_t>(g_config.MAXFILESIZE_LIMIT) + kUrlBufferSize) {
        LogFormat(kLogError,
                  "Unable to POST login parameters to specified action= URL: %s (parameter sizes exceeded max. file "
                  "size specified)",
                  postUrl);
        return false;
      }
      body.text += "&" + hidden;
    }
  } catch (const std::bad_alloc&) {
    LogMessage("Unable to allocate memory for POST request necessary for login procedure", kLogError);
    return false;
  }

  LogMessage("Sending HTTP POST request", kLogDebug);
  const int answer = session->Post(postUrl, body.text.c_str());
  session->EndRequest();
  LogMessage("HTTP POST request sent", kLogDebug);
  if (answer == 0) {
    LogFormat(kLogError, "Unable to POST login parameters to specified action= URL: %s (Invalid URL or domain name)",
              postUrl);
    return false;
  }
  LogFormat(kLogQueue, "Automatic login details submitted to %s", postUrl);
  // True means that the details were sent, not that the site accepted them; the answer's content
  // is not examined.
  return true;
}
