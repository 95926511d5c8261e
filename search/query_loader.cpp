#include "search/query_loader.h"

#include <algorithm>
#include <cstring>

#include "search/output_sections.h"
#include "search/text_helpers.h"
#include "search/vesk_search.h"
#include "textkeys/char_table.h"
#include "textkeys/ucdata.h"

namespace {

bool IsWordStart(const std::string& s, size_t i) { return i == 0 || s[i - 1] == ' '; }
bool IsWordEnd(const std::string& s, size_t i) { return i + 1 == s.size() || s[i + 1] == ' '; }

// The code point of the well-formed UTF-8 character of n bytes at p.
char32_t DecodeUtf8(const unsigned char* p, size_t n) {
  if (n == 1) return p[0];
  char32_t c = p[0] & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (p[k] & 0x3F);
  return c;
}

std::u32string DecodeUtf8Text(const std::string& text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t n = WellFormedUtf8(p + i, text.size() - i);
    if (n == 0) {
      ++i;
      continue;
    }
    out += DecodeUtf8(p + i, n);
    i += n;
  }
  return out;
}

// The folds the indexer applies to page text before splitting words: curly
// quotes become straight ones, the soft hyphen joins, (when the index strips
// them) Arabic harakat go, and every other character outside ASCII that the
// page-text splitter takes as a break or punctuation (Unicode spaces,
// dashes, guillemets, the ellipsis, CJK punctuation...) splits words here
// too. A byte that starts no character is a break there as well.
void FoldLikePageText(std::string& q, bool strip_diacritics, const std::string& join_chars) {
  const std::u32string joins = DecodeUtf8Text(join_chars);
  std::string out;
  out.reserve(q.size());
  const auto* p = reinterpret_cast<const unsigned char*>(q.data());
  for (size_t i = 0; i < q.size();) {
    const size_t n = WellFormedUtf8(p + i, q.size() - i);
    if (n == 1) {
      out += static_cast<char>(p[i++]);
      continue;
    }
    if (n == 0) {
      out += ' ';
      ++i;
      continue;
    }
    const char32_t c = DecodeUtf8(p + i, n);
    if (c == 0x2018 || c == 0x2019) {
      out += '\'';
    } else if (c >= 0x201C && c <= 0x201E) {
      out += '"';
    } else if (c == 0x00AD || (strip_diacritics && c >= 0x064B && c <= 0x0652)) {
      // joins the word
    } else {
      const int cls = PageCharClass(c, joins.c_str(), nullptr);
      if (cls == 0 || cls == 2) {
        out += ' ';
      } else {
        out.append(q, i, n);
      }
    }
    i += n;
  }
  q.swap(out);
}

// A run of join characters that ends a word ("writer...") is not part of
// the word, as the indexer reads page text; between word characters they join.
template <typename Joined>
void DropJoinRunsAtWordEnds(std::string& q, Joined joined) {
  std::string out;
  out.reserve(q.size());
  for (size_t i = 0; i < q.size();) {
    if (!joined(q[i]) || out.empty() || out.back() == ' ' || out.back() == '"') {
      out += q[i++];
      continue;
    }
    size_t end = i;
    while (end < q.size() && joined(q[end])) ++end;
    if (end < q.size() && q[end] != ' ' && q[end] != '"') out.append(q, i, end - i);
    i = end;
  }
  q.swap(out);
}

}  // namespace

int sw_compare(const std::string& a, const std::string& b) {
  const bool ea = !a.empty() && a[0] == '-';
  const bool eb = !b.empty() && b[0] == '-';
  return ea == eb ? 0 : (ea ? 1 : -1);
}

void veskSearch::NormaliseQuery() {
  std::string& q = Query;
  auto joined = [this](char c) { return c != '\0' && WordJoinChars.find(c) != std::string::npos; };
  auto blank_all = [&](const char* chars, bool unless_joined) {
    for (char& c : q) {
      if (std::strchr(chars, c) != nullptr && c != '\0' && !(unless_joined && joined(c))) c = ' ';
    }
  };

  if (UseUTF8 == 1) FoldLikePageText(q, StripDiacritics == 1, WordJoinChars);
  if (MapAccents == 1) ConvertAccentedWord(q, kQueryMaxBytes + 1);
  if (ToLowerSearchWords == 1) {
    if (UseUTF8 == 1) {
      utf8_strlwr(q, kQueryMaxBytes + 1);
    } else {
      _strlwr(q);
    }
  }
  if (AllowExactPhrase == 0) blank_all("\"", false);
  blank_all(".", true);
  if (!joined('-')) {
    for (size_t i = 0; i < q.size(); ++i) {
      if (q[i] == '-' && !IsWordStart(q, i)) q[i] = ' ';
    }
  }
  if (!joined('#')) {
    for (size_t i = q.size(); i-- > 0;) {
      if (q[i] == '#' && !IsWordEnd(q, i)) q[i] = ' ';
    }
  }
  if (!joined('+')) {
    // 'x++' keeps its pluses; 'a+b' splits.
    for (size_t i = q.size(); i-- > 0;) {
      if (q[i] != '+') continue;
      if (IsWordEnd(q, i)) {
        if (i > 0 && q[i - 1] != '+') q[i] = ' ';
      } else if (q[i + 1] != '+') {
        q[i] = ' ';
      }
    }
  }
  blank_all("_'$,", true);
  if (!joined(':')) {
    // A site or URL term keeps its colon.
    strReplace("site:", "[#@!]", q, false, kQueryMaxBytes + 1);
    strReplace("url:", "[#@]", q, false, kQueryMaxBytes + 1);
    blank_all(":", false);
    strReplace("[#@!]", "site:", q, false, kQueryMaxBytes + 1);
    strReplace("[#@]", "url:", q, false, kQueryMaxBytes + 1);
  }
  blank_all("&/\\@", true);
  blank_all("()^[]", false);
  if (Codepage != 950 && Codepage != 20936 && Codepage != 932) {
    blank_all("|", false);
    if (UseUTF8 == 1) {
      // The pound sign is a whole character here; its second byte alone
      // belongs to other letters too.
      for (size_t at = q.find("\xC2\xA3"); at != std::string::npos; at = q.find("\xC2\xA3", at)) {
        q.replace(at, 2, " ");
      }
    } else {
      blank_all("\xA3", false);
    }
  }
  blank_all("{}%!", false);
  static const char* const kPairs[] = {"_ ", "' ", "$ ", ". ", ", ", ": ", "& ", "/ ", "\\ "};
  for (const char* pair : kPairs) {
    for (size_t at = q.find(pair); at != std::string::npos; at = q.find(pair, at)) q.replace(at, 2, " ");
  }
  if (!q.empty() && std::strchr("_'$.,:&/\\", q.back()) != nullptr) q.pop_back();
  DropJoinRunsAtWordEnds(q, joined);
  Trim(q);
  if (q.size() > kQueryMaxBytes) q.resize(kQueryMaxBytes);
}

void veskSearch::SplitQueryWords() {
  WordSource = Query;
  DisplayQuery = WordSource;
  htmlspecialchars(DisplayQuery, kDisplayQuerySize);
  QueryWords.clear();
  InPhrase = false;
  HasPhrase = false;
  std::string current;
  for (size_t i = 0; i < WordSource.size(); ++i) {
    const char c = WordSource[i];
    if (c == '"') {
      if (!InPhrase) {
        InPhrase = true;
        if (i == 0 || WordSource[i - 1] != '-') current.clear();
      } else {
        InPhrase = false;
      }
    } else if (InPhrase || c != ' ') {
      current += c;
    } else if (!current.empty()) {
      QueryWords.push_back(std::move(current));
      current.clear();
    }
    if (InPhrase) HasPhrase = true;
  }
  if (!WordSource.empty()) QueryWords.push_back(std::move(current));
  HighlightWords.assign(QueryWords.size(), std::string());
  if (WordSource.find('-') != std::string::npos) {
    std::stable_sort(QueryWords.begin(), QueryWords.end(),
                     [](const std::string& a, const std::string& b) { return sw_compare(a, b) < 0; });
  }
}

int veskSearch::LoadQuery(veskSearchSetup& setup) {
  if (starttime == 0) starttime = GetTimeNow();
  OutputMode = setup.OutputMode;
  ClientAddress = setup.ClientAddress;
  QueryPresent = setup.QueryPresent;
  Query = setup.Query.substr(0, kQueryMaxBytes);
  ResultsPerPage = setup.ResultsPerPage;
  PageAbsent = setup.PageAbsent;
  Page = setup.Page;
  SettingsList = setup.SettingsList;
  Sort = setup.Sort;
  AllAny = setup.AllAny;
  ScriptPath = setup.ScriptPath;
  DateFrom = setup.DateFrom;
  DateTo = setup.DateTo;
  Categories = setup.Categories;
  MetaFieldValues = &setup.MetaFieldValues;
  if (setup.AutoComplete != 0) SearchAsSubstring = 1;

  if (OutputMode == kParamNotGiven) OutputMode = UseXML == 1 ? 1 : 0;
  // Any value but 0 asks for the feed: one rule for its type and body. An
  // autocomplete request answers its list, with or without the feed.
  if (OutputMode != 0) OutputMode = 1;
  if (setup.AutoComplete != 0) OutputMode = 0;
  ContentType = OutputMode != 0 ? "text/xml" : "text/html";
  if (NoCharset != 0) {
    veskprintf("Content-type: %s;\n\n", ContentType.c_str());
  } else {
    veskprintf("Content-type: %s; charset=%s\n\n", ContentType.c_str(), Charset.c_str());
  }
  if (ResultsPerPage > MaxResultsPerQuery) ResultsPerPage = MaxResultsPerQuery;
  if (AllAny == kParamNotGiven) AllAny = DefaultToAnd == 1 ? 1 : 0;
  LinkTargetText = UseLinkTarget == 1 ? "target=\"" + LinkTarget + "\"" : std::string();

  if (OutputMode == 1) {
    PrintXMLHead();
    if (XMLHighlight == 1) Highlighting = 1;
  } else {
    ResultsBufferPrintf("<!--Vesk Search Engine %s-->\n", Version.c_str());
  }
  DisplayQuery = Query;
  htmlspecialchars(DisplayQuery, kDisplayQuerySize);

  FillFormSections();

  if (Query.empty() && setup.AutoComplete == 0) {
    bool ends = true;
    if (UseMetaFields == 1) {
      if (QueryPresent) {
        MetaOnlySearch = true;
        ends = false;
      }
    } else if (QueryPresent) {
      OutputBufferPrintf(vesk::SUMMARY, "<div class=\"summary\">%s</div>\n", Str(vesk::STR_NO_QUERY).c_str());
    }
    if (ends) {
      if (VeskInfo == 1) {
        OutputBufferPrintf(vesk::PAGENUMBERS,
                           "\n<center><p><small>%s <a href=\"%s\" target=\"_blank\"><b>Vesk Search "
                           "Engine</b></a></small></p></center>\n",
                           Str(vesk::STR_POWEREDBY).c_str(), kHomePageUrl);
      }
      return FinishRequest();
    }
  }
  // Page and results per page are at least 1; a product past int64 is far
  // beyond any limit.
  int64_t skipped = 0;
  if (__builtin_mul_overflow(Page - 1, ResultsPerPage, &skipped) || skipped >= MaxResultsPerQuery) {
    if (OutputMode == 1) {
      veskprintf("<vesk:error>%s</vesk:error>", Str(vesk::STR_MAX_RESULTS).c_str());
    } else {
      ResultsBufferPrintf("%s<br />", Str(vesk::STR_MAX_RESULTS).c_str());
    }
    return FinishRequest();
  }
  if (UseUTF8 == 1 && ucdata_load(".", UCDATA_CASE | UCDATA_CTYPE) != 0) {
    PrintIndexError("Error loading in UTF8 data.", false);
    return FinishRequest();
  }

  NormaliseQuery();
  SplitQueryWords();
  return 1;
}
