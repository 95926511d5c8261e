// XML output: the RSS 2.0 document of an XML request, with OpenSearch
// elements and elements of the program's own namespace.
//
// Order: HTTP header (query loading), `PrintXMLHead` (declaration,
// stylesheet, comment, rss and channel start, title, description, link,
// OpenSearch link), the settings list when asked for (`DisplayXMLSettings`),
// the search's elements or one error element, and "</channel>\n</rss>"
// (`ShowTemplate`). Texts from the settings are written as stored.
#pragma once

#include <string>
#include <string_view>

namespace vesk {
inline constexpr char kOpenSearchNamespace[] = "http://a9.com/-/spec/opensearch/1.1/";
inline constexpr char kAtomNamespace[] = "http://www.w3.org/2005/Atom";
inline constexpr char kResponseNamespace[] = "urn:vesk:search-response:1";
}  // namespace vesk

// The text with every byte sequence XML 1.0 forbids taken out: control
// characters other than tab, LF and CR, and (in UTF-8) U+FFFE and U+FFFF are
// dropped, a byte that starts no valid UTF-8 character becomes U+FFFD.
std::string XmlSafeText(std::string_view text, bool utf8);
