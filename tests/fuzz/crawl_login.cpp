// The spider's reading of a fetched login page, as the form login takes it:
// the first byte picks the configured login page URL, the rest is the page,
// NUL-terminated in buffers of the page's size (the file size limit is the
// page's length, the smallest the fetch could have held it in); the login
// form is found, its hidden inputs collected and its action resolved and
// checked against the login page's site.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_config.h"
#include "engine/crawl/form_login.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kLoginUrls[] = {"http://site.test/account/login.php", "https://site.test:8443/a/b/?next=x",
                                      "http://site.test/"};
constexpr size_t kLoginUrlCount = sizeof kLoginUrls / sizeof kLoginUrls[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    fuzz::SilenceStdout();
    ClearEngineConfig();
    SetDefaultSettings();
    SetConfigText(g_config.COOKIELOGINNAME, "user");
    SetConfigText(g_config.COOKIEPASSNAME, "pass");
    return true;
  }();
  (void)configured;
  if (size < 1) return 0;
  SetConfigText(g_config.COOKIELOGINURL, kLoginUrls[data[0] % kLoginUrlCount]);
  const size_t length = size - 1;
  const size_t pageSize = std::max<size_t>(length, 1);
  g_config.MAXFILESIZE_LIMIT = static_cast<int64_t>(pageSize);
  LoginBuffers buffers(pageSize);
  if (!buffers.Ok()) return 0;
  std::memcpy(buffers.page.get(), data + 1, length);
  buffers.page[length] = '\0';
  LoginForm login;
  ReadLoginForm(buffers, &login);
  return 0;
}
