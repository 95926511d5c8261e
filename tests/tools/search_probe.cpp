// A test tool: runs the search program's road up to the filled request
// record and prints that state, one "name=value" line each, instead of
// answering the request. Failures before that print what the program prints.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "search/request_params.h"
#include "search/vesk_search.h"

namespace {

void Line(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }
void Line(const char* name, long long value) { std::printf("%s=%lld\n", name, value); }

std::string Join(const std::vector<int>& values) {
  std::string out;
  for (int v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  FindDataFolder(argc, argv, std::getenv("QUERY_STRING"), vsSetup);
  if (vs.setup1(vsSetup) == 1) return 0;
  bool ok = InitializeCGI();
  std::printf("probe\n");
  Line("InitializeCGI", ok ? 1 : 0);
  const veskSearchSetup& s = vsSetup;
  Line("ScriptName", s.ScriptName);
  Line("DataFolder", s.DataFolder);
  Line("ScriptPath", s.ScriptPath);
  Line("OutputMode", s.OutputMode);
  Line("ClientAddress", s.ClientAddress);
  Line("QueryPresent", s.QueryPresent ? 1 : 0);
  Line("Query", s.Query);
  Line("ResultsPerPage", s.ResultsPerPage);
  Line("PageAbsent", s.PageAbsent ? 1 : 0);
  Line("Page", s.Page);
  Line("AllAny", s.AllAny);
  Line("SettingsList", s.SettingsList);
  Line("Sort", s.Sort);
  Line("TimeFrom", s.TimeFrom);
  Line("TimeTo", s.TimeTo);
  Line("DateFrom", s.DateFrom);
  Line("DateTo", s.DateTo);
  Line("Categories", Join(s.Categories));
  Line("DefaultSort", s.DefaultSort);
  Line("AutoComplete", s.AutoComplete);
  for (size_t i = 0; i < s.MetaFieldValues.size(); ++i) {
    const MetaFieldValue& m = s.MetaFieldValues[i];
    std::vector<int> choices(m.choices.begin(), m.choices.end());
    Line(("Meta." + vs.MetaFields[i].Name).c_str(), vs.MetaFields[i].Type == 3 ? Join(choices) : m.text);
  }
  // What the settings decided for the road.
  Line("LinkBase", vs.LinkBase);
  Line("LinkSeparator", vs.LinkSeparator);
  Line("Charset", vs.Charset);
  Line("UseXML", vs.UseXML);
  Line("NumCats", vs.NumCats);
  Line("MaxResultsPerQuery", vs.MaxResultsPerQuery);
  CloseCGI();
  return 0;
}
