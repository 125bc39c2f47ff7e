#pragma once
// The page bridge: a page script invokes a command by name with named arguments and gets a promise.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "platform/result.h"

namespace platform {

// The script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "mixRiveterBridge";
// Replaced by the window shell with the page kind's token as a JS string literal, or `null`.
inline constexpr std::string_view kBridgeTokenPlaceholder = "__MIX_RIVETER_BRIDGE_TOKEN__";

class App;

// Answers one call exactly once; later answers are dropped. Callable from any thread.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual void resolve(Json reply) = 0;     // sent as compact JSON
  virtual void reject(std::string text) = 0;  // sent as a JSON string
  // A reply already written as compact JSON text, for a caller that builds it directly. Resolvers that
  // send text send it as it is; the others get it as a document.
  virtual void resolve_text(std::string json) {
    Json reply = Json::parse(json, nullptr, false);
    if (reply.is_discarded()) return reject("invalid JSON reply");
    resolve(std::move(reply));
  }
};

struct Invocation {
  std::string command;
  Json args;                   // normally an object of named arguments
  bool bytes_payload = false;  // the page sent raw bytes instead of JSON
  std::shared_ptr<App> app;
  std::shared_ptr<Resolver> resolver;
};

// True when the call was handled; false lets the shell reject with "Command {} not found".
using CommandHandler = std::function<bool(Invocation)>;

// Reading page arguments, with the shell's exact rejection texts:
// "invalid args `{key}` for command `{command}`: {reason}".
Result<std::string> arg_string(const Invocation& inv, const std::string& key);
Result<bool> arg_bool(const Invocation& inv, const std::string& key);

}  // namespace platform
