// Test support: keeps a global (a variable, a field of a global record or a
// fixed array such as a configuration text) as a test found it. The guard
// copies it when made and writes the copy back when it goes, so a test or a
// fixture can change the global freely and the next test, in any order,
// starts from the same value.
//
//   GlobalGuard keep(g_config.USE_UTF8);                          // in a test
//   GlobalGuard<decltype(g_config.STARTDIR)> keep_{g_config.STARTDIR};  // a fixture member
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

template <typename T>
class GlobalGuard {
 public:
  explicit GlobalGuard(T& global) : global_(global), saved_(global) {}
  ~GlobalGuard() { global_ = saved_; }
  GlobalGuard(const GlobalGuard&) = delete;
  GlobalGuard& operator=(const GlobalGuard&) = delete;

 private:
  T& global_;
  T saved_;
};

// Arrays are copied element by element.
template <typename T, std::size_t N>
class GlobalGuard<T[N]> {
 public:
  explicit GlobalGuard(T (&global)[N]) : global_(global) { std::copy(global, global + N, saved_.begin()); }
  ~GlobalGuard() { std::copy(saved_.begin(), saved_.end(), global_); }
  GlobalGuard(const GlobalGuard&) = delete;
  GlobalGuard& operator=(const GlobalGuard&) = delete;

 private:
  T (&global_)[N];
  std::array<T, N> saved_;
};
