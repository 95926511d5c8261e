// The CGI form-data layer: the request's name/value pairs.
//
// `cgiOpen` takes the form data from the CGI environment: the QUERY_STRING
// of a GET request, or a POST body of CONTENT_LENGTH bytes on standard input
// with CONTENT_TYPE exactly "application/x-www-form-urlencoded". The text is
// split at '=' and '&' into pairs in input order. Names stay as sent (a
// client that encodes '_' sends "vesk%5Fquery"); values are decoded in place:
// '+' becomes a space, then "%XY" one byte (16 * X + Y modulo 256, digits
// taken without a check, "4a" and "4A" both 'J'); a '%' with fewer than two
// characters after it stays as it is.
//
// Every operation that can fail sets the one process-wide state code (0 to
// 8, `cgiStateMsg` gives its fixed message); the layer prints nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum CgiState : int {
  CGI_OK = 0,
  CGI_NO_MEMORY = 1,
  CGI_CONTENT_TYPE = 2,
  CGI_METHOD = 3,
  CGI_IO = 4,
  CGI_CUT_SHORT = 5,
  CGI_NOT_A_NUMBER = 6,
  CGI_NO_DATA = 7,
  CGI_ABSENT = 8,
};

// A POST body larger than this is refused before anything is allocated.
inline constexpr int64_t kCgiMaxContentLength = 1024 * 1024;

struct CgiPair {
  const char* name;
  const char* value;
};

class CGI {
 public:
  std::vector<char> raw;       // the request text, cut in place; pairs point into it
  std::vector<CgiPair> pairs;  // input order
  size_t cursor = 0;           // the next pair a lookup examines
};

// What `cgiOpen` reads of the environment, for tests without one.
struct CgiRequest {
  std::string method;          // REQUEST_METHOD
  std::string content_type;    // CONTENT_TYPE
  std::string content_length;  // CONTENT_LENGTH
  std::string query_string;    // QUERY_STRING
  FILE* body = nullptr;        // the POST body (standard input)
};

// A new handle with the cursor on the first pair, or null with the state set
// (1 no memory, 2 content type, 3 method, 4 short or refused body).
std::unique_ptr<CGI> cgiOpen();
std::unique_ptr<CGI> cgiOpenRequest(const CgiRequest& request);
// Frees the handle; an empty one is ignored.
void cgiClose(std::unique_ptr<CGI>& handle);

// Cursor back to the first pair; 1, or 0 for a null handle.
int cgiFirst(CGI* handle);
// Rewinds the cursor and returns `cgiValueNext`.
const char* cgiValueFirst(CGI* handle, const char* name);
// From the cursor, the value of the first pair named exactly `name` (the
// cursor then stands after it), or null (cursor at the end).
const char* cgiValueNext(CGI* handle, const char* name);

// The first value of `name`, at most `length` bytes of it, into `out`: state
// 5 when it was longer, 8 (and `out` empty) when absent, else 0.
int cgiValueString(CGI* handle, const char* name, std::string& out, size_t length);
// The first value of `name` as a decimal number (leading spaces and a sign
// accepted, conversion stops at the first non-digit): state 8 absent, 7
// empty, 6 no digit, else 0. `result` receives the value, or `fallback`
// whenever the state is not 0. Returns the state.
int cgiValueInteger(CGI* handle, const char* name, int64_t& result, int64_t fallback);
// All values of `name` as ints into `values`; `count` holds the capacity on
// entry (at most values.size()) and the number stored on return. The first
// value is converted without a check; with `max` not 0 a first value above
// `max` gives state 7 and leaves `count`; further values are kept while there
// is room, empty ones and (with `max`) those above `max` skipped.
int cgiValueIntegerArray(CGI* handle, const char* name, std::span<int> values, int& count, int max);

int cgiStateSet(int code);
int cgiState();
// The message of the current state; empty for a code outside 0 to 8.
const char* cgiStateMsg();
// The environment value, or "" when the variable is not set.
const char* cgiEnvGet(const char* variable);
