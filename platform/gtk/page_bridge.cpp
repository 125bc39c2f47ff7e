#include "platform/gtk/page_bridge.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bridge.h"
#include "platform/gtk/window_host.h"
#include "platform/gtk/page_scheme.h"
#include "platform/gtk/ui_thread.h"

namespace platform::gtk {

namespace {

// Answers one page call once; the answer is posted to the UI thread, where WebKit objects live. A page
// that is gone by then makes WebKit drop the answer.
class ReplyResolver final : public Resolver {
 public:
  ReplyResolver(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ReplyResolver(const ReplyResolver&) = delete;
  ReplyResolver& operator=(const ReplyResolver&) = delete;

  ~ReplyResolver() override {
    auto* reply = reply_;
    auto* context = context_;
    if (on_ui_thread()) {
      release(reply, context);
    } else {
      post_ui([reply, context] { release(reply, context); });
    }
  }

  void resolve(Json value) override {
    if (answered_.exchange(true)) return;
    answer([text = reply_text(value)](WebKitScriptMessageReply* reply, JSCContext* context) {
      JSCValue* js = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, js);
      g_object_unref(js);
    });
  }

  void resolve_text(std::string json) override {
    if (answered_.exchange(true)) return;
    answer([text = std::move(json)](WebKitScriptMessageReply* reply, JSCContext* context) {
      JSCValue* js = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, js);
      g_object_unref(js);
    });
  }

  void reject(std::string text) override {
    if (answered_.exchange(true)) return;
    answer([text = rejection_text(text)](WebKitScriptMessageReply* reply, JSCContext*) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    });
  }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  template <class F>
  void answer(F send) {
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    auto run = [reply, context, send = std::move(send)] {
      send(reply, context);
      release(reply, context);
    };
    if (on_ui_thread())
      run();
    else
      post_ui(std::move(run));
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// The shape of a message, checked in its own script context without converting it: an object of four strings
// (token may be null) whose lengths together stay within the bridge's limit. It reads four properties whatever
// the message holds, so a page that posts a huge value without the page script costs nothing more here.
constexpr const char* kMessageShapeCheck = R"JS((function (m, limit) {
  if (m === null || typeof m !== 'object') return 'invalid';
  var token = m.token, url = m.url, cmd = m.cmd, args = m.args;
  if ((token !== null && typeof token !== 'string') || typeof url !== 'string' || typeof cmd !== 'string' ||
      typeof args !== 'string')
    return 'invalid';
  if ((token === null ? 0 : token.length) + url.length + cmd.length + args.length > limit) return 'large';
  return '';
}))JS";

// Why the message is refused before it is read, or nothing.
std::optional<std::string> shape_refusal(JSCValue* message) {
  JSCContext* context = jsc_value_get_context(message);
  // Compiled once per context (the shell's side of the bridge, out of the pages' reach) and kept in it.
  constexpr const char* kName = "__mixRiveterMessageShapeCheck";
  JSCValue* check = jsc_context_get_value(context, kName);
  if (!jsc_value_is_function(check)) {
    g_object_unref(check);
    check = jsc_context_evaluate(context, kMessageShapeCheck, -1);
    jsc_context_set_value(context, kName, check);
  }
  // The limit covers the three short strings beside the arguments.
  JSCValue* verdict = jsc_value_function_call(check, JSC_TYPE_VALUE, message, G_TYPE_DOUBLE,
                                              static_cast<double>(kMaxBridgeText + 64 * 1024), G_TYPE_NONE);
  std::optional<std::string> refusal = std::string("invalid bridge message");
  if (jsc_value_is_string(verdict)) {
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(verdict), g_free);
    if (std::string_view(text.get()).empty()) refusal.reset();
    else if (std::string_view(text.get()) == "large") refusal = std::string(kBridgeMessageTooLarge);
  }
  g_object_unref(verdict);
  g_object_unref(check);
  jsc_context_clear_exception(context);
  return refusal;
}

// A string property of a message whose shape was checked, with every byte (a NUL stays); null gives "".
std::string string_property(JSCValue* message, const char* name) {
  JSCValue* v = jsc_value_object_get_property(message, name);
  std::string out;
  if (jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) out.assign(data, size);
    g_bytes_unref(bytes);
  }
  g_object_unref(v);
  return out;
}

void reject_now(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, rejection_text(text).c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<WindowHost*>(data);
  if (auto refusal = shape_refusal(value)) {
    reject_now(reply, *refusal);
    return TRUE;
  }
  BridgeMessage message{string_property(value, "token"), string_property(value, "url"), string_property(value, "cmd")};
  auto origin = origin_of(message, app.bridge_tokens());
  const auto& check = app.context().check_access;
  // Without the application's check nothing is allowed. A call that may not run is refused before its arguments
  // are read.
  auto allowed = check ? check(app.context().access, message.command, "main", "main", origin)
                       : platform::fail("Command " + message.command + " not allowed by ACL");
  if (!allowed) {
    reject_now(reply, allowed.error());
    return TRUE;
  }
  auto args = parse_bridge_args(string_property(value, "args"));
  if (!args) {
    reject_now(reply, args.error());
    return TRUE;
  }
  auto resolver = std::make_shared<ReplyResolver>(reply, jsc_value_get_context(value));
  if (message.command.starts_with("plugin:")) {
    auto result = app.serve_core_command(message.command, *args);
    if (result)
      resolver->resolve(std::move(*result));
    else
      resolver->reject(result.error());
    return TRUE;
  }
  Invocation inv{message.command, std::move(*args), false, app.handle(), resolver};
  if (!app.command_handler() || !app.command_handler()(std::move(inv)))
    resolver->reject("Command " + message.command + " not found");
  return TRUE;
}

// The shell's sender, in the bridge's own script world: the only script that can post to the handler. It keeps
// the page's token (none for a page of unknown origin; a page kind's token replaces none) and the URL the page
// began with, takes the calls of the page's bridge object and posts each as four strings.
constexpr const char* kSender = R"JS((function () {
  'use strict';
  var token = __MIX_RIVETER_BRIDGE_TOKEN__;
  var state = window.__mixRiveterSender;
  if (state) {
    if (token !== null) state.token = token;
    return;
  }
  state = window.__mixRiveterSender = { token: token, url: String(window.location.href) };
  var handler = window.webkit.messageHandlers.__MIX_RIVETER_HANDLER__;
  var post = handler.postMessage.bind(handler);
  function answer(id, ok, value) {
    window.dispatchEvent(new CustomEvent(__MIX_RIVETER_REPLY_EVENT__, {
      detail: JSON.stringify({ id: id, ok: ok, value: value })
    }));
  }
  window.addEventListener(__MIX_RIVETER_CALL_EVENT__, function (e) {
    var call;
    try {
      call = typeof e.detail === 'string' ? JSON.parse(e.detail) : null;
    } catch (x) {}
    if (!call || typeof call !== 'object') return;
    e.preventDefault();
    var message = { token: state.token, url: state.url, cmd: String(call.cmd), args: String(call.args) };
    Promise.resolve().then(function () { return post(message); }).then(function (reply) {
      answer(call.id, true, String(reply));
    }, function (x) {
      answer(call.id, false, x && typeof x.message === 'string' ? x.message : String(x));
    });
  });
})();
)JS";

std::string sender_script() {
  return fill_placeholders(kSender, {{"__MIX_RIVETER_HANDLER__", std::string(kBridgeHandlerName)},
                                     {"__MIX_RIVETER_CALL_EVENT__", Json(std::string(kBridgeCallEvent)).dump()},
                                     {"__MIX_RIVETER_REPLY_EVENT__", Json(std::string(kBridgeReplyEvent)).dump()}});
}

void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames,
                const char* world, const char* const* allow) {
  // No world: the page's own.
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               world, allow, nullptr)
            : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, WindowHost& app) {
  const std::string handler(kBridgeHandlerName);
  const std::string world(kBridgeWorld);
  // Only scripts of the bridge's world see the handler: a page cannot post to it, however large its message,
  // so every call has passed the page API's limits. (WebKit turns a message into a script value on the UI thread
  // before any handler runs; a few megabytes of structure cost seconds there.)
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), &app);

  // Every page and frame gets the bridge object and a sender without a token; the two kinds of page that may hold
  // rights get their kind's token in the top frame only.
  add_script(content, bridge_user_script(app.context().page_scripts, std::nullopt), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
             nullptr, nullptr);
  const std::vector<std::string> sender{sender_script()};
  const auto& tokens = app.bridge_tokens();
  add_script(content, bridge_user_script(sender, std::nullopt), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, world.c_str(),
             nullptr);
  const std::string local_pattern = std::string(kLocalPagePattern);
  const char* local[] = {local_pattern.c_str(), nullptr};
  add_script(content, bridge_user_script(sender, tokens.local), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world.c_str(), local);
  const char* loopback[] = {"http://127.0.0.1/*", nullptr};
  add_script(content, bridge_user_script(sender, tokens.loopback), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world.c_str(),
             loopback);
}

}  // namespace platform::gtk
