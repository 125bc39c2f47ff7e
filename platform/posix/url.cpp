/*
 * Turns text into an absolute URL and writes it back in one normalised form, and maps file URLs to
 * local paths. parse_url cleans the input, reads the scheme and then takes one of five branches:
 * file URLs, special schemes with an authority, other schemes with "//", other schemes with a
 * path, and opaque paths. Each branch fills a Parts record. Hosts go through parse_host, which
 * sends bracketed text to the IPv6 reader and special domains to the IDNA and IPv4 readers, and
 * only percent-encodes the host of any other scheme. serialize then builds both the full text and
 * the path text that Url keeps, and file_url_to_path works only from those stored fields.
 */
#include "platform/url.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/utf8.h"

// URLs are read as the WHATWG URL Standard's basic parser reads an absolute URL (there is never a base here),
// so that what this program writes back reads again as the same URL. Special schemes (http, https, ws, wss, ftp,
// file) get a normalised host and path; every other scheme keeps its host as written, percent-encoding only
// controls and non-ASCII. International domain names get their ASCII form from GLib.

namespace platform {

namespace {

// A scheme that gets special handling; a port equal to default_port is dropped when the authority
// is read, and file's -1 can never equal a parsed port.
struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr std::array<SpecialScheme, 6> kSpecial = {{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1}}};

// Linear, case-sensitive lookup, so the scheme must already be lower-cased; it returns a pointer
// into the static table, or null for a non-special scheme.
const SpecialScheme* special(std::string_view scheme) {
  for (const auto& s : kSpecial)
    if (s.name == scheme) return &s;
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change; every other byte, including UTF-8 bytes, passes through as it is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading and trailing C0 controls and spaces are dropped; tabs and line breaks anywhere are removed.
// Bytes that are not UTF-8 become U+FFFD, as they would in any URL reader that works on text.
std::string clean_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  // Tabs and line breaks are removed after invalid bytes are replaced, so "ht\ntp" reads as
  // "http".
  for (char c : utf8::replace_invalid(text))
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// The percent-encode sets; each holds the C0 controls and everything above U+007E.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool encoded_in(unsigned char c, EncodeSet set) {
  // Every UTF-8 lead and continuation byte is above 0x7e, so non-ASCII text is always encoded byte
  // by byte, whatever the set.
  if (c < 0x20 || c > 0x7e) return true;
  const char* extra = "";
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: extra = " \"<>`"; break;
    case EncodeSet::Query: extra = " \"#<>"; break;
    case EncodeSet::SpecialQuery: extra = " \"#<>'"; break;
    case EncodeSet::Path: extra = " \"#<>?`{}"; break;
    case EncodeSet::Userinfo: extra = " \"#<>?`{}/:;=@[\\]^|"; break;
  }
  // c is never 0 here because of the first test; strchr would otherwise match the terminator and
  // report NUL as a member.
  return std::strchr(extra, c) != nullptr;
}

// Writes upper-case hex, so a space in the Path set becomes "%20" and the byte 0xC3 becomes "%C3".
void append_encoded(std::string& out, char c, EncodeSet set) {
  auto byte = static_cast<unsigned char>(c);
  if (!encoded_in(byte, set)) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

std::string encoded(std::string_view s, EncodeSet set) {
  std::string out;
  for (char c : s) append_encoded(out, c, set);
  return out;
}

// A '%' not followed by two hex digits stays as it is, as URL readers do.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "a%2Fb" gives "a/b", while "%4" at the end and "%zz" are copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool forbidden_in_host(char c) {
  // NUL is tested apart from strchr for the same terminator reason as in encoded_in.
  return c == '\0' || std::strchr("\t\n\r #/:<>?@[\\]^|", c) != nullptr;
}

bool forbidden_in_domain(char c) {
  auto byte = static_cast<unsigned char>(c);
  // '%' is checked after percent-decoding, so a domain fails if it still holds a literal percent,
  // such as the one left from "%zz".
  return forbidden_in_host(c) || byte < 0x20 || byte == 0x7f || c == '%';
}

// Always returns at least one part: "" gives {""} and "a..b." gives {"a", "", "b", ""}.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal with 0x.
// Values too large for any address are capped, which keeps them too large.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  // An empty part is not a number, but "0x" alone reads as 0 because its empty digit string never
  // enters the loop.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= radix || (radix != 16 && !is_digit(c))) return std::nullopt;
    // The cap at 2^40 stops overflow and still stays above the 2^32 limit, so an oversized part
    // fails later instead of wrapping. For example, "017" gives 15 and "0x1F" gives 31.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  // One trailing dot is ignored, so "1.2.3.4." still ends in a number; a lone "." or "" never
  // does.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  // Catches hex and octal endings such as "foo.0x10", which is then rejected by ipv4_host; "com"
  // fails because 'c' is not a decimal digit.
  return ipv4_number(last).has_value();
}

Result<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // The last number fills the bytes the earlier ones leave free, so it must be below 2^(8*(5-n)),
  // which is 2^32 for one number and 2^8 for four.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

Result<std::string> ipv6_host(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto bad = fail("invalid IPv6 address");
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    // compress holds the piece index where the "::" gap starts; that position is left at zero.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    // Reads at most four hex digits, so "12345" stops after four and fails on the leftover '5'.
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return bad;
      // Rewinds to read the same digits again as decimal dotted IPv4.
      p -= length;
      // The dotted form needs two free pieces, so it must start at piece 6 or earlier.
      if (piece > 6) return bad;
      int seen = 0;
      while (p < in.size()) {
        if (seen > 0) {
          if (at(p) != '.' || seen >= 4) return bad;
          ++p;
        }
        if (!is_digit(at(p))) return bad;
        int part = -1;
        while (is_digit(at(p))) {
          int digit = at(p) - '0';
          if (part == 0) return bad;  // no leading zeros
          part = part < 0 ? digit : part * 10 + digit;
          if (part > 255) return bad;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
        if (++seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", fails here; only "::" may end the address.
      if (p >= in.size()) return bad;
    } else if (p < in.size()) {
      return bad;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    // Moves the pieces read after the gap to the end of the address. For "1::2" the array is
    // {1,0,2,...} with piece 3 and compress 2, and one swap gives 1:0:0:0:0:0:0:2.
    for (std::size_t i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(address[i], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return bad;
  }

  // Written with the first longest run of two or more zero pieces compressed.
  std::optional<std::size_t> run_start;
  // Starting at 1 means a lone zero piece is never compressed, and the strict > keeps the first of
  // two equal runs.
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      out += i == 0 ? "::" : ":";
      // For {1,0,0,2,0,0,0,3} the run at 4 of length 3 yields "1:0:0:2::3"; a run at the end
      // leaves the text ending in "::".
      i += run_length - 1;
      continue;
    }
    char buf[8];
    // Lower-case hex without leading zeros fits in the buffer, since the longest piece is "ffff".
    std::snprintf(buf, sizeof buf, "%x", address[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// A domain: decoded, mapped to its lower-case ASCII form, checked, and read as an IPv4 address when it ends in
// a number.
Result<std::string> domain_host(std::string_view raw) {
  // Decoding comes first, so "%41" becomes 'A' and then 'a'; a NUL from "%00" or invalid UTF-8
  // fails the next check.
  std::string domain = percent_decode(raw);
  if (!utf8::is_valid_without_nul(domain))
    return fail("invalid international domain name");
  std::string ascii = domain;
  if (!g_str_is_ascii(domain.c_str())) {
    // GLib returns null when the name has no ASCII form, and the unique_ptr frees the result with
    // g_free.
    std::unique_ptr<gchar, decltype(&g_free)> mapped(g_hostname_to_ascii(domain.c_str()), g_free);
    if (!mapped) return fail("invalid international domain name");
    ascii = mapped.get();
  }
  for (char& c : ascii) {
    if (forbidden_in_domain(c)) return fail("invalid domain character");
    c = lower(c);
  }
  if (ascii.empty()) return fail("empty host");
  // "0x7f.1" passes the domain checks and is then read as the address 127.0.0.1.
  if (ends_in_a_number(ascii)) return ipv4_host(ascii);
  return ascii;
}

Result<std::string> parse_host(std::string_view raw, bool is_special) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.size() < 2 || raw.back() != ']') return fail("invalid IPv6 address");
    return ipv6_host(raw.substr(1, raw.size() - 2));
  }
  if (!is_special) {
    for (char c : raw)
      if (forbidden_in_host(c)) return fail("invalid host character");
    // Hosts of non-special schemes keep their case; only controls and non-ASCII bytes are
    // percent-encoded.
    return encoded(raw, EncodeSet::C0);
  }
  return domain_host(raw);
}

bool is_drive_letter(std::string_view s) {
  // Matches "C:" and "c|"; the '|' form is rewritten to ':' when it starts a file path.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  // The length bounds reject most segments before anything is lower-cased; "%2E." matches after
  // lower-casing.
  if (s.size() < 2 || s.size() > 6) return false;
  std::string l;
  for (char c : s) l.push_back(lower(c));
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The parts of a URL while it is read.
struct Parts {
  std::string scheme;
  // Null for a non-special scheme; it also decides whether a backslash counts as a slash.
  const SpecialScheme* sp = nullptr;
  std::string username, password;
  // nullopt means there is no authority, while an empty string is the empty host that file URLs
  // use.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  // Set only for a scheme with no slash after its colon; path is then left empty.
  std::optional<std::string> opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;

  bool is_file() const { return scheme == "file"; }
  bool is_slash(char c) const { return c == '/' || (sp && c == '\\'); }
};

// Query and fragment, from the '?' or '#' that starts them.
void read_query_and_fragment(Parts& u, std::string_view rest) {
  if (!rest.empty() && rest.front() == '?') {
    auto hash = rest.find('#');
    // hash - 1 because the substring starts after the '?': "?a b#c" gives the query "a%20b" and
    // the fragment "c".
    u.query = encoded(rest.substr(1, hash == std::string_view::npos ? hash : hash - 1),
                      u.sp ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
  }
  if (!rest.empty() && rest.front() == '#') u.fragment = encoded(rest.substr(1), EncodeSet::Fragment);
}

// A hierarchical path from its first segment: "." and ".." segments are resolved as they are read.
void read_path(Parts& u, std::string_view rest) {
  std::string segment;
  std::size_t i = 0;
  for (;; ++i) {
    // end is tested before the index is used, so rest[i] is never read past the end.
    bool end = i == rest.size() || rest[i] == '?' || rest[i] == '#';
    if (end || u.is_slash(rest[i])) {
      bool slash = !end;
      if (is_double_dot(segment)) {
        // A drive letter is the root of a file path and stays.
        bool drive_root = u.is_file() && u.path.size() == 1 && u.path[0].size() == 2 && is_alpha(u.path[0][0]) &&
                          u.path[0][1] == ':';
        if (!u.path.empty() && !drive_root) u.path.pop_back();
        // A final ".." or "." without a slash after it leaves an empty segment, so "a/b/.." gives
        // "/a/" and not "/a".
        if (!slash) u.path.emplace_back();
      } else if (is_single_dot(segment)) {
        if (!slash) u.path.emplace_back();
      } else {
        if (u.is_file() && u.path.empty() && is_drive_letter(segment)) segment[1] = ':';
        u.path.push_back(segment);
      }
      segment.clear();
      if (end) break;
    } else {
      // Segments are stored encoded, so the dot checks compare the literal "%2e" text as well as
      // '.'.
      append_encoded(segment, rest[i], EncodeSet::Path);
    }
  }
  read_query_and_fragment(u, rest.substr(i));
}

// "user:password@host:port" up to the path, query or fragment; gives what follows it.
Result<std::string_view> read_authority(Parts& u, std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size() && !u.is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  rest.remove_prefix(end);

  // The last '@' is taken, so "a@b@host" keeps "a@b" as the user, which is stored as "a%40b".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto userinfo = authority.substr(0, at);
    auto colon = userinfo.find(':');
    u.username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
    // Only the first colon splits user from password; later colons are encoded as "%3A".
    if (colon != std::string_view::npos) u.password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return fail("empty host");
  }

  // The host ends at the first ':' outside brackets.
  std::size_t colon = 0;
  bool in_brackets = false;
  for (; colon < authority.size(); ++colon) {
    if (authority[colon] == '[') in_brackets = true;
    if (authority[colon] == ']') in_brackets = false;
    if (authority[colon] == ':' && !in_brackets) break;
  }
  auto host_text = authority.substr(0, colon);
  if (host_text.empty() && (u.sp || colon < authority.size())) return fail("empty host");
  auto host = parse_host(host_text, u.sp != nullptr);
  if (!host) return fail(host.error());
  u.host = *host;

  if (colon < authority.size()) {
    auto port_text = authority.substr(colon + 1);
    unsigned long port = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return fail("invalid port number");
      port = port * 10 + static_cast<unsigned long>(c - '0');
      // Checking after each digit stops overflow; an empty port, as in "h:/", leaves no port.
      if (port > 65535) return fail("invalid port number");
    }
    if (!port_text.empty() && !(u.sp && u.sp->default_port == static_cast<int>(port)))
      u.port = static_cast<std::uint16_t>(port);
  }
  return rest;
}

// A file URL after "file:".
Status read_file_url(Parts& u, std::string_view rest) {
  u.host = std::string();
  if (rest.size() >= 2 && u.is_slash(rest[0]) && u.is_slash(rest[1])) {
    rest.remove_prefix(2);
    std::size_t end = 0;
    while (end < rest.size() && !u.is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    auto host_text = rest.substr(0, end);
    // "file://C:/x": the drive letter is the path's first segment, not a host.
    if (is_drive_letter(host_text)) {
      read_path(u, rest);
      return {};
    }
    if (!host_text.empty()) {
      auto host = parse_host(host_text, true);
      if (!host) return fail(host.error());
      if (*host != "localhost") u.host = *host;
    }
    rest.remove_prefix(end);
  }
  // read_path expects the first segment, so one leading slash is removed; "file:x" and "file:/x"
  // both give "/x".
  if (!rest.empty() && u.is_slash(rest.front())) rest.remove_prefix(1);
  read_path(u, rest);
  return {};
}

// path_text is filled with the path part alone so that Url keeps it apart from the full text.
std::string serialize(const Parts& u, std::string& path_text) {
  if (u.opaque_path) {
    path_text = *u.opaque_path;
  } else {
    path_text.clear();
    for (const auto& segment : u.path) path_text += "/" + segment;
  }
  std::string out = u.scheme + ":";
  if (u.host) {
    out += "//";
    // Userinfo appears only when a part of it is non-empty, so "u:@h" is written as "u@h".
    if (!u.username.empty() || !u.password.empty()) {
      out += u.username;
      if (!u.password.empty()) out += ":" + u.password;
      out += "@";
    }
    out += *u.host;
    if (u.port) out += ":" + std::to_string(*u.port);
  } else if (!u.opaque_path && u.path.size() > 1 && u.path[0].empty()) {
    // Without this marker "a:/.//b" would be written "a://b" and read back with the host "b".
    out += "/.";
  }
  out += path_text;
  if (u.query) out += "?" + *u.query;
  if (u.fragment) out += "#" + *u.fragment;
  return out;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  std::string input = clean_input(text);
  std::string_view rest = input;

  // There is never a base URL, so text with no scheme fails, as does "1a:b", since a scheme must
  // start with a letter.
  if (rest.empty() || !is_alpha(rest.front())) return fail("relative URL without a base");
  std::size_t i = 1;
  while (i < rest.size() && (is_alpha(rest[i]) || is_digit(rest[i]) || rest[i] == '+' || rest[i] == '-' ||
                             rest[i] == '.'))
    ++i;
  if (i >= rest.size() || rest[i] != ':') return fail("relative URL without a base");
  Parts u;
  for (char c : rest.substr(0, i)) u.scheme.push_back(lower(c));
  rest.remove_prefix(i + 1);
  // Lower-casing comes first, so "HTTP:" is found in the special table.
  u.sp = special(u.scheme);

  if (u.is_file()) {
    if (auto ok = read_file_url(u, rest); !ok) return fail(ok.error());
  } else if (u.sp) {
    // A special scheme always has an authority, however many slashes (or none) come before it.
    while (!rest.empty() && u.is_slash(rest.front())) rest.remove_prefix(1);
    auto after = read_authority(u, rest);
    if (!after) return fail(after.error());
    rest = *after;
    // The authority stops at a slash, which is removed before read_path; with no path at all,
    // read_path still gives the path "/".
    if (!rest.empty() && u.is_slash(rest.front())) rest.remove_prefix(1);
    read_path(u, rest);
  } else if (rest.starts_with("//")) {
    auto after = read_authority(u, rest.substr(2));
    if (!after) return fail(after.error());
    rest = *after;
    // For a non-special scheme, what follows the authority starts with '/', '?' or '#', or is
    // empty.
    if (!rest.empty() && rest.front() == '/') read_path(u, rest.substr(1));
    else read_query_and_fragment(u, rest);
  } else if (rest.starts_with("/")) {
    read_path(u, rest.substr(1));
  } else {
    auto end = rest.find_first_of("?#");
    // The C0 set leaves spaces as they are, so "mailto:a b" keeps its space.
    u.opaque_path = encoded(rest.substr(0, end), EncodeSet::C0);
    read_query_and_fragment(u, end == std::string_view::npos ? std::string_view() : rest.substr(end));
  }

  Url url;
  // serialize also fills url.path, which file_url_to_path reads later.
  url.text = serialize(u, url.path);
  url.scheme = u.scheme;
  url.host = u.host;
  url.port = u.port;
  url.query = u.query;
  url.fragment = u.fragment;
  return url;
}

std::optional<std::filesystem::path> file_url_to_path(const Url& url) {
  if (url.scheme != "file") return std::nullopt;
  // Only an empty or "localhost" host names the local machine.
  if (url.host && !url.host->empty() && *url.host != "localhost") return std::nullopt;
  if (url.path.empty() || url.path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(url.path);
  // A "%00" in the path decodes to NUL, which no filesystem path can hold, so such a path gives no
  // result.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded);
}

}  // namespace platform
