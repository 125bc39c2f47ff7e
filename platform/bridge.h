#pragma once
// The page bridge: a page script invokes a command by name with named arguments and gets a promise.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json.h"
#include "platform/result.h"

namespace platform {

// The script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandlerName = "mixRiveterBridge";
// The script world, out of the pages' reach, in which the handler is registered and the shell's sender runs.
inline constexpr std::string_view kBridgeWorld = "mix-riveter-bridge";
// The page's bridge object hands a call to the sender as the text of a cancelable event of this name on the page's
// window ({"id", "cmd", "args": the arguments' JSON text}); the sender answers with the other ({"id", "ok", "value"}).
inline constexpr std::string_view kBridgeCallEvent = "mix-riveter-call";
inline constexpr std::string_view kBridgeReplyEvent = "mix-riveter-reply";
// Replaced by the window shell with the page kind's token as a JS string literal, or `null`.
inline constexpr std::string_view kBridgeTokenPlaceholder = "__MIX_RIVETER_BRIDGE_TOKEN__";

// The bridge's scripts with each placeholder (a name like the one above) replaced by its value everywhere.
std::string fill_placeholders(std::string script,
                              std::initializer_list<std::pair<std::string_view, std::string>> fills);

// What one page call may carry. The UI thread reads every call, and reading costs by the number of values as much
// as by characters (400,000 numbers took seconds to convert and parse), so both are bounded: within these a call is
// read in about two milliseconds, and no command needs a hundredth of them. The page's bridge object refuses a larger
// call before sending it; the shell refuses it again before reading it, since a page can hand the sender a call
// past the bridge object.
// Arguments as JSON text, in bytes (the page counts characters).
inline constexpr std::size_t kMaxBridgeText = 256u << 10;
// Values in the arguments: every array element, object member and element of binary data, and the whole.
inline constexpr std::size_t kMaxBridgeValues = 10'000;
// Arrays and objects inside each other: reading and writing a document recurse once per level.
inline constexpr std::size_t kMaxBridgeNesting = 512;
inline constexpr std::string_view kBridgeMessageTooLarge = "The call is too large for the shell bridge (over 256 KiB)";
inline constexpr std::string_view kBridgeMessageTooMany =
    "The call holds too many values for the shell bridge (over 10000)";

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
