#include "engine/core/entities.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "engine/core/engine_config.h"
#include "engine/core/text_util.h"

namespace {

struct NamedEntity {
  const char* name;
  char32_t value;
};

// Searched in this order, first match wins.
constexpr NamedEntity kSingleByteEntities[] = {
    {"nbsp", 32},    {"quot", 34},    {"ldquo", 34},   {"rdquo", 34},   {"amp", 38},     {"lsquo", 39},
    {"rsquo", 39},   {"lt", 60},      {"gt", 62},      {"euro", 128},   {"trade", 8482}, {"cent", 162},
    {"pound", 163},  {"yen", 165},    {"copy", 169},   {"reg", 174},    {"laquo", 171},  {"raquo", 187},
    {"shy", 173},    {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},  {"Atilde", 195}, {"Auml", 196},
    {"Aring", 197},  {"AElig", 198},  {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202},
    {"Euml", 203},   {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206},  {"Iuml", 207},   {"ETH", 208},
    {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212},  {"Otilde", 213}, {"Ouml", 214},
    {"times", 215},  {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},  {"Uuml", 220},
    {"Yacute", 221}, {"THORN", 222},  {"szlig", 223},  {"agrave", 224}, {"aacute", 225}, {"acirc", 226},
    {"atilde", 227}, {"auml", 228},   {"aring", 229},  {"aelig", 230},  {"ccedil", 231}, {"egrave", 232},
    {"eacute", 233}, {"ecirc", 234},  {"euml", 235},   {"igrave", 236}, {"iacute", 237}, {"icirc", 238},
    {"iuml", 239},   {"eth", 240},    {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},
    {"otilde", 245}, {"ouml", 246},   {"divide", 247}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250},
    {"ucirc", 251},  {"uuml", 252},   {"yacute", 253}, {"thorn", 254},  {"yuml", 255},   {"OElig", 338},
    {"oelig", 339},  {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},   {"apos", 39},
};
static_assert(sizeof kSingleByteEntities / sizeof kSingleByteEntities[0] == 89);
constexpr size_t kSingleByteCount = sizeof kSingleByteEntities / sizeof kSingleByteEntities[0];
constexpr size_t kShyRow = 18;
static_assert(kSingleByteEntities[kShyRow].value == 173);

// The one byte a single-byte text stores for an entity value. The few
// values above 255 take their windows-1252 bytes, as the euro sign does.
unsigned char SingleByteOf(char32_t value) {
  switch (value) {
    case 8482: return 0x99;
    case 338: return 0x8C;
    case 339: return 0x9C;
    case 352: return 0x8A;
    case 353: return 0x9A;
    case 376: return 0x9F;
    default: return static_cast<unsigned char>(value & 0xFF);
  }
}

// The UTF-8 table: the single-byte rows with their code points' UTF-8 bytes
// (nbsp as U+00A0, euro as U+20AC), and five rows after shy.
constexpr NamedEntity kUtf8Inserted[] = {
    {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
};

char32_t Utf8ValueOf(const NamedEntity& e) {
  if (strcmp(e.name, "nbsp") == 0) return 0xA0;
  if (strcmp(e.name, "euro") == 0) return 0x20AC;
  return e.value;
}

// Writes the up to three UTF-8 bytes of a table value; answers their count.
size_t PutUtf8(char32_t v, char* out) {
  if (v < 0x80) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<char>(0xC0 | (v >> 6));
    out[1] = static_cast<char>(0x80 | (v & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (v >> 12));
  out[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (v & 0x3F));
  return 3;
}

bool NameIs(const char* rowName, const char* name, size_t len, bool ignoreCase) {
  if (strlen(rowName) != len) return false;
  return ignoreCase ? CompareNoCaseN(rowName, name, len) == 0 : strncmp(rowName, name, len) == 0;
}

// Looks a name up in the single-byte rows in order, or the UTF-8 rows
// (single-byte rows with the insertion after shy).
const NamedEntity* FindEntity(const char* name, size_t len, bool utf8, bool ignoreCase) {
  for (size_t i = 0; i < kSingleByteCount; ++i) {
    if (NameIs(kSingleByteEntities[i].name, name, len, ignoreCase)) return &kSingleByteEntities[i];
    if (utf8 && i == kShyRow) {
      for (const NamedEntity& e : kUtf8Inserted) {
        if (NameIs(e.name, name, len, ignoreCase)) return &e;
      }
    }
  }
  return nullptr;
}

bool IsInserted(const NamedEntity* e) {
  return e >= kUtf8Inserted && e < kUtf8Inserted + sizeof kUtf8Inserted / sizeof kUtf8Inserted[0];
}

// The value of the numeric entity "&#...;" from amp to semi: decimal digits,
// or, when they give 0, 'x' and hexadecimal digits ending exactly at semi.
uint32_t NumericValue(const char* amp, const char* semi) {
  uint32_t value = 0;
  for (const char* p = amp + 2; p < semi && *p >= '0' && *p <= '9'; ++p)
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  if (value != 0 || amp[2] != 'x') return value;
  const char* p = amp + 3;
  for (; p < semi && HexDigitValue(*p) >= 0; ++p) value = value * 16 + static_cast<uint32_t>(HexDigitValue(*p));
  return p == semi ? value : 0;
}

void Fill(char* from, const char* to, char byte) { memset(from, byte, static_cast<size_t>(to - from) + 1); }

void CloseGap(char* to, const char* from) { memmove(to, from, strlen(from) + 1); }

// The next entity candidate from p: an opener ("&#" or "&") whose next ';'
// lies at most maxSpan bytes after it; openers with a farther ';' are passed
// over. Null when no ';' follows an opener any more.
char* NextEntity(char* p, const char* opener, ptrdiff_t maxSpan, char** semi) {
  while ((p = strstr(p, opener)) != nullptr) {
    *semi = strchr(p + 1, ';');
    if (*semi == nullptr) return nullptr;
    if (*semi - p <= maxSpan) return p;
    ++p;
  }
  return nullptr;
}

// A named entity starts at the last '&' before its ';'.
char* InnermostAmp(char* amp, const char* semi) {
  for (char* q = amp + 1; q < semi; ++q) {
    if (*q == '&') amp = q;
  }
  return amp;
}

}  // namespace

void DecodeHTMLEntities(char* text) {
  if (text == nullptr) return;
  // Numeric entities: "&#" and the ';' at most 7 bytes after the '&'.
  char* semi = nullptr;
  for (char* p = text; (p = NextEntity(p, "&#", 7, &semi)) != nullptr;) {
    char* amp = p;
    uint32_t value = NumericValue(amp, semi);
    Fill(amp, semi, kFillJoined);
    p = semi + 1;
    if (value == 0x2018 || value == 0x2019) value = '\'';
    if (value >= 0x201C && value <= 0x201E) value = '"';
    if (value == 0xAD || value < 33) continue;
    char mb[MB_LEN_MAX];
    mbstate_t state{};
    size_t n = wcrtomb(mb, static_cast<wchar_t>(value), &state);
    if (n == static_cast<size_t>(-1) || n + 1 > static_cast<size_t>(semi - amp + 1)) continue;
    memcpy(amp, mb, n);
  }
  // Named entities: '&' and the ';' at most 8 bytes after it.
  const bool utf8 = g_config.USE_UTF8 != 0;
  for (char* p = text; (p = NextEntity(p, "&", 8, &semi)) != nullptr;) {
    // "x&lt;": the entity starts at the inner '&'; the text before it stays.
    char* amp = InnermostAmp(p, semi);
    const NamedEntity* e = FindEntity(amp + 1, static_cast<size_t>(semi - amp - 1), utf8, false);
    p = semi + 1;
    if (e == nullptr) {
      Fill(amp, semi, kFillBlank);
      continue;
    }
    Fill(amp, semi, kFillJoined);
    if (utf8) {
      PutUtf8(IsInserted(e) ? e->value : Utf8ValueOf(*e), amp);
    } else if (unsigned char b = SingleByteOf(e->value); b > 0) {
      *amp = static_cast<char>(b);
    }
  }
}

void DecodeEntitiesShrink(char* text) {
  if (text == nullptr) return;
  char* semi = nullptr;
  for (char* p = text; (p = NextEntity(p, "&#", 7, &semi)) != nullptr;) {
    char* amp = p;
    uint32_t value = NumericValue(amp, semi);
    CloseGap(amp + 1, semi + 1);
    if (value == 0) {
      p = amp + 1;  // not a number: a lone '&' stays
    } else if ((value & 0xFF) == 0) {
      CloseGap(amp, amp + 1);  // a zero byte would cut the text
      p = amp;
    } else {
      *amp = static_cast<char>(value & 0xFF);
      p = amp + 1;
    }
  }
  for (char* p = text; (p = NextEntity(p, "&", 8, &semi)) != nullptr;) {
    char* amp = InnermostAmp(p, semi);
    const NamedEntity* e = FindEntity(amp + 1, static_cast<size_t>(semi - amp - 1), false, true);
    if (e == nullptr) {
      p = semi + 1;
      continue;
    }
    *amp = static_cast<char>(SingleByteOf(e->value));
    CloseGap(amp + 1, semi + 1);
    p = amp + 1;
  }
}

bool CharToHTMLEntity(char32_t c, char* buffer, size_t* capacity) {
  static constexpr struct {
    char32_t c;
    const char* entity;
  } kNumeric[] = {
      {0x0022, "&#34;"},    {0x0026, "&#38;"},  {0x0027, "&#39;"},   {0x003C, "&#60;"},   {0x003E, "&#62;"},
      {0x007C, "&#124;"},   {0x00A2, "&#162;"}, {0x00A3, "&#163;"},  {0x00A5, "&#165;"},  {0x00A6, "&#166;"},
      {0x00A9, "&#169;"},   {0x00AE, "&#174;"}, {0x01C0, "&#448;"},  {0x201C, "&#8220;"}, {0x201D, "&#8221;"},
      {0x201F, "&#8223;"},  {0x20AC, "&#128;"}, {0x2195, "&#8597;"}, {0x21A8, "&#8616;"}, {0x2223, "&#8739;"},
      {0x2758, "&#10072;"},
  };
  const char* entity = (c & 0xFFFF) == 0x0090 ? "&#39;" : nullptr;
  for (const auto& row : kNumeric) {
    if (row.c == c) entity = row.entity;
  }
  if (entity == nullptr) return false;
  if (buffer == nullptr || capacity == nullptr) return true;
  size_t len = strlen(entity);
  if (len > *capacity) {
    if (*capacity >= 1) buffer[0] = '.';
    if (*capacity >= 2) buffer[1] = '\0';
    *capacity = 1;
    return true;
  }
  memcpy(buffer, entity, len);
  if (len < *capacity) buffer[len] = '\0';
  *capacity = len;
  return true;
}

bool ByteToHTMLEntity(unsigned char byte, char* buffer, size_t* capacity) {
  return byte < 128 && CharToHTMLEntity(byte, buffer, capacity);
}

std::string EscapeHtmlText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}
