#include "platform/url.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

// URLs follow the WHATWG rules as far as this program meets them: special schemes (http, https, ws, wss, ftp,
// file) get a normalised host and path; for every other scheme the host is opaque and kept exactly as written
// (GUri would percent-decode it and take a lone '%' as an error, so the split is our own). GLib still gives
// the ASCII form of international domain names.

namespace platform {

namespace {

struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr std::array<SpecialScheme, 6> kSpecial = {{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1}}};

const SpecialScheme* special(std::string_view scheme) {
  for (const auto& s : kSpecial)
    if (s.name == scheme) return &s;
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Leading and trailing C0 controls and spaces are dropped; tabs and line breaks anywhere are removed.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' not followed by two hex digits stays as it is, as URL readers do.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The host of a special scheme: decoded, lower-cased, international names in their ASCII form.
Result<std::string> special_host(std::string_view raw, bool is_file) {
  if (raw.empty()) {
    if (is_file) return std::string();
    return fail("empty host");
  }
  if (raw.front() == '[') {
    if (raw.back() != ']') return fail("invalid IPv6 address");
    std::string h;
    for (char c : raw) h.push_back(lower(c));
    return h;
  }
  std::string host = percent_decode(raw);
  if (!g_str_is_ascii(host.c_str())) {
    if (!g_utf8_validate(host.data(), static_cast<gssize>(host.size()), nullptr))
      return fail("invalid international domain name");
    std::unique_ptr<gchar, decltype(&g_free)> ascii(g_hostname_to_ascii(host.c_str()), g_free);
    if (!ascii) return fail("invalid international domain name");
    host = ascii.get();
  }
  for (char& c : host) {
    c = lower(c);
    static constexpr std::string_view forbidden{" #%/:<>?@[\\]^|", 14};
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || forbidden.find(c) != std::string_view::npos)
      return fail("invalid domain character");
  }
  if (host.empty()) return fail("empty host");
  if (is_file && host == "localhost") return std::string();
  return host;
}

// Drops "." segments and applies ".." ones, as a hierarchical path is resolved.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 1;  // after the leading '/'
  for (;;) {
    auto end = path.find('/', start);
    auto seg = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    bool last = end == std::string_view::npos;
    if (seg == "." || seg == "%2e" || seg == "%2E") {
      if (last) out.emplace_back("");
    } else if (seg == ".." || seg == ".%2e" || seg == "%2e." || seg == "%2e%2e" || seg == ".%2E" ||
               seg == "%2E." || seg == "%2E%2E") {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back("");
    } else {
      out.push_back(seg);
    }
    if (last) break;
    start = end + 1;
  }
  std::string result;
  for (auto seg : out) {
    result += '/';
    result += seg;
  }
  return result.empty() ? "/" : result;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  std::string input = clean_input(text);
  std::string_view rest = input;

  // Scheme.
  if (rest.empty() || !is_alpha(rest.front())) return fail("relative URL without a base");
  std::size_t i = 1;
  while (i < rest.size() && (is_alpha(rest[i]) || is_digit(rest[i]) || rest[i] == '+' || rest[i] == '-' ||
                             rest[i] == '.'))
    ++i;
  if (i >= rest.size() || rest[i] != ':') return fail("relative URL without a base");
  Url url;
  for (char c : rest.substr(0, i)) url.scheme.push_back(lower(c));
  rest.remove_prefix(i + 1);
  const SpecialScheme* sp = special(url.scheme);
  const bool is_file = url.scheme == "file";
  auto is_slash = [&](char c) { return c == '/' || (sp && c == '\\'); };

  // Fragment and query come off the end first; neither is normalised here.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  // Authority: after "//"; a special scheme other than file takes it even with fewer slashes ("http:host").
  bool has_authority = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
  if (has_authority) {
    rest.remove_prefix(2);
  } else if (sp && !is_file) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  }
  std::string userinfo;
  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      userinfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view host_text = authority;
    auto bracket = authority.rfind(']');
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      host_text = authority.substr(0, colon);
      std::string_view port_text = authority.substr(colon + 1);
      if (!port_text.empty()) {
        unsigned long port = 0;
        auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (ec != std::errc() || p != port_text.data() + port_text.size() || port > 65535)
          return fail("invalid port number");
        if (is_file) return fail("invalid port number");
        if (!sp || sp->default_port != static_cast<int>(port)) url.port = static_cast<std::uint16_t>(port);
      }
    }
    if (sp) {
      auto host = special_host(host_text, is_file);
      if (!host) return fail(host.error());
      url.host = *host;
    } else {
      url.host = std::string(host_text);
      if (url.host->empty() && (!userinfo.empty() || url.port)) return fail("empty host");
    }
  } else if (is_file) {
    url.host = std::string();
  }

  // Path.
  std::string path(rest);
  if (sp) {
    std::replace(path.begin(), path.end(), '\\', '/');
    path = remove_dot_segments(path.empty() ? "/" : path.front() == '/' ? path : "/" + path);
  } else if (!path.empty() && path.front() == '/') {
    path = remove_dot_segments(path);
  }
  url.path = path;

  // The serialised form.
  url.text = url.scheme + ":";
  if (url.host) {
    url.text += "//";
    if (!userinfo.empty()) url.text += userinfo + "@";
    url.text += *url.host;
    if (url.port) url.text += ":" + std::to_string(*url.port);
  }
  url.text += url.path;
  if (url.query) url.text += "?" + *url.query;
  if (url.fragment) url.text += "#" + *url.fragment;
  return url;
}

std::optional<std::filesystem::path> file_url_to_path(const Url& url) {
  if (url.scheme != "file") return std::nullopt;
  if (url.host && !url.host->empty() && *url.host != "localhost") return std::nullopt;
  if (url.path.empty() || url.path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(url.path);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

}  // namespace platform
