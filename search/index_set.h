// The files of one index set, opened together so that a request never reads
// files of two engine runs (the swap protocol is in layout/index_swap.h).
//
// Open() takes the folder's swap lock shared for as long as it opens the
// set's files (an engine renaming the set makes it wait, never fail), reads
// a journal left by an engine that stopped mid-swap, and keeps one
// descriptor per file. Path() then answers a name through which the readers
// open exactly that file ("/proc/self/fd/N"), whatever the engine renames
// meanwhile; names outside the set, and files that could not be opened,
// keep their path in the folder, so the readers report them as before.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IndexSetFiles {
 public:
  IndexSetFiles() = default;
  IndexSetFiles(const IndexSetFiles&) = delete;
  IndexSetFiles& operator=(const IndexSetFiles&) = delete;
  ~IndexSetFiles() { Close(); }

  // names: the final names of the set's files.
  void Open(const std::string& folder, const std::vector<std::string>& names);
  // folder: where a file outside the set (or not opened) is read from.
  std::string Path(const std::string& folder, const std::string& name) const;
  void Close();

 private:
  std::vector<std::pair<std::string, int>> files_;  // final name, descriptor
};
