// Starts tests/lib/crawl_server.py from a GoogleTest program: a web site on
// 127.0.0.1 built from routes, with a log of every request it answered.
// Header only, so any test program that defines VESK_SOURCE_DIR can use it.
//
//   vesk_test::Site site;
//   site.Add("/", vesk_test::HtmlRoute("<html>...</html>"));
//   vesk_test::CrawlServer server(site);          // throws when it cannot start
//   server.URL("/")                               // "http://127.0.0.1:<port>/"
//   server.Requests()                             // what it was asked, in order
//   server.SetSite(other);                        // the server reads it again
//
// The process is stopped by its pid in the destructor (or Stop()), and dies
// with the test program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/lib/temp_folder.h"

#ifndef VESK_SOURCE_DIR
#error "crawl_server.h needs VESK_SOURCE_DIR"
#endif

namespace vesk_test {

// One answer of the site; the fields mirror the manifest's route keys.
struct Route {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;        // any bytes
  double delay = 0;        // seconds before the answer
  bool chunked = false;    // Transfer-Encoding: chunked
  size_t chunkSize = 0;    // bytes per write (0: the whole body at once)
  double chunkDelay = 0;   // seconds between writes
  bool noLength = false;   // no Content-Length; closes after the body
  long truncate = -1;      // send only this many body bytes, then close
  std::string raw;         // the whole answer as given, then close
  std::string statusLine;  // the first line as given
  std::vector<std::string> setCookies;
  std::string requireCookie;   // "name=value", else 403
  std::string auth;            // "user:password" for Basic auth, else 401
  std::string locationAppend;  // Location: the asked path and this text

  Route& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

inline Route HtmlRoute(std::string body, int status = 200) {
  Route r;
  r.status = status;
  r.body = std::move(body);
  r.Header("Content-Type", "text/html");
  return r;
}

inline Route RedirectRoute(std::string location, int status = 301) {
  Route r;
  r.status = status;
  r.Header("Location", std::move(location));
  return r;
}

namespace crawl_server_detail {

inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);  // one byte, read back as latin-1
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

inline std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

inline std::string RouteJson(const Route& r) {
  std::ostringstream o;
  o << "{\"status\":" << r.status << ",\"headers\":[";
  for (size_t i = 0; i < r.headers.size(); ++i) {
    o << (i ? "," : "") << "[" << JsonString(r.headers[i].first) << "," << JsonString(r.headers[i].second) << "]";
  }
  o << "],\"body_b64\":" << JsonString(Base64(r.body));
  if (r.delay > 0) o << ",\"delay\":" << r.delay;
  if (r.chunked) o << ",\"chunked\":true";
  if (r.chunkSize) o << ",\"chunk_size\":" << r.chunkSize;
  if (r.chunkDelay > 0) o << ",\"chunk_delay\":" << r.chunkDelay;
  if (r.noLength) o << ",\"no_length\":true";
  if (r.truncate >= 0) o << ",\"truncate\":" << r.truncate;
  if (!r.raw.empty()) o << ",\"raw_b64\":" << JsonString(Base64(r.raw));
  if (!r.statusLine.empty()) o << ",\"status_line\":" << JsonString(r.statusLine);
  if (!r.setCookies.empty()) {
    o << ",\"set_cookies\":[";
    for (size_t i = 0; i < r.setCookies.size(); ++i) o << (i ? "," : "") << JsonString(r.setCookies[i]);
    o << "]";
  }
  if (!r.requireCookie.empty()) o << ",\"require_cookie\":" << JsonString(r.requireCookie);
  if (!r.auth.empty()) o << ",\"auth\":" << JsonString(r.auth);
  if (!r.locationAppend.empty()) o << ",\"location_append\":" << JsonString(r.locationAppend);
  o << "}";
  return o.str();
}

// A reader of the request log's JSON lines: objects of strings, numbers and
// objects of strings. Bounded by the line; a malformed line reads as empty.
class JsonLine {
 public:
  explicit JsonLine(const std::string& s) : s_(s) {}

  bool Object(std::map<std::string, std::string>* flat, std::map<std::string, std::string>* nested) {
    Skip();
    if (!Eat('{')) return false;
    Skip();
    if (Eat('}')) return true;
    for (;;) {
      std::string key;
      Skip();
      if (!String(&key)) return false;
      Skip();
      if (!Eat(':')) return false;
      Skip();
      if (Peek() == '{') {
        std::map<std::string, std::string> inner;
        if (!Object(&inner, nullptr)) return false;
        if (nested) *nested = std::move(inner);
      } else if (Peek() == '"') {
        std::string v;
        if (!String(&v)) return false;
        (*flat)[key] = std::move(v);
      } else {
        std::string v;
        while (pos_ < s_.size() && s_[pos_] != ',' && s_[pos_] != '}') v += s_[pos_++];
        (*flat)[key] = v;
      }
      Skip();
      if (Eat('}')) return true;
      if (!Eat(',')) return false;
    }
  }

 private:
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  void Skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      switch (e) {
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'u': {
          if (pos_ + 4 > s_.size()) return false;
          unsigned v = static_cast<unsigned>(std::stoul(s_.substr(pos_, 4), nullptr, 16));
          pos_ += 4;
          if (v < 0x100) {
            *out += static_cast<char>(v);  // the server logs bytes as latin-1
          } else if (v < 0x800) {
            *out += static_cast<char>(0xC0 | (v >> 6));
            *out += static_cast<char>(0x80 | (v & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (v >> 12));
            *out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (v & 0x3F));
          }
          break;
        }
        default: *out += e;
      }
    }
    return false;
  }

  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace crawl_server_detail

// The routes of one site. Keys: "/path", "/path?query", "POST /path",
// "HEAD /path", "/prefix*" (longest prefix wins).
class Site {
 public:
  Site& Add(const std::string& key, Route route) {
    routes_[key] = std::move(route);
    return *this;
  }
  Site& Delay(double seconds) {
    delay_ = seconds;
    return *this;
  }
  std::string ToJson() const {
    std::ostringstream o;
    o << "{\"delay\":" << delay_ << ",\"routes\":{";
    bool first = true;
    for (const auto& [key, route] : routes_) {
      o << (first ? "" : ",") << crawl_server_detail::JsonString(key) << ":" << crawl_server_detail::RouteJson(route);
      first = false;
    }
    o << "}}";
    return o.str();
  }

 private:
  std::map<std::string, Route> routes_;
  double delay_ = 0;
};

// One request the server answered.
struct LoggedRequest {
  std::string method;  // "GET", "HEAD", "POST"
  std::string path;    // the request target, with its query
  std::string body;
  std::map<std::string, std::string> headers;  // names as the client sent them
  double time = 0;                             // when the server read it (seconds since 1970)

  // A header by name, any case; empty when absent.
  std::string Header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(),
                                                [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return v;
    }
    return {};
  }
};

class CrawlServer {
 public:
  // tls: serve HTTPS with a test CA made by openssl (CAPath()).
  explicit CrawlServer(const Site& site, bool tls = false) : tls_(tls) {
    SetSite(site);
    Start();
  }
  ~CrawlServer() { Stop(); }
  CrawlServer(const CrawlServer&) = delete;
  CrawlServer& operator=(const CrawlServer&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& folder() const { return folder_.path(); }
  // "http://127.0.0.1:<port>" followed by path.
  std::string URL(const std::string& path = "/") const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // "127.0.0.1:<port>"
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string CAPath() const { return folder_.File("tls/ca.pem"); }

  // Replaces the routes; the server reads the new file on its next request.
  void SetSite(const Site& site) {
    const std::string path = folder_.File("manifest.json");
    {
      std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
      out << site.ToJson();
    }
    std::filesystem::rename(path + ".new", path);
  }

  std::vector<LoggedRequest> Requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream in(folder_.File("requests.jsonl"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::map<std::string, std::string> flat;
      LoggedRequest r;
      crawl_server_detail::JsonLine(line).Object(&flat, &r.headers);
      r.method = flat["method"];
      r.path = flat["path"];
      r.body = flat["body"];
      r.time = std::atof(flat["time"].c_str());
      out.push_back(std::move(r));
    }
    return out;
  }
  // How many requests of this method asked for this target.
  size_t Count(const std::string& method, const std::string& path) const {
    size_t n = 0;
    for (const auto& r : Requests()) n += (r.method == method && r.path == path);
    return n;
  }
  void ClearLog() const { std::ofstream(folder_.File("requests.jsonl"), std::ios::trunc); }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  void Start() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("crawl server: no pipe");
    const std::string script = std::string(VESK_SOURCE_DIR) + "/tests/lib/crawl_server.py";
    std::vector<std::string> args = {
        "python3", script, "--manifest", folder_.File("manifest.json"), "--log", folder_.File("requests.jsonl")};
    if (tls_) {
      args.push_back("--tls");
      args.push_back(folder_.File("tls"));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("crawl server: fork failed");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
      if (poll(&p, 1, 30000) <= 0) break;
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.rfind("PORT ", 0) != 0) {
      Stop();
      throw std::runtime_error("crawl server did not start");
    }
    port_ = std::atoi(line.c_str() + 5);
  }

  bool tls_ = false;
  TempFolder folder_{"vesk_crawl_server_"};
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vesk_test
