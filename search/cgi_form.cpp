/*
 * Turns a CGI form submission into name/value pairs and looks them up by name. cgiOpen gathers the
 * request from the environment and stdin, cgiOpenRequest picks the POST body or the query string,
 * and ParsePairs cuts that text in place, so the pairs point into the handle's raw buffer and are
 * valid only while it lives unchanged. Lookups share one cursor per handle: cgiValueFirst rewinds
 * it and cgiValueNext carries on from it. Outcomes go into one process-wide state.
 */
#include "search/cgi_form.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// One state for all handles, overwritten by the next call that sets it, so it must be read right
// after the call of interest. cgiValueFirst and cgiValueNext leave it alone.
int g_state = CGI_OK;

// Indexed by the state code, so the order must follow the CGI_ codes, and a new entry also needs
// the bound in cgiStateMsg raised.
const char* const kStateMessages[] = {
    "The function successfully performed",
    "Out-of-memory error",
    "MIME content type error",
    "Request method error",
    "I/O error",
    "Value was cut short",
    "Value was not a legal type",
    "Value contained no data",
    "No value was submitted",
};

int HexDigit(unsigned char c) {
  // No check that c is a hex digit: this is how clients' escapes have always
  // been read, malformed ones included.
  if (c <= '@') return c - '0';
  // Clearing bit 0x20 folds the case: 'a' (0x61) becomes 0x41, and 65 - 55 = 10, the same as for
  // 'A'.
  return (c & ~0x20) - 55;
}

// Decodes a zero-terminated value in place.
void DecodeValue(char* value) {
  // Plus signs are replaced before the escapes are decoded, so a plus sent as "%2B" survives as
  // '+'.
  for (char* p = value; *p; ++p) {
    if (*p == '+') *p = ' ';
  }
  // Three bytes shrink to one and others are copied singly, so out never overtakes in and one
  // buffer is enough.
  char* out = value;
  for (char* in = value; *in;) {
    // An escape cut off by the end of the value, such as "%4", is copied as it stands; the checks
    // run left to right so none reads past the terminator.
    if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
      int byte = 16 * HexDigit(static_cast<unsigned char>(in[1])) + HexDigit(static_cast<unsigned char>(in[2]));
      *out++ = static_cast<char>(byte & 0xFF);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

// Splits the zero-terminated text into pairs, cutting it in place.
void ParsePairs(CGI& cgi) {
  char* text = cgi.raw.data();
  while (text != nullptr) {
    char* eq = std::strchr(text, '=');
    // Parsing ends at a remainder without '=', so "a=1&b" yields just the pair for a.
    if (eq == nullptr) break;
    *eq = '\0';
    char* value = eq + 1;
    char* amp = std::strchr(value, '&');
    char* rest = nullptr;
    if (amp != nullptr) {
      *amp = '\0';
      rest = amp + 1;
    }
    cgi.pairs.push_back(CgiPair{text, value});
    // Decoding waits until the value has been cut at '&', so an encoded "%26" becomes part of the
    // value instead of splitting it. The name is kept as sent.
    DecodeValue(value);
    text = rest;
  }
}

// CONTENT_LENGTH: absent or empty is 0; anything but plain decimal digits
// within the limit is refused (-1), so nothing is ever sized from it.
int64_t ParseContentLength(const std::string& text) {
  if (text.empty()) return 0;
  int64_t length = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    length = length * 10 + (c - '0');
    // Tested after every digit, so a long number is refused early instead of growing on.
    if (length > kCgiMaxContentLength) return -1;
  }
  return length;
}

int64_t ToInt64(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  return static_cast<int64_t>(v);  // strtoll saturates on overflow
}

// Clamps instead of dropping high bits: 4294967297 gives INT_MAX, where a plain cast to a 32-bit
// int would give 1.
int ToInt(const char* text) {
  int64_t v = ToInt64(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The media type of a CONTENT_TYPE value, compared without regard to case
// and with its parameters allowed (RFC 3875: "... ; charset=UTF-8").
bool IsFormContentType(const std::string& value) {
  static constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  std::string_view type(value);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  // Equal lengths keep the index into kForm in range below and rule out a mere prefix match.
  if (type.size() != kForm.size()) return false;
  for (size_t i = 0; i < type.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(type[i])) != kForm[i]) return false;
  }
  return true;
}

}  // namespace

int cgiStateSet(int code) {
  g_state = code;
  return code;
}

int cgiState() { return g_state; }

const char* cgiStateMsg() {
  if (g_state < 0 || g_state > 8) return "";
  return kStateMessages[g_state];
}

const char* cgiEnvGet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

std::unique_ptr<CGI> cgiOpenRequest(const CgiRequest& request) {
  std::unique_ptr<CGI> cgi;
  try {
    cgi = std::make_unique<CGI>();
    if (request.method == "POST") {
      if (!IsFormContentType(request.content_type)) {
        cgiStateSet(CGI_CONTENT_TYPE);
        return nullptr;
      }
      int64_t length = ParseContentLength(request.content_length);
      if (length < 0) {
        cgiStateSet(CGI_IO);
        return nullptr;
      }
      // A zero length is a success with no pairs, like an empty query string.
      if (length > 0) {
        // The extra byte holds the terminator that ParsePairs relies on.
        cgi->raw.resize(static_cast<size_t>(length) + 1);
        size_t got = request.body != nullptr ? std::fread(cgi->raw.data(), 1, static_cast<size_t>(length), request.body)
                                             : 0;
        // A body shorter than announced is refused whole, so no half-received value is used.
        if (got != static_cast<size_t>(length)) {
          cgiStateSet(CGI_IO);
          return nullptr;
        }
        cgi->raw[length] = '\0';
        ParsePairs(*cgi);
      }
    } else if (request.method == "GET") {
      if (!request.query_string.empty()) {
        // Copied because ParsePairs writes terminators and decoded bytes into its text.
        cgi->raw.assign(request.query_string.begin(), request.query_string.end());
        cgi->raw.push_back('\0');
        ParsePairs(*cgi);
      }
    } else {
      cgiStateSet(CGI_METHOD);
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    cgiStateSet(CGI_NO_MEMORY);
    return nullptr;
  }
  cgi->cursor = 0;
  cgiStateSet(CGI_OK);
  return cgi;
}

std::unique_ptr<CGI> cgiOpen() {
  CgiRequest request;
  request.method = cgiEnvGet("REQUEST_METHOD");
  request.content_type = cgiEnvGet("CONTENT_TYPE");
  request.content_length = cgiEnvGet("CONTENT_LENGTH");
  request.query_string = cgiEnvGet("QUERY_STRING");
  request.body = stdin;
  return cgiOpenRequest(request);
}

void cgiClose(std::unique_ptr<CGI>& handle) { handle.reset(); }

int cgiFirst(CGI* handle) {
  if (handle == nullptr) return 0;
  handle->cursor = 0;
  return 1;
}

const char* cgiValueFirst(CGI* handle, const char* name) {
  cgiFirst(handle);
  return cgiValueNext(handle, name);
}

const char* cgiValueNext(CGI* handle, const char* name) {
  if (handle == nullptr) return nullptr;
  while (handle->cursor < handle->pairs.size()) {
    // The cursor moves on before the comparison, so after a match the next call resumes behind it
    // and finds repeated names in order.
    const CgiPair& pair = handle->pairs[handle->cursor++];
    if (std::strcmp(pair.name, name) == 0) return pair.value;
  }
  return nullptr;
}

// The limit counts bytes: "abcdef" with length 4 stores "abcd" and reports CGI_CUT_SHORT. An
// absent value leaves out empty.
int cgiValueString(CGI* handle, const char* name, std::string& out, size_t length) {
  const char* value = cgiValueFirst(handle, name);
  if (value == nullptr) {
    out.clear();
    return cgiStateSet(CGI_ABSENT);
  }
  size_t n = std::strlen(value);
  out.assign(value, n < length ? n : length);
  return cgiStateSet(n > length ? CGI_CUT_SHORT : CGI_OK);
}

// Writes result in every case, using the fallback unless the state is CGI_OK. Only the first
// character after blanks and one sign must be a digit, so "12abc" gives 12.
int cgiValueInteger(CGI* handle, const char* name, int64_t& result, int64_t fallback) {
  const char* value = cgiValueFirst(handle, name);
  int state = CGI_OK;
  if (value == nullptr) {
    state = CGI_ABSENT;
  } else if (*value == '\0') {
    state = CGI_NO_DATA;
  } else {
    const char* p = value;
    while (*p == ' ') ++p;
    if (*p == '\0') {
      state = CGI_NO_DATA;
    } else {
      if (*p == '+' || *p == '-') ++p;
      if (*p < '0' || *p > '9') state = CGI_NOT_A_NUMBER;
    }
  }
  cgiStateSet(state);
  result = state == CGI_OK ? ToInt64(value) : fallback;
  return state;
}

// On entry count is the room the caller offers, further limited by the span; on success it is the
// number stored. The failing returns leave both count and values untouched.
int cgiValueIntegerArray(CGI* handle, const char* name, std::span<int> values, int& count, int max) {
  const char* value = cgiValueFirst(handle, name);
  if (value == nullptr) return cgiStateSet(CGI_ABSENT);
  if (*value == '\0') return cgiStateSet(CGI_NO_DATA);
  int capacity = count;
  if (capacity > static_cast<int>(values.size())) capacity = static_cast<int>(values.size());
  if (capacity < 1) return cgiStateSet(CGI_NO_DATA);  // no room even for the first value
  int first = ToInt(value);
  // A max of 0 means no upper limit. An excessive first value fails the call, while later ones are
  // skipped: with max 10, the values 5, 20, 7 store 5 and 7.
  if (max != 0 && first > max) return cgiStateSet(CGI_NO_DATA);
  values[0] = first;
  int stored = 1;
  while (stored < capacity && (value = cgiValueNext(handle, name)) != nullptr) {
    if (*value == '\0') continue;
    int v = ToInt(value);
    if (max != 0 && v > max) continue;
    values[stored++] = v;
  }
  count = stored;
  return cgiStateSet(CGI_OK);
}
