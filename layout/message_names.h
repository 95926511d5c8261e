// The 49 message texts of the search page, by name and place.
//
// One table in one order: the engine's language-file reader accepts exactly
// these names, its settings writer writes them as "STR_..." settings, and the
// search program's settings reader stores each text at the place of its name.
// Other code refers to a text by its place (`vesk::STR_NO_QUERY` == 8).
#pragma once

#include <array>
#include <string_view>

namespace vesk {

inline constexpr int kMessageCount = 49;

enum MessageId : int {
  STR_FORM_SEARCHFOR,
  STR_FORM_SUBMIT_BUTTON,
  STR_FORM_RESULTS_PER_PAGE,
  STR_FORM_CATEGORY,
  STR_FORM_CATEGORY_ALL,
  STR_FORM_MATCH,
  STR_FORM_ANY_SEARCH_WORDS,
  STR_FORM_ALL_SEARCH_WORDS,
  STR_NO_QUERY,
  STR_RESULTS_FOR,
  STR_RESULTS_IN_ALL_CATEGORIES,
  STR_RESULTS_IN_CATEGORY,
  STR_POWEREDBY,
  STR_NO_RESULTS,
  STR_RESULT,
  STR_RESULTS,
  STR_PHRASE_CONTAINS_COMMON_WORDS,
  STR_SKIPPED_FOLLOWING_WORDS,
  STR_SKIPPED_PHRASE,
  STR_SUMMARY_NO_RESULTS_FOUND,
  STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS,
  STR_SUMMARY_FOUND_CONTAINING_SOME_TERMS,
  STR_SUMMARY_FOUND,
  STR_PAGES_OF_RESULTS,
  STR_POSSIBLY_GET_MORE_RESULTS,
  STR_ANY_OF_TERMS,
  STR_ALL_CATS,
  STR_SORTBY_RELEVANCE,
  STR_SORTEDBY_DATE,
  STR_SORTEDBY_RELEVANCE,
  STR_SORTBY_DATE,
  STR_RESULT_TERMS_MATCHED,
  STR_RESULT_SCORE,
  STR_RESULT_URL,
  STR_RESULT_PAGES,
  STR_RESULT_PAGES_PREVIOUS,
  STR_RESULT_PAGES_NEXT,
  STR_SEARCH_TOOK,
  STR_SECONDS,
  STR_DIDYOUMEAN,
  STR_OR,
  STR_RECOMMENDED,
  STR_MAX_RESULTS,
  STR_MORETHAN,
  STR_CAT_SUMMARY,
  STR_SORTEDBY_DATE_ASC,
  STR_FORM_DATE_FROM,
  STR_FORM_DATE_TO,
  STR_FORM_DATE_BUTTON,
};

inline constexpr std::array<std::string_view, kMessageCount> kMessageNames = {
    "STR_FORM_SEARCHFOR",
    "STR_FORM_SUBMIT_BUTTON",
    "STR_FORM_RESULTS_PER_PAGE",
    "STR_FORM_CATEGORY",
    "STR_FORM_CATEGORY_ALL",
    "STR_FORM_MATCH",
    "STR_FORM_ANY_SEARCH_WORDS",
    "STR_FORM_ALL_SEARCH_WORDS",
    "STR_NO_QUERY",
    "STR_RESULTS_FOR",
    "STR_RESULTS_IN_ALL_CATEGORIES",
    "STR_RESULTS_IN_CATEGORY",
    "STR_POWEREDBY",
    "STR_NO_RESULTS",
    "STR_RESULT",
    "STR_RESULTS",
    "STR_PHRASE_CONTAINS_COMMON_WORDS",
    "STR_SKIPPED_FOLLOWING_WORDS",
    "STR_SKIPPED_PHRASE",
    "STR_SUMMARY_NO_RESULTS_FOUND",
    "STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS",
    "STR_SUMMARY_FOUND_CONTAINING_SOME_TERMS",
    "STR_SUMMARY_FOUND",
    "STR_PAGES_OF_RESULTS",
    "STR_POSSIBLY_GET_MORE_RESULTS",
    "STR_ANY_OF_TERMS",
    "STR_ALL_CATS",
    "STR_SORTBY_RELEVANCE",
    "STR_SORTEDBY_DATE",
    "STR_SORTEDBY_RELEVANCE",
    "STR_SORTBY_DATE",
    "STR_RESULT_TERMS_MATCHED",
    "STR_RESULT_SCORE",
    "STR_RESULT_URL",
    "STR_RESULT_PAGES",
    "STR_RESULT_PAGES_PREVIOUS",
    "STR_RESULT_PAGES_NEXT",
    "STR_SEARCH_TOOK",
    "STR_SECONDS",
    "STR_DIDYOUMEAN",
    "STR_OR",
    "STR_RECOMMENDED",
    "STR_MAX_RESULTS",
    "STR_MORETHAN",
    "STR_CAT_SUMMARY",
    "STR_SORTEDBY_DATE_ASC",
    "STR_FORM_DATE_FROM",
    "STR_FORM_DATE_TO",
    "STR_FORM_DATE_BUTTON",
};

// The place of `name` in the table, or -1 when it is not one of the 49 names
// (exact, case-sensitive).
constexpr int FindMessageName(std::string_view name) {
  for (int i = 0; i < kMessageCount; ++i) {
    if (kMessageNames[i] == name) return i;
  }
  return -1;
}

static_assert(FindMessageName("STR_FORM_SEARCHFOR") == STR_FORM_SEARCHFOR);
static_assert(FindMessageName("STR_NO_QUERY") == STR_NO_QUERY);
static_assert(FindMessageName("STR_FORM_DATE_BUTTON") == kMessageCount - 1);

}  // namespace vesk
