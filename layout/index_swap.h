// How the engine replaces the index set of an output folder as one, and how
// the search program reads a consistent set while it does.
//
//   vesk_swap.lock     an empty file; the engine holds flock(LOCK_EX) on it
//                      while it renames the set, the search takes LOCK_SH
//                      while it opens its files.
//   vesk_swap.pending  the journal, written and synced before the first
//                      rename and removed after the last: one line per file
//                      of the set, "<temporary name> <final name>\n", both
//                      names inside the folder, without spaces or '/'.
//
// A journal that exists while nobody holds the lock belongs to an engine
// that stopped during the renames: each file of the set is then read from
// its temporary name while that still exists, else from its final name,
// which gives the new set throughout. The engine's next start finishes the
// renames and removes the journal.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

inline constexpr char kSwapLockFileName[] = "vesk_swap.lock";
inline constexpr char kSwapJournalFileName[] = "vesk_swap.pending";

using SwapPairs = std::vector<std::pair<std::string, std::string>>;

inline bool SwapNameIsPlain(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/ \r\n\0", 5)) == std::string_view::npos;
}

// The pairs of a journal's text; a line that is not a pair of plain names
// makes the whole journal unreadable (false).
inline bool ParseSwapJournal(std::string_view text, SwapPairs* pairs) {
  pairs->clear();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut short while written
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view temporary = line.substr(0, space);
    const std::string_view final_name = line.substr(space + 1);
    if (!SwapNameIsPlain(temporary) || !SwapNameIsPlain(final_name)) return false;
    pairs->emplace_back(std::string(temporary), std::string(final_name));
  }
  return true;
}

inline std::string SwapJournalText(const SwapPairs& pairs) {
  std::string text;
  for (const auto& [temporary, final_name] : pairs) text += temporary + " " + final_name + "\n";
  return text;
}

}  // namespace vesk
