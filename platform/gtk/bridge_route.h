#pragma once
// The toolkit-free half of the page bridge: page-kind tokens, the bridge's user scripts, reading a
// message and telling which page kind sent it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acl.h"
#include "platform/json.h"
#include "platform/result.h"

namespace platform::gtk {

// One random token per kind of page that may hold rights: the built-in pages and the engine's
// interface on 127.0.0.1. WebKit does not say which page or frame posted a message, so each kind's user
// script captures its own token in a closure; a page without a token has no rights.
struct BridgeTokens {
  std::string local;
  std::string loopback;
};
BridgeTokens make_bridge_tokens();

// The page scripts joined into one user script, with the token filled in (none: `null`).
std::string bridge_user_script(const std::vector<std::string>& page_scripts, const std::optional<std::string>& token);

// A page call as the page script posts it: four strings, the arguments still as JSON text, so that a call is
// checked for access before its arguments are read.
struct BridgeMessage {
  std::string token;    // empty when the page had none
  std::string url;      // the page's URL as its script saw it when the page began
  std::string command;
};
// The arguments' JSON text read as a document, refused unread when it is over the bridge's limits (platform/bridge.h).
Result<Json> parse_bridge_args(std::string_view json_text);

// Local for the built-in pages' token; remote with the page's URL for the loopback token when that URL
// really is on http://127.0.0.1; remote with no URL (matching no grant) otherwise.
PageOrigin origin_of(const BridgeMessage& message, const BridgeTokens& tokens);

// Replies are compact JSON; text that is not valid UTF-8 is replaced rather than failing the reply.
std::string reply_text(const Json& value);
// A rejection as it crosses to the page: the text as a JSON string, so that it arrives whole (a NUL would
// end it); the page's invoke reads it back.
std::string rejection_text(const std::string& text);

}  // namespace platform::gtk
