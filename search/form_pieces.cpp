// The search form's sections: FORMSTART to DATERANGE, filled by query
// loading for HTML requests whose settings ask for a form.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "search/output_sections.h"
#include "search/vesk_search.h"

void veskSearch::FillFormSections() {
  // OutputMode is 0 past this line, so the hidden vesk_xml input written further down has the
  // value 0.
  if (FormFormat <= 0 || OutputMode != 0) return;
  using namespace vesk;
  // Hidden inputs are added to FORMSTART later, so the form tag has to be written there first.
  OutputBufferPrintf(FORMSTART, "<form method=\"get\" action=\"%s\" class=\"vesk_searchform\">\n", LinkBase.c_str());
  OutputBufferPrintf(FORMEND, "</form>\n");
  // The query reaches the page only escaped; the display query is that form.
  OutputBufferPrintf(SEARCHBOX,
                     "<label for=\"vesk_searchbox\">%s</label><input type=\"text\" name=\"vesk_query\" size=\"20\" "
                     "value=\"%s\" id=\"vesk_searchbox\" class=\"vesk_searchbox\" />\n",
                     Str(STR_FORM_SEARCHFOR).c_str(), DisplayQuery.c_str());
  OutputBufferPrintf(SEARCHBUTTON, "<input type=\"submit\" value=\"%s\" class=\"vesk_button\" />\n",
                     Str(STR_FORM_SUBMIT_BUTTON).c_str());
  // The short form has no controls for page size and matching, so hidden inputs carry the current
  // values into the next request. With FormFormat 2 the select and the radio buttons send the same
  // names, vesk_per_page and vesk_and, instead.
  if (FormFormat != 2) {
    OutputBufferPrintf(FORMSTART, "<input type=\"hidden\" name=\"vesk_per_page\" value=\"%d\" />\n",
                       static_cast<int>(ResultsPerPage));
    OutputBufferPrintf(FORMSTART, "<input type=\"hidden\" name=\"vesk_and\" value=\"%d\" />\n",
                       static_cast<int>(AllAny));
    FillHiddenSortAndOutput();
    return;
  }
  FillResultsPerPage();
  if (UseCats != 0) FillCategories();
  if (UseMetaFields != 0) FillMetaFields();
  FillMatchOptions();
  // The date range needs exactly 1, while the two settings above take any nonzero value.
  if (DateRangeSearch == 1) FillDateRange();
}

// Both forms reach this once: the short one directly, the full one through FillMatchOptions. The
// inputs land in FORMSTART whichever section the caller is filling.
void veskSearch::FillHiddenSortAndOutput() {
  OutputBufferPrintf(vesk::FORMSTART, "<input type=\"hidden\" name=\"vesk_sort\" value=\"%d\" />\n",
                     static_cast<int>(Sort));
  OutputBufferPrintf(vesk::FORMSTART, "<input type=\"hidden\" name=\"vesk_xml\" value=\"%d\" />\n",
                     static_cast<int>(OutputMode));
}

// Offers the configured page sizes as a select. When ResultsPerPage is not among the choices, no
// option is marked and the browser preselects the first.
void veskSearch::FillResultsPerPage() {
  const int s = vesk::RESULTSPERPAGE;
  OutputBufferPrintf(s, "<span class=\"vesk_results_per_page\"><label for=\"vesk_per_page\">%s</label>\n",
                     Str(vesk::STR_FORM_RESULTS_PER_PAGE).c_str());
  OutputBufferPrintf(s, "<select name=\"vesk_per_page\" id=\"vesk_per_page\">\n");
  for (int choice : ResultsPerPageChoices) {
    OutputBufferPrintf(s, "<option");
    if (choice == ResultsPerPage) OutputBufferPrintf(s, " selected=\"selected\"");
    OutputBufferPrintf(s, ">%d</option>\n", choice);
  }
  OutputBufferPrintf(s, "</select><br /><br /></span>\n");
}

// Draws the categories as check boxes or as a single select, both sending vesk_cat[], with -1
// standing for all categories. A category is sent as its index j, the same number that is looked
// up in Categories.
void veskSearch::FillCategories() {
  const int s = vesk::CATEGORIES;
  // An empty list counts as all categories. With Categories {3, 5} first is 3; with {-1, 5} it is
  // -1 and the 5 is then ignored.
  const int first = Categories.empty() ? -1 : Categories[0];
  auto chosen = [this](int j) { return std::find(Categories.begin(), Categories.end(), j) != Categories.end(); };
  OutputBufferPrintf(s, "<span class=\"vesk_categories\"><label for=\"vesk_cat\">%s</label>",
                     Str(vesk::STR_FORM_CATEGORY).c_str());
  if (SearchMultiCats != 0) {
    OutputBufferPrintf(s, "<ul>\n");
    OutputBufferPrintf(s, "<li><input type=\"checkbox\" name=\"vesk_cat[]\" id=\"vesk_cat-1\" value=\"-1\"");
    if (first == -1) OutputBufferPrintf(s, " checked=\"checked\"");
    OutputBufferPrintf(s, "><label for=\"vesk_cat-1\">%s</label></input></li>\n",
                       Str(vesk::STR_FORM_CATEGORY_ALL).c_str());
    for (int j = 0; j < NumCats; ++j) {
      OutputBufferPrintf(s, "<li><input type=\"checkbox\" name=\"vesk_cat[]\" id=\"vesk_cat%d\" value=\"%d\"", j, j);
      // Testing first keeps the single boxes clear while the box for all categories is checked.
      if (first != -1 && chosen(j)) OutputBufferPrintf(s, " checked=\"checked\"");
      OutputBufferPrintf(s, " /><label for=\"vesk_cat%d\">%s</label></li>\n", j, CatName(j));
    }
    OutputBufferPrintf(s, "</ul><br /><br /></span>\n");
  } else {
    OutputBufferPrintf(s, "<select name=\"vesk_cat[]\" id=\"vesk_cat\">");
    OutputBufferPrintf(s, "<option value=\"-1\">%s</option>", Str(vesk::STR_FORM_CATEGORY_ALL).c_str());
    for (int j = 0; j < NumCats; ++j) {
      OutputBufferPrintf(s, "<option value=\"%d\"", j);
      // A single select shows one choice, so just the first chosen category is marked. When first
      // is -1 no j equals it, and the browser shows the leading option for all categories.
      if (j == first) OutputBufferPrintf(s, " selected=\"selected\"");
      OutputBufferPrintf(s, ">%s</option>", CatName(j));
    }
    OutputBufferPrintf(s, "</select>&nbsp;&nbsp;\n");
  }
  OutputBufferPrintf(s, "</span>\n");
}

// NumCats and the length of CatNames are separate values, so an index past the names gives an
// empty label instead of a read outside the vector. The pointer leads into CatNames and holds
// until that vector or the string changes.
const char* veskSearch::CatName(int j) const {
  return j >= 0 && static_cast<size_t>(j) < CatNames.size() ? CatNames[j].c_str() : "";
}

// Writes one labelled control per custom field, with its markup chosen by field.Type; types
// without a case of their own get a plain text box. Field f goes with value f, so the two vectors
// must be in the same order.
void veskSearch::FillMetaFields() {
  const int s = vesk::CUSTOMMETAOPTIONS;
  OutputBufferPrintf(s, "<span class=\"vesk_metaform\">\n");
  for (size_t f = 0; f < MetaFields.size(); ++f) {
    const SearchMetaField& field = MetaFields[f];
    // The values may be absent or fewer than the fields; a null value means that nothing was
    // entered for this field.
    const MetaFieldValue* value = MetaFieldValues != nullptr && f < MetaFieldValues->size() ? &(*MetaFieldValues)[f]
                                                                                            : nullptr;
    // id and text are kept as locals because the c_str pointers taken from them are used
    // throughout the switch; a temporary would be gone after its own statement.
    const std::string id = "vesk_metaform_" + field.Name;
    const std::string text = Escaped(value != nullptr ? value->text : std::string());
    const char* i = id.c_str();
    const char* label = field.FormLabel.c_str();
    const char* name = field.Name.c_str();
    switch (field.Type) {
      case 0:
        OutputBufferPrintf(s,
                           "<label for=\"%s\">%s: </label><input type=\"text\" id=\"%s\" name=\"%s\" size=\"20\" "
                           "value=\"%s\" class=\"vesk_metaform_numeric\" />\n",
                           i, label, i, name, text.c_str());
        break;
      case 2: {
        OutputBufferPrintf(s,
                           "<label for=\"%s\">%s: </label><select name=\"%s\" id=\"%s\" "
                           "class=\"vesk_metaform_dropdown\">\n",
                           i, label, name, i);
        // The text holds the option's index, so "2" marks the third option. Empty text is turned
        // into -1, which no index equals, because atoi would make it 0 and mark the first option.
        int selected = value == nullptr || value->text.empty() ? -1 : std::atoi(value->text.c_str());
        FillMetaOptions(field, [selected](size_t n) { return static_cast<int>(n) == selected; });
        OutputBufferPrintf(s, "</select>\n");
        break;
      }
      // Several options can be chosen here, so the name ends in [] and the marks come from
      // value->choices rather than from the text.
      case 3: {
        OutputBufferPrintf(s,
                           "<label for=\"%s\">%s: </label><select multiple id=\"%s\" name=\"%s[]\" "
                           "class=\"vesk_metaform_multi\">\n",
                           i, label, i, name);
        FillMetaOptions(field, [value](size_t n) {
          return value != nullptr && std::find(value->choices.begin(), value->choices.end(),
                                               static_cast<unsigned char>(n)) != value->choices.end();
        });
        OutputBufferPrintf(s, "</select>&nbsp;&nbsp;\n");
        break;
      }
      // The currency is written in front of the input element, so it is not part of the submitted
      // value.
      case 4:
        OutputBufferPrintf(s,
                           "<label for=\"%s\">%s: </label>%s<input type=\"text\" id=\"%s\" name=\"%s\" size=\"7\" "
                           "value=\"%s\" class=\"vesk_metaform_money\" />\n",
                           i, label, MetaMoneyCurrency.c_str(), i, name, text.c_str());
        break;
      default:
        OutputBufferPrintf(s,
                           "<label for=\"%s\">%s: </label><input type=\"text\" id=\"%s\" name=\"%s\" size=\"20\" "
                           "value=\"%s\" class=\"vesk_metaform_text\" />\n",
                           i, label, i, name, text.c_str());
        break;
    }
  }
  OutputBufferPrintf(s, "</span>\n");
}

// Serves both select types, which differ in how they decide that an option is chosen. Submitted
// values are positions in field.Options, so the callback receives an index. The leading -1 option
// is never marked; in a single select the browser falls back to it when no other option is.
void veskSearch::FillMetaOptions(const SearchMetaField& field, const std::function<bool(size_t)>& selected) {
  const int s = vesk::CUSTOMMETAOPTIONS;
  OutputBufferPrintf(s, "<option value=\"-1\">%s</option>", Str(vesk::STR_FORM_CATEGORY_ALL).c_str());
  for (size_t n = 0; n < field.Options.size(); ++n) {
    OutputBufferPrintf(s, "<option value=\"%d\"", static_cast<int>(n));
    if (selected(n)) OutputBufferPrintf(s, " selected=\"selected\"");
    OutputBufferPrintf(s, ">%s</option>", field.Options[n].c_str());
  }
}

void veskSearch::FillMatchOptions() {
  const int s = vesk::MATCHOPTIONS;
  OutputBufferPrintf(s, "<span class=\"vesk_match\">%s\n", Str(vesk::STR_FORM_MATCH).c_str());
  // 0 means any word and every other value means all words, so exactly one of the two radio
  // buttons is checked.
  const char* any_checked = AllAny == 0 ? "checked=\"checked\" " : "";
  const char* all_checked = AllAny == 0 ? "" : "checked=\"checked\" ";
  OutputBufferPrintf(s,
                     "<label for=\"vesk_match_any\"><input type=\"radio\" id=\"vesk_match_any\" name=\"vesk_and\" "
                     "value=\"0\" %s/>%s</label>\n",
                     any_checked, Str(vesk::STR_FORM_ANY_SEARCH_WORDS).c_str());
  OutputBufferPrintf(s,
                     "<label for=\"vesk_match_all\"><input type=\"radio\" id=\"vesk_match_all\" name=\"vesk_and\" "
                     "value=\"1\" %s/>%s</label>\n",
                     all_checked, Str(vesk::STR_FORM_ALL_SEARCH_WORDS).c_str());
  FillHiddenSortAndOutput();
  OutputBufferPrintf(s, "<br /><br /></span>\n");
}

// Writes two text boxes, each with a button that opens the date picker for it. d.id serves as the
// label's target, the element id, the submitted name and the picker's argument, so these stay
// equal.
void veskSearch::FillDateRange() {
  const int s = vesk::DATERANGE;
  OutputBufferPrintf(s, "<span class=\"vesk_daterange\">\n");
  // 1 puts the month first; any other value puts the day first.
  const char* format = DateRangeFormat == 1 ? "mdy" : "dmy";
  struct {
    const char* id;
    vesk::MessageId label;
    const std::string& value;
  } const dates[] = {{"vesk_datefrom", vesk::STR_FORM_DATE_FROM, DateFrom},
                     {"vesk_dateto", vesk::STR_FORM_DATE_TO, DateTo}};
  for (const auto& d : dates) {
    // The strings from Str and Escaped are temporaries that last until the call returns, long
    // enough for the c_str pointers passed to it.
    OutputBufferPrintf(s,
                       "<label for=\"%s\">%s </label><input id=\"%s\" name=\"%s\" value=\"%s\"><input type=\"button\" "
                       "value=\"%s\" onclick=\"displayDatePicker('%s', false, '%s');\" />",
                       d.id, Str(d.label).c_str(), d.id, d.id, Escaped(d.value).c_str(),
                       Str(vesk::STR_FORM_DATE_BUTTON).c_str(), d.id, format);
  }
  OutputBufferPrintf(s, "</span>\n");
}
