#include "platform/gtk/bridge_route.h"

#include <sys/random.h>

#include <cstdio>

#include "platform/bridge.h"
#include "platform/url.h"

namespace platform::gtk {

namespace {

std::string random_token() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    auto n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string hex;
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// Whether arrays and objects nest deeper than `limit` anywhere in the text (strings skipped). Copying
// or writing a document recurses once per level, so a deep one would overflow the stack.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

BridgeTokens make_bridge_tokens() {
  BridgeTokens t{random_token(), random_token()};
  while (t.loopback == t.local) t.loopback = random_token();
  return t;
}

std::string bridge_user_script(const std::vector<std::string>& page_scripts, const std::optional<std::string>& token) {
  std::string literal = token ? Json(*token).dump() : "null";
  std::string out;
  for (const auto& script : page_scripts) {
    std::string s = script;
    const auto placeholder = kBridgeTokenPlaceholder;
    for (auto at = s.find(placeholder); at != std::string::npos; at = s.find(placeholder, at + literal.size()))
      s.replace(at, placeholder.size(), literal);
    out += s;
    out += '\n';
  }
  return out;
}

Result<BridgeMessage> parse_bridge_message(std::string_view json_text) {
  // Refused before reading: a page must not hold the UI thread with one huge message.
  if (json_text.size() > kMaxBridgeMessage) return fail(std::string(kBridgeMessageTooLarge));
  if (nesting_exceeds(json_text, kMaxBridgeNesting)) return fail("invalid bridge message");
  auto value = Json::parse(json_text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return fail("invalid bridge message");
  auto cmd = value.find("cmd");
  if (cmd == value.end() || !cmd->is_string()) return fail("invalid bridge message");
  BridgeMessage m;
  m.command = cmd->get<std::string>();
  if (auto t = value.find("token"); t != value.end() && t->is_string()) m.token = t->get<std::string>();
  if (auto u = value.find("url"); u != value.end() && u->is_string()) m.url = u->get<std::string>();
  if (auto a = value.find("args"); a != value.end()) m.args = std::move(*a);
  return m;
}

PageOrigin origin_of(const BridgeMessage& message, const BridgeTokens& tokens) {
  if (message.token.empty()) return {false, std::nullopt};
  if (message.token == tokens.local) return {true, std::nullopt};
  if (message.token == tokens.loopback) {
    auto url = parse_url(message.url);
    if (url && url->scheme == "http" && url->host == "127.0.0.1") return {false, std::move(*url)};
  }
  return {false, std::nullopt};
}

std::string rejection_text(const std::string& text) { return reply_text(Json(text)); }

std::string reply_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace platform::gtk
