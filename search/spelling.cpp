#include "search/spelling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "search/index_files.h"
#include "search/line_reader.h"
#include "search/result_output.h"
#include "search/vesk_search.h"
#include "textkeys/double_metaphone.h"

namespace {

// The next field of `line` from `at`, split at runs of spaces, CR and LF.
bool NextField(const std::string& line, size_t& at, std::string& field) {
  static const char kSeparators[] = " \r\n";
  size_t begin = line.find_first_not_of(kSeparators, at);
  if (begin == std::string::npos) return false;
  size_t end = line.find_first_of(kSeparators, begin);
  if (end == std::string::npos) end = line.size();
  field.assign(line, begin, end - begin);
  at = end;
  return true;
}

// The engine keys its words one character at a time, upper-cased, coding
// C-cedilla and N-tilde and passing over every other letter beyond A to Z.
// The byte form sees bytes: so every character becomes one byte here, Ç and
// Ñ in either case their single-byte codes, any other one a byte it passes
// over, and both sides give a word the same key.
std::string KeyLetters(const std::string& word, bool utf8) {
  constexpr char kCedilla = static_cast<char>(0xC7);
  constexpr char kTilde = static_cast<char>(0xD1);
  constexpr char kOther = static_cast<char>(0x80);
  std::string out;
  for (size_t i = 0; i < word.size();) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (!utf8) {
      out += c == 0xE7 ? kCedilla : c == 0xF1 ? kTilde : static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > word.size()) n = word.size() - i;
    const unsigned char second = n == 2 ? static_cast<unsigned char>(word[i + 1]) : 0;
    if (c == 0xC3 && (second == 0x87 || second == 0xA7)) {
      out += kCedilla;
    } else if (c == 0xC3 && (second == 0x91 || second == 0xB1)) {
      out += kTilde;
    } else {
      out += kOther;
    }
    i += n;
  }
  return out;
}

void Cut(std::string& text, size_t max) {
  if (text.size() > max) text.resize(max);
}

}  // namespace

std::string SpellingKeyOf(const std::string& word, bool utf8) {
  char* codes[2] = {nullptr, nullptr};
  DoubleMetaphone(KeyLetters(word, utf8).c_str(), codes);
  std::string key = codes[0] != nullptr ? codes[0] : "";
  std::free(codes[0]);
  std::free(codes[1]);
  if (key.size() > kSpellingKeyBytes) key.resize(kSpellingKeyBytes);
  return key;
}

int veskSearch::OpenSpelling() {
  const std::string path = SetFilePath(kSpellingFileName);
  SpellingFile.reset(std::fopen(path.c_str(), "rt"));
  if (!SpellingFile) {
    PrintIndexError(
        "Can not find one or more of the Vesk index files. Please make sure the generated index files are uploaded "
        "to the same path as this search script. Also check file permissions have been set to allow reading.",
        true);
    return 1;
  }
  return 0;
}

int veskSearch::readSpelling() {
  FilePtr f = std::move(SpellingFile);
  if (!f) return 1;
  try {
    SpellingTable.clear();
    SpellingLoaded = false;
    std::string line, field;
    int64_t lines = 0;
    while (static_cast<int64_t>(SpellingTable.size()) < NumSpellings && ReadWholeLine(f.get(), line)) {
      ++lines;
      // Every line ends with LF and names words of the dictionary: anything
      // else is a cut file or one of another index.
      bool corrupt = line.back() != '\n';
      SpellingEntry entry;
      size_t at = 0;
      if (!NextField(line, at, field)) continue;
      std::strncpy(entry.key, field.c_str(), kSpellingKeyBytes);
      int ids = 0;
      while (ids < 3 && NextField(line, at, field)) {
        entry.ids[ids] = ASCII_to_Integer(field.c_str());
        if (entry.ids[ids] < 0 || entry.ids[ids] >= NumKeywords) corrupt = true;
        ++ids;
      }
      if (corrupt) {
        SpellingTable = {};
        PrintIndexError(kCorruptIndexMessage, true);
        return 1;
      }
      if (ids == 0) continue;  // a key alone fills no entry
      SpellingTable.push_back(entry);
    }
    // The settings count every line written: fewer is a file cut at a line end.
    if (lines < NumSpellings) {
      SpellingTable = {};
      PrintIndexError(kCorruptIndexMessage, true);
      return 1;
    }
    SpellingLoaded = true;
  } catch (const std::bad_alloc&) {
    SpellingTable = {};
    PrintIndexError("Error: Out of memory", true);
    return 1;
  }
  return 0;
}

const char* veskSearch::GetSpellingWord(uint64_t id) const {
  const char* shown = DictVariant(id, 1);
  return shown != nullptr ? shown : DictWord(id);
}

bool veskSearch::SameAfterStemming(const char* candidate, const std::string& word) {
  std::string compared = candidate;
  ToLowerAndStem(compared);
  return compared == word;
}

void veskSearch::SpellingSuggestions(const std::vector<int32_t>& hit_totals, const SuggestionLinkParams& params) {
  auto weak = [&](size_t i) { return (i < hit_totals.size() ? hit_totals[i] : 0) < SpellingWhenLessThan; };
  if (Spelling == 1) {
    Spelling = 0;
    for (size_t i = 0; i < QueryWords.size(); ++i) {
      if (weak(i)) Spelling = 1;
    }
  }
  // The table is read only now that a suggestion is due; most requests
  // never need it.
  if (Spelling == 1 && !SpellingLoaded) readSpelling();
  if (Spelling != 1 || !SpellingLoaded) {
    SpellingTable = {};
    SpellingFile.reset();
    return;
  }

  const bool one_word = QueryWords.size() == 1;
  std::string text;
  std::string alternatives[2];
  int suggestions = 0;
  // Words are joined by one space; a weak word that found nothing leaves no
  // space of its own behind.
  auto append = [&text](const char* word) {
    std::string piece = !text.empty() ? std::string(" ") + word : std::string(word);
    // Whole words only: the text stays within its buffer.
    if (text.size() + piece.size() < kSuggestionTextSize) text += piece;
  };
  for (size_t i = 0; i < QueryWords.size(); ++i) {
    const std::string& word = QueryWords[i];
    if (!weak(i)) {
      append(word.c_str());
      continue;
    }
    const std::string key = SpellingKeyOf(word, UseUTF8 == 1);
    if (key.empty()) continue;
    const char* chosen = nullptr;
    for (const SpellingEntry& entry : SpellingTable) {
      if (entry.key[0] == '\0') break;
      const int order = std::strcmp(entry.key, key.c_str());
      if (order > 0) break;
      if (order < 0) continue;
      for (int k = 0; k < 3 && chosen == nullptr; ++k) {
        if (entry.ids[k] == 0) continue;
        const char* candidate = GetSpellingWord(static_cast<uint64_t>(entry.ids[k]));
        if (*candidate == '\0' || SameAfterStemming(candidate, word)) continue;
        chosen = candidate;
        if (!one_word) break;
        for (int a = k + 1; a < 3; ++a) {
          if (entry.ids[a] == 0) continue;
          const char* other = GetSpellingWord(static_cast<uint64_t>(entry.ids[a]));
          if (*other != '\0' && !SameAfterStemming(other, word)) alternatives[a - 1] = other;
        }
      }
      if (chosen != nullptr) break;
    }
    if (chosen == nullptr) continue;
    append(chosen);
    ++suggestions;
  }

  if (suggestions > 0) {
    auto query_form = [this](const std::string& shown) {
      // Each word URL-encoded (spaces become '+'), so the link searches for
      // exactly the words it shows.
      std::string form = shown;
      urlencode(form, kSuggestionTextSize * 3 + 1);
      htmlspecialchars(form);
      return form;
    };
    auto full_link = [this](std::string query) {
      Cut(query, kSuggestionLinkMax);
      std::string link = LinkBase + LinkSeparator + query;
      Cut(link, kSuggestionLinkMax);
      return link;
    };
    auto link_query = [&](const std::string& shown, long long all_any) {
      char tail[128];
      std::snprintf(tail, sizeof tail, "&amp;vesk_and=%lld&amp;vesk_sort=%lld", all_any, static_cast<long long>(Sort));
      char per_page[48];
      std::snprintf(per_page, sizeof per_page, "&amp;vesk_per_page=%lld", static_cast<long long>(ResultsPerPage));
      return "vesk_query=" + query_form(shown) + params.meta + per_page + params.categories + params.dates + tail;
    };
    if (OutputMode == 1) {
      PrintStr("<vesk:spelling>");
      PrintStr(text.c_str());
      PrintStr("</vesk:spelling>\n");
      for (const std::string& alternative : alternatives) {
        if (alternative.empty()) continue;
        PrintStr("<vesk:spelling>");
        PrintStr(alternative.c_str());
        PrintStr("</vesk:spelling>\n");
      }
    } else {
      // Part of the text is the visitor's own query: shown as text only.
      std::string shown = text;
      htmlspecialchars(shown);
      OutputBufferPrintf(vesk::SUGGESTION, "<div class=\"suggestion\"><br />%s <a href=\"%s\">%s</a>",
                         Str(vesk::STR_DIDYOUMEAN).c_str(), full_link(link_query(text, AllAny)).c_str(), shown.c_str());
      for (const std::string& alternative : alternatives) {
        if (alternative.empty()) continue;
        std::string shown_alternative = alternative;
        htmlspecialchars(shown_alternative);
        OutputBufferPrintf(vesk::SUGGESTION, " %s <a href=\"%s\">%s</a>", Str(vesk::STR_OR).c_str(),
                           full_link(link_query(alternative, AllAny)).c_str(), shown_alternative.c_str());
      }
      OutputBufferPrintf(vesk::SUGGESTION, "%s", "?</div>");
    }
  }
  SpellingTable = {};
  SpellingLoaded = false;
}
