/*
 * Feeds the decoders and the part search with messages written out in the tests, without touching
 * any file. ConvertMhtFile is not exercised here.
 */
#include "engine/extract/mht_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MhtReader, QuotedPrintable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"caf=C3=A9", "caf\xc3\xa9"},
      {"soft=\r\nbreak", "softbreak"},
      {"soft= \nbreak", "softbreak"},
      {"a=3Db", "a=b"},
      {"not=zz an escape", "not=zz an escape"},
      {"trailing=", "trailing"},
      {"lower=c3=a9", "lower\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(MhtReader, Base64) {
  EXPECT_EQ(DecodeBase64("PGh0bWw+"), "<html>");
  // The line break falls inside the second group of four digits and must not disturb it.
  EXPECT_EQ(DecodeBase64("PGh0\r\nbWw+PC9o\r\n"), "<html></h");
  EXPECT_EQ(DecodeBase64("YQ=="), "a");
  EXPECT_EQ(DecodeBase64("YWI="), "ab");
  EXPECT_EQ(DecodeBase64(""), "");
}

// The HTML sits two multiparts deep, behind a preamble and a plain text part, and its outer
// boundary stands on a folded header line.
TEST(MhtReader, FindsTheHtmlPartThroughNestedMultiparts) {
  const std::string message =
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related;\r\n"
      "\tboundary=\"outer\"; type=\"multipart/alternative\"\r\n"
      "\r\n"
      "preamble\r\n"
      "--outer\r\n"
      "Content-Type: multipart/alternative; boundary=inner\r\n"
      "\r\n"
      "--inner\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "plain words\r\n"
      "--inner\r\n"
      "Content-Type: text/html; charset=\"windows-1252\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "<html><title>Caf=E9</title>long=\r\nword</html>\r\n"
      "--inner--\r\n"
      "--outer\r\n"
      "Content-Type: image/png\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "iVBORw0KGgo=\r\n"
      "--outer--\r\n";
  std::string html;
  ASSERT_TRUE(ExtractMhtHtml(message, &html));
  // Byte 0xE9 of windows-1252 becomes the two bytes C3 A9, and the soft break joins long and word.
  // The final line break is the one before the inner marker.
  EXPECT_EQ(html, "<html><title>Caf\xc3\xa9</title>longword</html>\r\n");
}

TEST(MhtReader, CharsetsThatDoNotFit) {
  std::string html;
  // Bytes the charset does not hold are dropped, also as the very last ones.
  EXPECT_TRUE(ExtractMhtHtml("Content-Type: text/html; charset=euc-jp\n\n<b>ok\xff</b>\xff", &html));
  EXPECT_EQ(html, "<b>ok</b>");
  // 0x82 opens a two-byte character whose second byte never comes, so the input ends incomplete,
  // not invalid.
  EXPECT_TRUE(ExtractMhtHtml("Content-Type: text/html; charset=shift_jis\n\nab\x82", &html));
  EXPECT_EQ(html, "ab");
  // An unknown charset leaves the bytes as they are.
  EXPECT_TRUE(ExtractMhtHtml("Content-Type: text/html; charset=no-such-set\n\nx\xe9", &html));
  EXPECT_EQ(html, "x\xe9");
}

TEST(MhtReader, SinglePartsAndMessagesWithoutHtml) {
  std::string html;
  EXPECT_TRUE(ExtractMhtHtml("Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nPGI+eDwvYj4=\n", &html));
  EXPECT_EQ(html, "<b>x</b>");
  EXPECT_FALSE(ExtractMhtHtml("Content-Type: text/plain\n\n<html>not html</html>\n", &html));
  // The inner part is HTML, but without a boundary in the header the body cannot be split.
  EXPECT_FALSE(ExtractMhtHtml("Content-Type: multipart/related\n\n--x\nContent-Type: text/html\n\n<p>\n", &html));
  EXPECT_FALSE(ExtractMhtHtml("", &html));
}

}  // namespace
