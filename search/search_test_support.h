// Shared by the search library's tests: a fresh engine object with its
// buffers and message texts, and standard output capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "search/vesk_search.h"

// A veskSearch as a request has it after set-up: buffers allocated, every
// message text "<STR_NAME>".
inline std::unique_ptr<veskSearch> MakeSearch(int use_utf8 = 1) {
  auto s = std::make_unique<veskSearch>();
  s->UseUTF8 = use_utf8;
  s->InitBuffers();
  for (int i = 0; i < vesk::kMessageCount; ++i) s->Messages[i] = "<" + std::string(vesk::kMessageNames[i]) + ">";
  return s;
}

// Loads `text` as the bytes of vesk_dictionary.vdat, with NumKeywords as
// set and pools large enough for every word: 0 when loaded.
inline int LoadDictionaryText(veskSearch& s, const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  std::memcpy(bytes.get(), text.data(), text.size());
  bytes[text.size()] = '\0';
  s.BasewordPool = {text.size() + 1, 0};
  s.VariantPool = {2 * text.size() + 2, 0};
  const size_t entries = static_cast<size_t>(s.NumKeywords) + 1;
  s.Dictionary.Reserve(entries);
  return s.ParseDictionary(std::move(bytes), text.size(), entries);
}

// What `body` writes to standard output.
inline std::string Captured(const std::function<void()>& body) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}
