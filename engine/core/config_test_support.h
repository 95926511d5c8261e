// Test support for the configuration tests: an in-memory line source, a log
// sink that keeps every message, and unique temporary folders
// (tests/lib/temp_folder.h).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/config_file.h"
#include "engine/core/engine_config.h"
#include "engine/core/logger.h"
#include "tests/lib/temp_folder.h"

// Lines of a text, split at LF with CR dropped, as the file layer reads them.
class StringLineSource : public ConfigLineSource {
 public:
  explicit StringLineSource(std::string text) : text_(std::move(text)) {}
  bool ReadLine(std::string& line) override {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    line.clear();
    for (size_t i = pos_; i < end; ++i)
      if (text_[i] != '\r') line.push_back(text_[i]);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

struct LoggedLine {
  std::string text;
  uint32_t type;
};

class CapturingLog : public LoggerInterface {
 public:
  CapturingLog() { SetLogSink(this); }
  ~CapturingLog() override { SetLogSink(nullptr); }
  int Log(const char* text, uint32_t type) override {
    lines.push_back({text, type});
    return static_cast<int>(lines.size());
  }
  void Clear() override {}
  void WriteShared(const char*, uint32_t, time_t) override {}
  bool SetLogFile(const char*) override { return true; }
  bool EnableFileLog(bool on) override {
    fileLog = on;
    return true;
  }
  void SetConsoleEcho(bool) override {}
  void SetReserved(bool) override {}
  void AttachBuffer(unsigned char*, int32_t, int32_t) override {}

  bool Has(const std::string& text, uint32_t type) const {
    for (const auto& l : lines)
      if (l.text == text && l.type == type) return true;
    return false;
  }
  bool HasText(const std::string& text) const {
    for (const auto& l : lines)
      if (l.text == text) return true;
    return false;
  }

  std::vector<LoggedLine> lines;
  bool fileLog = false;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The record as the start-up leaves it before the file is read.
inline void ResetConfigForTest() {
  ClearEngineConfig();
  SetDefaultSettings();
}

// Reads body (the lines after the version line) of a file of the given
// version into freshly defaulted settings.
inline bool LoadBody(const std::string& body, int version = 7) {
  ResetConfigForTest();
  StringLineSource in(body);
  return LoadConfigLines(in, version, "test.vcfg");
}
