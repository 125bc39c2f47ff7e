#pragma once
// The small part of URL patterns that the access list uses: a pattern written as "scheme://host:port/path?query#hash",
// each component a literal or the wildcard "*", matched against the calling page's URL.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace config {

struct UrlPattern {
  std::string protocol;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
};

// Reads the pattern and widens it: a missing or empty query or fragment, and a missing, empty or "/" path,
// become "*". User name and password are always wildcards. None when the text is not such a pattern.
std::optional<UrlPattern> parse_url_pattern(std::string_view text);

// Whether the parsed URL's parts match the pattern's.
bool url_pattern_matches(const UrlPattern& pattern, const platform::Url& url);

// Glob of window labels: '*' any run of characters, '?' any one character.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace config
