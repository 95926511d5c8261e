/*
 * Drives the URL helpers with tables of input and expected text, so a new case is mostly a new
 * row. Small wrappers own the output buffer, pass the capacity in the form each helper expects and
 * fold any failure into the text "<error>", which lets good and failing rows share a table. The
 * non-ASCII rows depend on the process locale, which is set before the tests run and asserted
 * where it matters. The file URL tests also depend on g_config.STARTDIR, a process-wide field that
 * their fixture rewrites for each row.
 */
#include "engine/core/url_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "engine/core/engine_config.h"
#include "tests/lib/global_guard.h"

namespace {

// Initialised before main runs the tests, so the locale is in force for all of them. Tests with
// non-ASCII or escaped rows assert it first: on a machine without this locale they stop there and
// do not report a list of puzzling mismatches.
const bool kUtf8Locale = setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;

// The capacity passed is the whole buffer, terminator included. Any code but kUrlOk becomes
// "<error>", a text no successful row expects; a caller that needs the exact code passes a pointer
// for it.
std::string Normalize(const std::string& in, uint32_t flags = 0, uint32_t* code = nullptr) {
  char out[kUrlBufferSize];
  uint32_t cap = sizeof out;
  uint32_t r = NormalizeURL(in.c_str(), out, &cap, flags);
  if (code != nullptr) *code = r;
  return r == kUrlOk ? std::string(out) : "<error>";
}

std::string Resolve(const std::string& base, const std::string& ref, uint32_t flags = 0) {
  char out[kUrlBufferSize];
  // ResolveURL may write one byte more than the capacity it is given, so this is the longest URL
  // and not sizeof out as in Normalize.
  uint32_t cap = kMaxUrlLength;
  uint32_t r = ResolveURL(base.c_str(), ref.c_str(), out, &cap, flags);
  if (r != kUrlOk) return "<error>";
  // Checked on each successful call, so every row that resolves also proves that the length
  // reported leaves out the terminator.
  EXPECT_EQ(cap, strlen(out));
  return out;
}

struct NormalizeCase {
  const char* in;
  uint32_t flags;
  const char* out;
};

struct ResolveCase {
  const char* base;
  const char* ref;
  const char* out;
};

TEST(NormalizeURL, Table) {
  ASSERT_TRUE(kUtf8Locale);
  const NormalizeCase cases[] = {
      {"http://host/a/./b/../c", 0, "http://host/a/c"},
      {"http://host", 0, "http://host/"},
      {"http://host\\a\\b", 0, "http://host/a/b"},
      {"http:\\\\host\\a", 0, "http:\\/host/a"},
      {"https://host/a\\b", 0, "https://host/a\\b"},
      {"http://host/a  ", 0, "http://host/a"},
      {"http://ho\tst/a", 0, "http://host/a"},
      {"http://host/./a", 0, "http://host/./a"},  // the first segment stays
      {"http://h/a/../../b", 0, "http://h/b"},
      {"http://h/a/b/..", 0, "http://h/a/"},
      {"http://h/a/b/..?q", 0, "http://h/a/?q"},
      {"http://h/a/./?x=./y", 0, "http://h/a/?x=./y"},
      {"a/./b/../c", 0, "a/./b/../c"},  // no scheme: as written
      {"mailto:someone@host", 0, "mailto:someone@host"},
      {"http://h/a%20b%41", kUrlUnescape, "http://h/a bA"},
      {"http://h/caf%C3%A9", kUrlUnescape, "http://h/caf\xc3\xa9"},
      {"http://h/x%00y", kUrlUnescape, "http://h/x%00y"},
      {"c:\\dir\\a b.htm", 0, "file:///c:/dir/a%20b.htm"},
      {"c:\\dir\\..\\x#1.htm", 0, "file:///c:/x%231.htm"},
      {"http://h/a b/\xc3\xa9?q=a b", kUrlEscapeUnsafe, "http://h/a%20b/%C3%A9?q=a b"},
      {"http://h/a<b>&\"", kUrlEscapeUnsafe, "http://h/a%3Cb%3E%26%22"},
      {"file://localhost/etc/x", kUrlEscapeUnsafe, "file:///etc/x"},
      {"mailto:a b?s=/x", kUrlEscapeUnsafe, "mailto:a%20b%3Fs=%2Fx"},
      {"news:a/b\\c", kUrlEscapeUnsafe, "news:a%2Fb%5Cc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalize(c.in, c.flags), c.out) << c.in;
}

// Non-ASCII text is read as characters: a letter continues a scheme or a
// host, a character before ':' makes a drive path; bytes that are not UTF-8
// make the text unusable, whatever form is taken to read it.
TEST(NormalizeURL, NonAsciiAndInvalidBytes) {
  ASSERT_TRUE(kUtf8Locale);
  // Length is counted in characters, not bytes: one two-byte letter before ':' is a drive, two of
  // them are a scheme. The failing rows each break the decoding differently: 0xFF starts no
  // sequence, 0xC0 0x80 is an overlong zero, 0xED 0xA0 0x80 is the surrogate U+D800, and a lone
  // 0xC3 is cut short. The two rows before them decode to 0x200000 and 0x110000, above the Unicode
  // range.
  const NormalizeCase cases[] = {
      {"\xc3\xa9:x/a/../b", 0, "file:///%C3%A9:x/b"},
      {"\xc3\xa9\xc3\xa9:foo/./x", 0, "\xc3\xa9\xc3\xa9:foo/x"},
      {"\xc3\xa9\xc3\xa9:foo/./x", kUrlEscapeUnsafe, "%C3%A9%C3%A9:foo%2Fx"},
      {"http://h\xc3\xa9st.de/p\xc3\xa4th/../x", 0, "http://h\xc3\xa9st.de/x"},
      {"http://h\xe2\x80\x94st/a/../b", kUrlEscapeUnsafe, "http://h%E2%80%94st/b"},
      {"sch\xc3\xa9me://host/a/../b", 0, "sch\xc3\xa9me://host/b"},
      {"x:\xc3\xa9/a/../b", 0, "file:///x:%C3%A9/b"},
      {"http://h/\xf0\x9f\x98\x80/./x", 0, "http://h/\xf0\x9f\x98\x80/x"},
      {"http://h/a\xc3\xa9 \t ", kUrlEscapeUnsafe, "http://h/a%C3%A9"},
      {"http:\\\\h\xc3\xa9\\a", kUrlEscapeUnsafe, "http://h%C3%A9/a"},
      {"\t\xc3\xa9\t:x", 0, "file:///%C3%A9:x"},
      {"http://h/caf%C3%A9/\xc3\xa9", kUrlUnescape, "http://h/caf\xc3\xa9/\xc3\xa9"},
      {"http://h/a?\xc3\xa9=1/../x#\xc3\xa9", 0, "http://h/x#\xc3\xa9"},
      // Beyond what UTF-8 allows today, yet what the locale decodes.
      {"http://h/\xf8\x88\x80\x80\x80", kUrlEscapeUnsafe, "http://h/%F8%88%80%80%80"},
      {"http://h/\xf4\x90\x80\x80", 0, "http://h/\xf4\x90\x80\x80"},
      {"http://h/\xff/a", 0, "<error>"},
      {"http://h/\xc0\x80/x", 0, "<error>"},
      {"http://h/\xed\xa0\x80", 0, "<error>"},
      {"http://h/\xc3", 0, "<error>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalize(c.in, c.flags), c.out) << c.in;
  // Undecodable bytes fail the call whether they stand in the base or in the reference. A
  // reference that is itself a drive path replaces the base completely.
  const ResolveCase joins[] = {
      {"http://h/d\xc3\xa9/p.html", "../\xc3\xa9t\xc3\xa9.html", "http://h/\xc3\xa9t\xc3\xa9.html"},
      {"http://h/a/b.html", "\xc3\xa9:x", "file:///%C3%A9:x"},
      {"http://h\xc3\xa9/a/", "//\xc3\xa9/x", "http://\xc3\xa9/x"},
      {"\xc3\xa9:/a/b", "c", "file:///%C3%A9:/a/c"},
      {"http://h/a/b.html", "\xff.html", "<error>"},
      {"http://h/\xff/b.html", "c.html", "<error>"},
  };
  for (const auto& c : joins) EXPECT_EQ(Resolve(c.base, c.ref), c.out) << c.base << " + " << c.ref;
}

// One base after another, as the pages of a crawl give them: each link is
// resolved against its own page's base, a failing base included.
TEST(ResolveURL, BaseAfterBase) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Resolve("http://h/a/b.html", "c.html"), "http://h/a/c.html");
    EXPECT_EQ(Resolve("http://h/a/b.html", "../d.html"), "http://h/d.html");
    EXPECT_EQ(Resolve("http://h/x/", "c.html"), "http://h/x/c.html");
    EXPECT_EQ(Resolve("http://h/\xff/", "c.html"), "<error>");
    EXPECT_EQ(Resolve("http://h/x/", "e.html"), "http://h/x/e.html");
    EXPECT_EQ(Resolve("http://h/\xc3\xa9/", "c.html"), "http://h/\xc3\xa9/c.html");
  }
}

TEST(NormalizeURL, ArgumentsAndRoom) {
  char out[8];
  uint32_t cap = sizeof out;
  EXPECT_EQ(NormalizeURL("http://host/abc", out, &cap, 0), kUrlNoRoom);
  EXPECT_EQ(cap, 16u) << "the length needed, terminator included";
  // Zero capacity is a bad argument, not a lack of room, so the caller gets no needed length from
  // it.
  cap = 0;
  EXPECT_EQ(NormalizeURL("http://h/", out, &cap, 0), kUrlBadArgument);
  EXPECT_EQ(NormalizeURL(nullptr, out, &cap, 0), kUrlBadArgument);
  // Input and output are the same buffer here. On success the capacity holds 10, the length
  // without terminator, whereas the kUrlNoRoom answer above counts the terminator.
  char inPlace[kUrlBufferSize] = "http://h/a/../b";
  cap = sizeof inPlace;
  EXPECT_EQ(NormalizeURL(inPlace, inPlace, &cap, 0), kUrlOk);
  EXPECT_STREQ(inPlace, "http://h/b");
  EXPECT_EQ(cap, 10u);
}

TEST(ResolveURL, Table) {
  ASSERT_TRUE(kUtf8Locale);
  // The base is cut after its last '/' before the name is added, and a '/' inside an http query
  // does not count: "b.php?p=/x/y" still gives the folder "/a/". In a file URL the '#' part is
  // treated as path, so the cut falls after "#x/". A reference that repeats the base's scheme
  // without "//" is relative, as "http:c.html" shows, and a base without a scheme adds nothing.
  const ResolveCase cases[] = {
      {"http://h/a/b.html", "../c.html", "http://h/c.html"},
      {"http://h/a/b.html", "//x/y", "http://x/y"},
      {"http://h/a/b.html", "/z", "http://h/z"},
      {"http://h/a/b.html", "#top", "http://h/a/b.html#top"},
      {"http://h/a/b.html#old", "#top", "http://h/a/b.html#top"},
      {"http://h/a/b.html", "c.html", "http://h/a/c.html"},
      {"http://h/a/b.html", "http:/z", "http://h/z"},
      {"http://h/a/b.html", "http:c.html", "http://h/a/c.html"},
      {"http://h/a/b.html", "https://o/p", "https://o/p"},
      {"http://h/a/b.html", "mailto:x@y", "mailto:x@y"},
      {"http://h/a/b.html", "c:\\d\\e.htm", "file:///c:/d/e.htm"},
      {"http://h", "x.html", "http://h/x.html"},
      {"http://h/a/b.php?p=/x/y", "c.html", "http://h/a/c.html"},
      {"relative/base", "x", "x"},
      {"file:///c:/docs/a.html#x/y", "b.html", "file:///c:/docs/a.html#x/b.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(c.base, c.ref), c.out) << c.base << " + " << c.ref;
  EXPECT_EQ(Resolve("http://h/a/", "b c.html", kUrlEscapeUnsafe), "http://h/a/b%20c.html");
  char small[8];
  uint32_t cap = 7;
  EXPECT_EQ(ResolveURL("http://h/", "abcdef", small, &cap, 0), kUrlNoRoom);
  EXPECT_EQ(cap, 16u);
}

TEST(PathFromFileURL, Table) {
  // The slashes after "file:" decide the form: two followed by a name give a network path
  // beginning with two backslashes, while one, three or four give a local path with a single one.
  // A '|' after the drive letter is read as ':'. Escapes are decoded although the flags are 0.
  struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"file:///home/site/x%20y.html", "\\home\\site\\x y.html"},
      {"file://server/share/f", "\\\\server\\share\\f"},
      {"file:///c:/dir/f.txt", "c:\\dir\\f.txt"},
      {"file:///c|/dir/f.txt", "c:\\dir\\f.txt"},
      {"file:/x", "\\x"},
      {"file:////x", "\\x"},
      {"file:///caf%C3%A9", "\\caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    char out[64];
    // Set again for each row because the capacity argument is also an output.
    uint32_t cap = sizeof out;
    ASSERT_EQ(PathFromFileURL(c.url, out, &cap, 0), kUrlOk) << c.url;
    EXPECT_STREQ(out, c.path);
  }
  // The prefix is compared with its case, so "FILE:" is refused. The last path, "\abcdef", has 7
  // bytes and needs 8 with its terminator.
  char out[4];
  uint32_t cap = sizeof out;
  EXPECT_EQ(PathFromFileURL("http://h/", out, &cap, 0), kUrlBadArgument);
  EXPECT_EQ(PathFromFileURL("FILE:///x", out, &cap, 0), kUrlBadArgument);
  EXPECT_EQ(PathFromFileURL("file:///abcdef", out, &cap, 0), kUrlNoRoom);
  EXPECT_EQ(cap, 8u);
}

TEST(UrlText, DecodeInPlace) {
  // In the first row the '+' before '?' stays and the one after it becomes a space. A capacity of
  // 3 cuts "abcdef" to "abc", and a lone 0xE9 shows that decoded bytes need not form valid UTF-8.
  struct {
    const char* in;
    size_t capacity;
    const char* out;
  } cases[] = {
      {"a+b?c+d%41", 512, "a+b?c dA"},      {"100%", 512, "100%"}, {"%zz%4", 512, "%zz%4"}, {"a%00b", 512, "a%00b"},
      {"%e9t%C3%A9", 512, "\xe9t\xc3\xa9"}, {"abcdef", 3, "abc"},  {"", 512, ""},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(DecodeURLInPlace(s.data(), c.capacity), strlen(c.out)) << c.in;
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
  // A capacity of 0 still writes the terminator at the first byte, so the text must be a writable
  // array even then.
  char t[] = "abc";
  EXPECT_EQ(DecodeURLInPlace(t, 0), 0u);
  EXPECT_STREQ(t, "");
}

TEST(UrlText, Escape) {
  // The last three sizes and sets are the edge cases. With capacity 5, "a b c" yields 'a', "%20"
  // and 'b', which fills the room, so the rest is dropped. Set 7 is none of the defined sets and
  // leaves the braces as they are.
  struct {
    const char* in;
    int set;
    size_t capacity;
    const char* out;
  } cases[] = {
      {"/a b?c d", 0, 2083, "/a%20b?c+d"},
      {"a:b/c", 1, 2083, "a%3Ab%2Fc"},
      {"caf\xe9", 0, 2083, "caf%E9"},
      {"p+w&d=1", 1, 2083, "p%2Bw%26d%3D1"},
      {"a@b;c", 2, 2083, "a%40b%3Bc"},
      {"a@b;c", 0, 2083, "a@b;c"},
      {"a b c", 0, 5, "a%20b"},  // no room for the second escape
      {"a b", 0, 4, "a%20"},
      {"{x}", 7, 2083, "{x}"},
  };
  for (const auto& c : cases) {
    std::string s(c.in);
    // Escaping can triple the text, and EscapeURL works in the string's own storage, so the room
    // is made first. The string keeps this larger size afterwards, which is why the result is
    // compared through c_str().
    s.resize(std::max(s.size(), c.capacity) * 3 + 1, '\0');
    EXPECT_EQ(EscapeURL(s.data(), c.capacity, c.set), strlen(c.out)) << c.in;
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
}

TEST(UrlText, KindsFoldersAndSlashes) {
  EXPECT_TRUE(CheckURLKind("mailto:someone", 1));
  EXPECT_TRUE(CheckURLKind("javascript:void(0)", 1));
  EXPECT_FALSE(CheckURLKind("http://h/", 1));
  // Opaque schemes are matched with their case.
  EXPECT_FALSE(CheckURLKind("MAILTO:x", 1));
  EXPECT_TRUE(CheckURLKind("http://h/", 0));
  EXPECT_TRUE(CheckURLKind("x-custom:y", 0));
  // One letter before ':' is a drive, as a scheme needs at least two characters.
  EXPECT_FALSE(CheckURLKind("c:\\dir", 0));
  EXPECT_FALSE(CheckURLKind("", 0));
  EXPECT_TRUE(CheckURLKind("file:///x", 3));
  EXPECT_TRUE(CheckURLKind("dir\\", 5));
  EXPECT_FALSE(CheckURLKind("dir", 5));
  EXPECT_FALSE(CheckURLKind("http://h/", 2));

  struct {
    const char* in;
    bool backslash;
    const char* out;
  } cases[] = {
      {"http://host", false, "http://host/"},
      {"http://host/a/b.html", false, "http://host/a/"},
      {"http://host/a/../b.html", false, "http://host/"},
      {"c:\\docs\\sub\\f.txt", true, "c:\\docs\\sub\\"},
      {"c:\\dir\\f.txt", true, "c:\\dir\\f.txt\\"},  // its last '\\' is among the first 7
      {"name", false, "name/"},
  };
  for (const auto& c : cases) {
    char out[kUrlBufferSize];
    EXPECT_TRUE(BaseFolderOf(c.in, out, sizeof out, c.backslash));
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // Five characters and the terminator fill the buffer, so the call succeeds without appending a
  // separator. One character more does not fit and is refused.
  char tight[6];
  EXPECT_TRUE(BaseFolderOf("abcde", tight, sizeof tight, false));
  EXPECT_STREQ(tight, "abcde");
  EXPECT_FALSE(BaseFolderOf("abcdef", tight, sizeof tight, false));

  // Runs at the start and end shrink to one '/' like the others; they are not removed.
  char s[] = "//a///b/c//";
  CollapseDoubleSlashes(s);
  EXPECT_STREQ(s, "/a/b/c/");
}

// BuildFileURL reads the start folder from the global configuration, so these tests have to change
// it. The guard is a member of the fixture, and is therefore constructed before a test body makes
// its first Build call.
class BuildFileURLTest : public ::testing::Test {
 protected:
  static std::string Build(const char* startDir, const char* path, const char* base, int set) {
    snprintf(g_config.STARTDIR, sizeof g_config.STARTDIR, "%s", startDir);
    // The marker text tells a call that wrote nothing from one that wrote the base URL.
    char out[kUrlBufferSize] = "untouched";
    BuildFileURL(out, path, base, set);
    return out;
  }
  GlobalGuard<decltype(g_config.STARTDIR)> keepStartDir_{g_config.STARTDIR};
};

TEST_F(BuildFileURLTest, Table) {
  ASSERT_TRUE(kUtf8Locale);
  // A path outside the start folder contributes just its file name, as "/mnt/data/f.txt" shows,
  // and a leading "./" or "../" is dropped. A '/' is added after a plain base that lacks one, but
  // a base with a query gets the name directly: "x=1" becomes "x=1f.txt". A literal '%' becomes
  // "%25", so decoding gives back the real name.
  struct {
    const char* startDir;
    const char* path;
    const char* base;
    int set;
    const char* url;
  } cases[] = {
      {"/data", "/data/docs/a b.pdf", "http://site/dir", 0, "http://site/dir/docs/a%20b.pdf"},
      {"/data", "/data/x.html", "http://site/", 0, "http://site/x.html"},
      // Every segment is escaped: a URL read back names the file.
      {"/data", "/data/sub dir/x y.html", "http://site", 0, "http://site/sub%20dir/x%20y.html"},
      {"/data", "/data/a#b.html", "http://site/", 0, "http://site/a%23b.html"},
      {"/data", "/data/100%.html", "http://site/", 0, "http://site/100%25.html"},
      {"/data", "/data/dossier \xC3\xA9/a b+c d#e.html", "http://site/", 0,
       "http://site/dossier%20%C3%A9/a%20b+c%20d%23e.html"},
      {"/data", "/data/a[1]/q?.html", "http://site/", 0, "http://site/a%5B1%5D/q%3F.html"},
      {"/data", "/data/a&b.html", "http://site/", 1, "http://site/a%26b.html"},
      {"/data", "./docs/a.htm", "http://site/", 0, "http://site/docs/a.htm"},
      {"/data", "../docs/a.htm", "http://site/", 0, "http://site/docs/a.htm"},
      // The start folder must begin the path, not merely occur in it.
      {"/data", "/mnt/data/f.txt", "http://site/", 0, "http://site/f.txt"},
      {"/data", "/data/f.txt", "http://site/s.php?x=1", 0, "http://site/s.php?x=1f.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.startDir, c.path, c.base, c.set), c.url) << c.path;
}

TEST_F(BuildFileURLTest, TooLongLeavesTheBaseOrNothing) {
  // Path and base make 2086 + 12 bytes, which is refused before anything is written. The 800
  // spaces fit as they are, but escaping turns them into 2400 bytes; by then out already holds the
  // base, and that is what remains.
  std::string longPath = "/data/" + std::string(2080, 'p');
  EXPECT_EQ(Build("/data", longPath.c_str(), "http://site/", 0), "untouched");
  std::string spaces = "/data/" + std::string(800, ' ');
  EXPECT_EQ(Build("/data", spaces.c_str(), "http://site/", 0), "http://site/");
}

TEST(WithoutUserInfoTest, RemovesTheCredentialsOfEveryAddress) {
  // The last '@' inside the authority ends the user information, so "u:p@x@host" leaves "host". An
  // '@' after '/' or '?' belongs to the path or query and stays. Text without a scheme before
  // "://" is not an address and is returned unchanged.
  const struct {
    const char* text;
    const char* clean;
  } cases[] = {
      {"http://user:pw@site.test/a@b", "http://site.test/a@b"},
      {"HTTP://user:pw@site.test", "HTTP://site.test"},
      {"https://u:p@host:8080?q=a@b", "https://host:8080?q=a@b"},
      {"ftp://only-user@host/x", "ftp://host/x"},
      {"http://u:p@x@host/", "http://host/"},
      {"Spidering for links on http://a:s3cret@h/ (from https://b:pw@k/p)",
       "Spidering for links on http://h/ (from https://k/p)"},
      {"http://site.test/a@b", "http://site.test/a@b"},
      {"mailto:a@b", "mailto:a@b"},
      {"/local/search.log", "/local/search.log"},
      {"://u:p@host/", "://u:p@host/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutUserInfo(c.text), c.clean) << c.text;
}

}  // namespace
