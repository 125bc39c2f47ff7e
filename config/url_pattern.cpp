/*
 * Parses URL patterns that have an authority into protocol, hostname, port, path, query and
 * fragment, where "*" stands for any value, and matches parsed URLs against them one component at
 * a time. glob_matches separately matches plain labels against patterns containing '*' and '?'.
 * The access list uses the patterns for remote page origins and the globs for window and webview
 * labels.
 */
#include "config/url_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "platform/number.h"

namespace config {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::optional<std::string> path, query, fragment;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// For these schemes the host is lowercased and a backslash ends the authority.
bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Splits the pattern "scheme://authority/path?query#fragment"; the port may be "*". Only patterns with an
// authority are read; anything unusual gives none.
std::optional<UrlParts> split_pattern(std::string_view text) {
  UrlParts parts;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  parts.scheme = lower(scheme);
  auto rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  // For the special schemes a backslash ends the authority as a slash does.
  const std::string_view ends = is_special(parts.scheme) ? std::string_view("/?#\\") : std::string_view("/?#");
  auto authority_end = std::min(rest.find_first_of(ends), rest.size());
  auto authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority, port;
  // A bracketed IPv6 host keeps its brackets, and a port is read only after "]:"; anything else
  // after ']' rejects the pattern.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = is_special(parts.scheme) ? lower(host) : std::string(host);

  if (port != "*") {
    if (port.size() > 5) return std::nullopt;
    if (auto number = platform::read_unsigned(port); !port.empty() && (!number || *number > 65535)) return std::nullopt;
    // The scheme's own port is written as none.
    if ((parts.scheme == "http" && port == "80") || (parts.scheme == "https" && port == "443")) port = {};
  }
  parts.port = std::string(port);

  auto hash_at = rest.find('#');
  if (hash_at != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash_at + 1));
    rest = rest.substr(0, hash_at);
  }
  auto query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    parts.query = std::string(rest.substr(query_at + 1));
    rest = rest.substr(0, query_at);
  }
  if (!rest.empty()) parts.path = std::string(rest);
  return parts;
}

bool component_matches(const std::string& pattern, const std::string& value) {
  return pattern == "*" || pattern == value;
}

}  // namespace

std::optional<UrlPattern> parse_url_pattern(std::string_view text) {
  auto parts = split_pattern(text);
  if (!parts) return std::nullopt;
  UrlPattern p;
  p.protocol = parts->scheme;
  p.hostname = parts->host;
  p.port = parts->port;
  p.pathname = (!parts->path || parts->path->empty() || *parts->path == "/") ? "*" : *parts->path;
  p.search = (!parts->query || parts->query->empty()) ? "*" : *parts->query;
  p.hash = (!parts->fragment || parts->fragment->empty()) ? "*" : *parts->fragment;
  return p;
}

bool url_pattern_matches(const UrlPattern& pattern, const platform::Url& url) {
  // A URL without an authority has no host a pattern could name.
  if (!url.host) return false;
  // A URL without a port compares as "", which only a "" or "*" pattern port matches.
  const std::string port = url.port ? std::to_string(*url.port) : std::string();
  return component_matches(pattern.protocol, url.scheme) && component_matches(pattern.hostname, *url.host) &&
         component_matches(pattern.port, port) && component_matches(pattern.pathname, url.path) &&
         component_matches(pattern.search, url.query.value_or("")) &&
         component_matches(pattern.hash, url.fragment.value_or(""));
}

// For example, pattern "a*c" against "abbc": 'a' matches, the '*' sets star to 1 and resume to 1,
// and 'c' fails against 'b'. The match retries from text position 2, then 3, where 'c' matches and
// both ends are reached.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // '*' is a wildcard even where the text holds a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace config
