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

// Why the text's structure is refused, or nothing: more values than the bridge takes, or arrays and objects
// nested deeper (strings skipped). Values are counted from the commas and opening brackets, which is never more
// than the page script counted; reading a document costs by its values, and copying or writing one recurses once
// per level.
std::optional<std::string> structure_refusal(std::string_view text) {
  std::size_t depth = 0;
  std::size_t values = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxBridgeNesting) return "invalid bridge message";
      if (++values > kMaxBridgeValues) return std::string(kBridgeMessageTooMany);
    } else if (c == ',') {
      if (++values > kMaxBridgeValues) return std::string(kBridgeMessageTooMany);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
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
    out += fill_placeholders(script, {{kBridgeTokenPlaceholder, literal}});
    out += '\n';
  }
  return out;
}

Result<Json> parse_bridge_args(std::string_view json_text) {
  // Refused before reading: a page must not hold the UI thread with one huge call.
  if (json_text.size() > kMaxBridgeText) return fail(std::string(kBridgeMessageTooLarge));
  if (auto refusal = structure_refusal(json_text)) return fail(*refusal);
  auto value = Json::parse(json_text, nullptr, false);
  if (value.is_discarded()) return fail("invalid bridge message");
  return value;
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
