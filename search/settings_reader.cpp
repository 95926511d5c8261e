/*
 * Fills a veskSearch from settings.vdat in one forward pass. readSettings loads the file into one
 * string; SettingsPass takes line views into it from a LineReader, finds the first word in tables
 * of member pointers and stores the value, while blocks pull their following lines from the same
 * reader. Order in the file matters: NumCats and NumMetaFields must precede the blocks they size.
 * The result is 0 or a code: 1 invalid, 4 out of memory, 5 DictIDLen too large, 6 unreadable file.
 * After a nonzero code the object may be partly filled.
 */
#include "search/settings_reader.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "layout/message_names.h"
#include "layout/url_limits.h"
#include "search/vesk_search.h"

namespace {

constexpr size_t kLinePiece = 2047;
// This and the next three widths are the bytes really kept, so a label keeps 100. TextKey::width
// differs: it is one more than what is kept.
constexpr size_t kMetaTextWidth = 100;
constexpr size_t kMetaOptionWidth = 64;
constexpr size_t kAccentItemWidth = 9;
constexpr size_t kNormalItemWidth = 4;
// The largest accepted value: 5 loads, while 6 ends the read with return code 5.
constexpr int kMaxDictIDLen = 5;

// Stored in SettingsMessage for too few message lines. The other causes of code 1 leave
// SettingsMessage empty, which is how a caller can tell them apart.
constexpr char kMissingTextMessage[] =
    "Error: Missing text in the settings.vdat file. Check that your VLANG file is valid if you have "
    "modified it.<br />\n";

struct IntKey {
  const char* key;
  int veskSearch::*field;
};
struct LongKey {
  const char* key;
  int64_t veskSearch::*field;
};
struct TextKey {
  const char* key;
  std::string veskSearch::*field;
  // One more than the bytes kept: a width of 12 keeps 11.
  size_t width;
  bool emptied_first;  // an empty quoted value empties it; others keep theirs
};

// Adding an int setting takes one row here. DictIDLen and MapAccents get further treatment in
// ReadInt, which recognises them by their member pointer, not by name.
const IntKey kIntKeys[] = {
    {"UseUTF8", &veskSearch::UseUTF8},
    {"Codepage", &veskSearch::Codepage},
    {"UseStemming", &veskSearch::UseStemming},
    {"StemmingAlgo", &veskSearch::StemmingAlgo},
    {"NoCharset", &veskSearch::NoCharset},
    {"MinWordLen", &veskSearch::MinWordLen},
    {"Highlighting", &veskSearch::Highlighting},
    {"HighlightLimit", &veskSearch::HighlightLimit},
    {"GotoHighlight", &veskSearch::GotoHighlight},
    {"PdfHighlight", &veskSearch::PdfHighlight},
    {"FormFormat", &veskSearch::FormFormat},
    {"DisplayMetaDesc", &veskSearch::DisplayMetaDesc},
    {"DisplayMetaFields", &veskSearch::DisplayMetaFields},
    {"DotNetUseFormTags", &veskSearch::DotNetUseFormTags},
    {"DotNetUsePostBacks", &veskSearch::DotNetUsePostBacks},
    {"UseDateTime", &veskSearch::UseDateTime},
    {"DisplayDate", &veskSearch::DisplayDate},
    {"DefaultSort", &veskSearch::DefaultSort},
    {"DateRangeSearch", &veskSearch::DateRangeSearch},
    {"DateRangeFormat", &veskSearch::DateRangeFormat},
    {"UseAutoComplete", &veskSearch::UseAutoComplete},
    {"DisplayContext", &veskSearch::DisplayContext},
    {"DisplayNumber", &veskSearch::DisplayNumber},
    {"DisplayTitle", &veskSearch::DisplayTitle},
    {"DisplayTerms", &veskSearch::DisplayTerms},
    {"DisplayScore", &veskSearch::DisplayScore},
    {"DisplayURL", &veskSearch::DisplayURL},
    {"TruncateShowURL", &veskSearch::TruncateShowURL},
    {"DisplayFilesize", &veskSearch::DisplayFilesize},
    {"UseVeskImage", &veskSearch::UseVeskImage},
    {"DisplayCatSummary", &veskSearch::DisplayCatSummary},
    {"Logging", &veskSearch::Logging},
    {"MaxKeyWordLineLen", &veskSearch::MaxKeyWordLineLen},
    {"OutputVariantBufferSize", &veskSearch::OutputVariantBufferSize},
    {"OutputBasewordBufferSize", &veskSearch::OutputBasewordBufferSize},
    {"DictIDLen", &veskSearch::DictIDLen},
    {"DictReservedLimit", &veskSearch::DictReservedLimit},
    {"DictReservedPrefixes", &veskSearch::DictReservedPrefixes},
    {"DictReservedSuffixes", &veskSearch::DictReservedSuffixes},
    {"DictReservedNoSpaces", &veskSearch::DictReservedNoSpaces},
    {"DictReservedSpaces", &veskSearch::DictReservedSpaces},
    {"UseBigPageInfoData", &veskSearch::UseBigPageInfoData},
    {"PluginOpenNewWindow", &veskSearch::PluginOpenNewWindow},
    {"FileTypePluginStart", &veskSearch::FileTypePluginStart},
    {"WordSplit", &veskSearch::WordSplit},
    {"VeskInfo", &veskSearch::VeskInfo},
    {"Timing", &veskSearch::Timing},
    {"SearchAsSubstring", &veskSearch::SearchAsSubstring},
    {"ToLowerSearchWords", &veskSearch::ToLowerSearchWords},
    {"StripDiacritics", &veskSearch::StripDiacritics},
    {"ContextSize", &veskSearch::ContextSize},
    {"MaxContextKeywords", &veskSearch::MaxContextKeywords},
    {"MaxResultsPerQuery", &veskSearch::MaxResultsPerQuery},
    {"WeightProximity", &veskSearch::WeightProximity},
    {"AllowExactPhrase", &veskSearch::AllowExactPhrase},
    {"MaxContextSeeks", &veskSearch::MaxContextSeeks},
    {"MaxMatches", &veskSearch::MaxMatches},
    {"MaxSearchTime", &veskSearch::MaxSearchTime},
    {"UseLinkTarget", &veskSearch::UseLinkTarget},
    {"Spelling", &veskSearch::Spelling},
    {"SpellingWhenLessThan", &veskSearch::SpellingWhenLessThan},
    {"NumSpellings", &veskSearch::NumSpellings},
    {"Recommended", &veskSearch::Recommended},
    {"NumRecommended", &veskSearch::NumRecommended},
    {"RecommendedMax", &veskSearch::RecommendedMax},
    {"UseCats", &veskSearch::UseCats},
    {"SearchMultiCats", &veskSearch::SearchMultiCats},
    {"UseDomainDiversity", &veskSearch::UseDomainDiversity},
    {"MaxDomainDiversity", &veskSearch::MaxDomainDiversity},
    {"UseXML", &veskSearch::UseXML},
    {"XMLHighlight", &veskSearch::XMLHighlight},
    {"NumCats", &veskSearch::NumCats},
    {"NumCatBytes", &veskSearch::NumCatBytes},
    {"MapAccents", &veskSearch::MapAccents},
};

// A row belongs here when the member is declared int64_t, since the pointer type must match.
// Values such as 9000000000 fit these fields but would be refused for an int.
const LongKey kLongKeys[] = {
    {"NumKeywords", &veskSearch::NumKeywords},     {"NumPages", &veskSearch::NumPages},
    {"NumVariants", &veskSearch::NumVariants},     {"PageInfoSize", &veskSearch::PageInfoSize},
    {"DefaultToAnd", &veskSearch::DefaultToAnd},   {"UseMetaFields", &veskSearch::UseMetaFields},
    {"NumMetaFields", &veskSearch::NumMetaFields}, {"MetaMoneyShowDec", &veskSearch::MetaMoneyShowDec},
};

// The flag decides what an empty or unusable value does: with true the field ends up empty, with
// false it keeps its earlier value or default.
const TextKey kTextKeys[] = {
    {"Charset", &veskSearch::Charset, 1024, false},
    {"DatePickerPath", &veskSearch::DatePickerPath, kUrlBufferSize, false},
    {"Version", &veskSearch::Version, 1024, false},
    {"LogFileName", &veskSearch::LogFileName, 256, false},
    {"LinkTarget", &veskSearch::LinkTarget, 2048, false},
    {"WordJoinChars", &veskSearch::WordJoinChars, 1024, false},
    {"LinkBackURL", &veskSearch::LinkBackURL, 2048, true},
    {"XMLTitle", &veskSearch::XMLTitle, 1025, true},
    {"XMLDesc", &veskSearch::XMLDesc, 2001, true},
    {"XMLURL", &veskSearch::XMLURL, kUrlBufferSize, true},
    {"XMLXSLTURL", &veskSearch::XMLXSLTURL, kUrlBufferSize, true},
    {"XMLOpenSearchDescURL", &veskSearch::XMLOpenSearchDescURL, kUrlBufferSize, true},
    {"MetaMoneyCurrency", &veskSearch::MetaMoneyCurrency, 12, false},
};

// The six white-space characters of the C locale, compared directly so that bytes above 0x7F need
// no cast and the locale has no say.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view SkipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// Spaces, tabs and line ends off both ends.
std::string Trimmed(std::string_view s, size_t width) {
  // Blanks come off before the cut, so leading ones do not use up the width. A width of npos means
  // no cut.
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, std::min(e - b, width)));
}

// An optional sign and decimal digits after leading blanks; false when there
// is no digit or the number does not fit.
template <typename T>
bool ParseDecimal(std::string_view s, T& out) {
  s = SkipBlanks(s);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  // Magnitudes are gathered unsigned so that the most negative value fits.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    // Tests magnitude * 10 + digit against the limit without computing it, so nothing can
    // overflow. At 214748364 a next digit 7 passes for an int, while 8 gives (2147483647 - 8) / 10
    // = 214748363 and is refused. On refusal out keeps its old value.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  T v = negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
  out = v;
  return true;
}

// A record line's number: like atoi, 0 when the line holds none.
int LineNumber(std::string_view line) {
  int v = 0;
  return ParseDecimal(line, v) ? v : 0;
}

// After the key: blanks, '=', blanks; the value text, or false.
bool ValueAfterEquals(std::string_view rest, std::string_view& value) {
  rest = SkipBlanks(rest);
  if (rest.empty() || rest[0] != '=') return false;
  // The blanks skipped include the line end, so "KEY =" with nothing after it yields an empty
  // value and still returns true.
  value = SkipBlanks(rest.substr(1));
  return true;
}

// Lines of the file in pieces of at most 2047 bytes, the LF kept.
class LineReader {
 public:
  explicit LineReader(std::string_view data) : data_(data) {}
  bool Next(std::string_view& line) {
    if (pos_ >= data_.size()) return false;
    // The LF is searched for within the piece alone. A text of 2047 bytes followed by LF therefore
    // gives two pieces, the second holding just the LF, and inside a block that second piece
    // counts as a line.
    size_t n = std::min(kLinePiece, data_.size() - pos_);
    size_t lf = data_.substr(pos_, n).find('\n');
    if (lf != std::string_view::npos) n = lf + 1;
    line = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  // A view, not a copy: lines handed out earlier stay valid after further calls to Next, as long
  // as the file's string lives. ReadMetaField relies on this when it gathers five lines before
  // using them.
  std::string_view data_;
  size_t pos_ = 0;
};

bool ReadWholeFile(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them apart
  // before the file is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// "AccentChars =  %[^\n]": the name, blanks, '=', blanks and a non-empty rest.
bool ListLine(std::string_view line, std::string_view name, std::string_view& items) {
  line = SkipBlanks(line);
  // Compares a prefix rather than a whole word, so "AccentChars=" without a blank is accepted
  // here, unlike the keys in Run. A longer name such as "AccentCharsX" fails at the '=' test that
  // follows.
  if (line.substr(0, name.size()) != name) return false;
  if (!ValueAfterEquals(line.substr(name.size()), items)) return false;
  size_t lf = items.find('\n');
  if (lf != std::string_view::npos) items = items.substr(0, lf);
  return !items.empty();
}

}  // namespace

// Returns true for an unclosed text as well and marks that case by giving rest a null data
// pointer. A text closed at the very end of the input leaves rest empty but not null. When there
// is no quote, out is not touched.
bool ReadQuotedText(std::string_view text, std::string& out, std::string_view* rest) {
  size_t q = text.find('"');
  if (q == std::string_view::npos) return false;
  out.clear();
  size_t i = q + 1;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      if (rest != nullptr) *rest = text.substr(i + 1);
      return true;
    }
    if (c == '\n' || c == '\r') break;
    // Stepping over the backslash here keeps an escaped quote from reaching the closing test
    // above. The file text a \"b\" c\\d becomes a "b" c\d, while the backslash in c:\temp stays
    // because a t follows it.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) c = text[++i];
    out.push_back(c);
  }
  if (rest != nullptr) *rest = std::string_view();
  return true;
}

std::vector<std::string> ReadQuotedItems(std::string_view text, size_t width) {
  std::vector<std::string> items;
  std::string item;
  std::string_view rest;
  while (ReadQuotedText(text, item, &rest)) {
    if (rest.data() == nullptr) break;  // not closed: no item
    if (item.size() > width) item.resize(width);
    items.push_back(item);
    // Continuing behind the closing quote shortens the text on each round, so the loop ends. The
    // commas between items need no check, because the next search looks for a quote and skips
    // them.
    text = rest;
  }
  return items;
}

namespace {

template <typename Key, size_t N>
const Key* FindKey(const Key (&keys)[N], std::string_view name) {
  for (const Key& k : keys) {
    if (name == k.key) return &k;
  }
  return nullptr;
}

// One pass over the file's lines into the object, a step for each kind of
// line. Blocks take their following lines from the same reader.
class SettingsPass {
 public:
  SettingsPass(veskSearch& vs, std::string_view data) : vs_(vs), file_size_(data.size()), lines_(data) {}

  // 0, or the reader's code: 1 invalid, 5 DictIDLen too large.
  int Run() {
    std::string_view line;
    while (lines_.Next(line)) {
      std::string_view s = SkipBlanks(line);
      // A line of blanks alone is empty by now, as its line end was skipped too. Past this point
      // the key has at least one character.
      if (s.empty()) continue;
      size_t end = 0;
      while (end < s.size() && !IsBlank(s[end])) ++end;
      // The key runs to the first blank, so "Timing=1" is one unknown word and is passed over.
      const std::string_view key = s.substr(0, end);
      const std::string_view after = s.substr(end);

      if (key.starts_with("STR_")) {
        ReadMessage(key, after);
      } else if (const IntKey* k = FindKey(kIntKeys, key)) {
        if (!ReadInt(*k, after)) return 5;
      } else if (const LongKey* k = FindKey(kLongKeys, key)) {
        ReadLong(*k, after);
      } else if (const TextKey* k = FindKey(kTextKeys, key)) {
        ReadText(*k, after);
      } else if (key == "catnames" && vs_.NumCats >= 1) {
        // The block is taken when NumCats is already at least 1. Otherwise the "catnames" line
        // matches nothing and the names after it are read as ordinary lines.
        if (!Possible(vs_.NumCats)) return 1;
        ReadCategoryNames();
      } else if (key == "metafields" && vs_.NumMetaFields >= 1) {
        if (!Possible(vs_.NumMetaFields)) return 1;
        ReadMetaFields();
      }
    }
    return Finish();
  }

 private:
  // A count larger than the file itself cannot have been written with it:
  // the file is corrupt, and its tables are not allocated.
  bool Possible(int64_t count) const { return count <= static_cast<int64_t>(file_size_); }

  void ReadMessage(std::string_view key, std::string_view after) {
    const int id = vesk::FindMessageName(key);
    if (id < 0) return;
    std::string text;
    std::string_view value;
    // A known name without a usable text still stores an empty message and is counted, so "STR_OR
    // =" does not make the file incomplete.
    if (!ValueAfterEquals(after, value) || !ReadQuotedText(value, text)) text.clear();
    vs_.Messages[id] = std::move(text);
    ++message_lines_;
  }

  // False when the value refuses the file (DictIDLen above its limit).
  bool ReadInt(const IntKey& k, std::string_view after) {
    std::string_view value;
    int v = 0;
    // A missing '=' or an unreadable number is not an error: the field keeps its value and the
    // pass goes on.
    if (!ValueAfterEquals(after, value) || !ParseDecimal(value, v)) return true;
    vs_.*k.field = v;
    if (k.field == &veskSearch::DictIDLen && v > kMaxDictIDLen) return false;
    // Has to happen at once, while the reader stands at the line after MapAccents.
    if (k.field == &veskSearch::MapAccents && v == 1) ReadAccentLists();
    return true;
  }

  // The two lines after "MapAccents = 1", whatever they hold.
  void ReadAccentLists() {
    std::string_view accent_line, normal_line, items;
    // Both lines are consumed even when they hold other settings, which are then not applied. The
    // second is read only if the first was there.
    const bool have_accent = lines_.Next(accent_line);
    const bool have_normal = have_accent && lines_.Next(normal_line);
    vs_.AccentListRead = true;
    vs_.AccentChars.clear();
    vs_.NormalChars.clear();
    if (have_accent && ListLine(accent_line, "AccentChars", items)) {
      vs_.AccentChars = ReadQuotedItems(items, kAccentItemWidth);
    }
    if (have_normal && ListLine(normal_line, "NormalChars", items)) {
      vs_.NormalChars = ReadQuotedItems(items, kNormalItemWidth);
    }
    // The lists are paired by index. Surplus normals are dropped and missing ones become empty:
    // two accents with the one normal "a" give "a" and "".
    vs_.NormalChars.resize(vs_.AccentChars.size());
  }

  void ReadLong(const LongKey& k, std::string_view after) {
    std::string_view value;
    int64_t v = 0;
    if (ValueAfterEquals(after, value) && ParseDecimal(value, v)) vs_.*k.field = v;
  }

  void ReadText(const TextKey& k, std::string_view after) {
    std::string& field = vs_.*k.field;
    if (k.emptied_first) field.clear();
    std::string text;
    std::string_view value;
    if (ValueAfterEquals(after, value) && ReadQuotedText(value, text) && !text.empty()) {
      if (text.size() > k.width - 1) text.resize(k.width - 1);
      field = std::move(text);
    }
    // LinkBase is replaced when a link was given; otherwise the value set before the read stays.
    // The separator suits what is appended later: a link that already has a '?' gets "&amp;",
    // another gets "?".
    if (k.field == &veskSearch::LinkBackURL && !vs_.LinkBackURL.empty()) {
      vs_.LinkBase = vs_.LinkBackURL;
      vs_.LinkSeparator = vs_.LinkBackURL.find('?') != std::string::npos ? "&amp;" : "?";
    }
  }

  void ReadCategoryNames() {
    // Sized before reading, so names missing at the end of the file stay as empty strings. Exactly
    // NumCats lines are taken if the file has them, whatever they look like.
    vs_.CatNames.assign(static_cast<size_t>(vs_.NumCats), std::string());
    std::string_view line;
    for (int i = 0; i < vs_.NumCats && lines_.Next(line); ++i) vs_.CatNames[i] = Trimmed(line, std::string::npos);
  }

  // A record cut short after its type line marks the file broken; the file
  // is still read to its end.
  void ReadMetaFields() {
    vs_.MetaFields.assign(static_cast<size_t>(vs_.NumMetaFields), SearchMetaField());
    std::string_view line;
    for (SearchMetaField& field : vs_.MetaFields) {
      // A file that ends between records is accepted, unlike one that ends inside a record.
      if (!lines_.Next(line)) break;  // the remaining records stay empty
      field.Type = LineNumber(line);
      if (!ReadMetaField(field)) {
        broken_ = true;
        break;
      }
    }
  }

  // The record's lines after its type line; false when the file ends first.
  bool ReadMetaField(SearchMetaField& field) {
    std::string_view name, result_label, form_label, method, count;
    if (!lines_.Next(name) || !lines_.Next(result_label) || !lines_.Next(form_label) || !lines_.Next(method) ||
        !lines_.Next(count)) {
      return false;
    }
    field.Name = Trimmed(name, kMetaTextWidth);
    field.ResultLabel = Trimmed(result_label, kMetaTextWidth);
    field.FormLabel = Trimmed(form_label, kMetaTextWidth);
    field.SearchMethod = LineNumber(method);
    field.OptionCount = LineNumber(count);
    // Types 2 and 3 are followed by their option lines. For other types the count is stored but no
    // further line is consumed, so the next line starts the next record.
    if (field.Type != 2 && field.Type != 3) return true;
    std::string_view line;
    for (int i = 0; i < field.OptionCount; ++i) {
      if (!lines_.Next(line)) return false;
      // Added one by one, not sized from OptionCount, so a huge count in a short file stops at the
      // last line with no large allocation.
      field.Options.push_back(Trimmed(line, kMetaOptionWidth));
    }
    return true;
  }

  // At the end of the file: the tables sized to their counts, then the
  // message count and the metafields block judged.
  int Finish() {
    // Later steps index the names by category number and the records by
    // field number: the tables always hold NumCats and NumMetaFields entries.
    if (!Possible(vs_.NumCats) || !Possible(vs_.NumMetaFields)) return 1;
    // Needed when NumCats came after its block or there was no block. With "NumCats = 2" and no
    // names the table becomes two empty strings.
    if (vs_.NumCats > 0 && vs_.CatNames.size() < static_cast<size_t>(vs_.NumCats)) {
      vs_.CatNames.resize(static_cast<size_t>(vs_.NumCats));
    }
    if (vs_.NumMetaFields > 0 && vs_.MetaFields.size() < static_cast<size_t>(vs_.NumMetaFields)) {
      vs_.MetaFields.resize(static_cast<size_t>(vs_.NumMetaFields));
    }
    // Judged before broken_, so a file with both problems reports the missing text.
    if (message_lines_ < vesk::kMessageCount) {
      vs_.SettingsMessage = kMissingTextMessage;
      return 1;
    }
    return broken_ ? 1 : 0;
  }

  veskSearch& vs_;
  const size_t file_size_;
  LineReader lines_;
  // Counts lines with a known name, not distinct names: one repeated name can stand in for a
  // missing one.
  int message_lines_ = 0;
  bool broken_ = false;
};

}  // namespace

int veskSearch::readSettings() {
  SettingsMessage.clear();
  std::string data;
  if (!ReadWholeFile(SetFilePath(SettingsFileName), data)) return 6;
  try {
    // The pass and its line views live within this expression, while data outlasts them. What is
    // kept in the object is copied into its own strings.
    return SettingsPass(*this, data).Run();
  } catch (const std::bad_alloc&) {
    return 4;
  } catch (const std::length_error&) {
    return 4;
  }
}
