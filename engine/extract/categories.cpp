/*
 * Turns a page's category names or its URL into flag bytes. Both entry points walk the configured
 * categories in order and write '1' into the caller's flags, never clearing one, so their results
 * add up. The order of the configuration matters, because an exclusive category stops the walk.
 */
#include "engine/extract/categories.h"

#include <string>
#include <string_view>

#include "engine/core/engine_config.h"
#include "engine/core/text_util.h"
#include "engine/core/wildcard.h"
#include "engine/core/current_page.h"

namespace {

// The configured categories that have a flag byte of their own.
int32_t CategoriesWithFlags() {
  // The smaller count keeps the loops inside both the list and the flags. With 3 configured
  // categories and 4 flags it is 3, and index 3 is left for the default category.
  const auto configured = static_cast<int32_t>(g_config.CATEGORIES.size());
  return configured < g_currentPage.categoryCount ? configured : g_currentPage.categoryCount;
}

bool PatternMatches(const char* name, std::string_view patterns) {
  while (true) {
    const size_t semicolon = patterns.find(';');
    const std::string_view one = patterns.substr(0, semicolon);
    // An empty piece, as in "news;;blog", is skipped; it would become "**" and match every name.
    if (!one.empty()) {
      const std::string wildcard = "*" + std::string(one) + "*";
      if (WildCardCompare(name, wildcard.c_str(), false)) return true;
    }
    if (semicolon == std::string_view::npos) return false;
    patterns.remove_prefix(semicolon + 1);
  }
}

}  // namespace

void ApplyCategoryByName(const char* name, char* flags) {
  if (name == nullptr || flags == nullptr || g_config.CATEGORIES.empty()) return;
  const int32_t count = CategoriesWithFlags();
  for (int32_t i = 0; i < count; ++i) {
    const CategoryEntry& category = g_config.CATEGORIES[static_cast<size_t>(i)];
    if (CompareNoCase(category.name.c_str(), name) != 0) continue;
    flags[i] = '1';
    if (category.options & kCategoryExclusive) return;
  }
}

bool AssignCategories(const char* name, char* flags) {
  if (flags == nullptr || g_config.CATEGORIES.empty()) return false;
  // A null name is treated as empty, so the page can still reach the default category.
  if (name == nullptr) name = "";
  const int32_t count = CategoriesWithFlags();
  bool matched = false;
  for (int32_t i = 0; i < count; ++i) {
    const CategoryEntry& category = g_config.CATEGORIES[static_cast<size_t>(i)];
    if (category.patterns.empty() || !PatternMatches(name, category.patterns)) continue;
    flags[i] = '1';
    if (category.options & kCategoryExclusive) return true;
    matched = true;
  }
  const auto defaultIndex = static_cast<int32_t>(g_config.CATEGORIES.size());
  if (g_config.USEDEFCATNAME && !matched && defaultIndex < g_currentPage.categoryCount) {
    // Flags set before this call count too, for instance by ApplyCategoryByName.
    bool any = false;
    for (int32_t i = 0; i < g_currentPage.categoryCount; ++i) any = any || flags[i] == '1';
    if (!any) flags[defaultIndex] = '1';
  }
  return true;
}
