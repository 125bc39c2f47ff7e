#include "platform/gtk/page_bridge.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bridge.h"
#include "platform/gtk/gtk_app.h"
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

// A lower bound of the message's size as JSON text, counted in its own script context without writing it:
// characters of strings and keys, elements of arrays, bytes of binary data, and a little for every value.
// It stops as soon as the bound passes the limit, so a huge message costs little before it is refused
// (writing 20 MiB as JSON took half a second of the UI thread).
constexpr const char* kMessageSizeCheck = R"JS((function (message, limit) {
  var size = 0;
  var stack = [message];
  while (stack.length) {
    var v = stack.pop();
    size += 4;
    if (typeof v === 'string') {
      size += v.length;
    } else if (v !== null && typeof v === 'object') {
      if (v instanceof ArrayBuffer || ArrayBuffer.isView(v)) {
        size += v.byteLength;
      } else if (Array.isArray(v)) {
        size += v.length;
        if (size > limit) return false;
        for (var i = 0; i < v.length; i++) stack.push(v[i]);
      } else {
        var keys = Object.keys(v);
        for (var k = 0; k < keys.length && size <= limit; k++) {
          size += keys[k].length + 1;
          stack.push(v[keys[k]]);
        }
      }
    }
    if (size > limit) return false;
  }
  return true;
}))JS";

bool small_enough(JSCValue* message) {
  JSCContext* context = jsc_value_get_context(message);
  // Compiled once per context (the shell's side of the bridge, out of the pages' reach) and kept in it.
  constexpr const char* kName = "__mixRiveterMessageSizeCheck";
  JSCValue* check = jsc_context_get_value(context, kName);
  if (!jsc_value_is_function(check)) {
    g_object_unref(check);
    check = jsc_context_evaluate(context, kMessageSizeCheck, -1);
    jsc_context_set_value(context, kName, check);
  }
  JSCValue* fits = jsc_value_function_call(check, JSC_TYPE_VALUE, message, G_TYPE_DOUBLE,
                                           static_cast<double>(kMaxBridgeMessage), G_TYPE_NONE);
  // A check that could not run (an exception) leaves the decision to the exact one after writing.
  bool ok = !jsc_value_is_boolean(fits) || jsc_value_to_boolean(fits);
  g_object_unref(fits);
  g_object_unref(check);
  jsc_context_clear_exception(context);
  return ok;
}

void reject_now(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, rejection_text(text).c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  if (!small_enough(value)) {
    reject_now(reply, std::string(kBridgeMessageTooLarge));
    return TRUE;
  }
  std::unique_ptr<char, decltype(&g_free)> json(jsc_value_to_json(value, 0), g_free);
  auto message = parse_bridge_message(json ? std::string_view(json.get()) : std::string_view());
  json.reset();
  if (!message) {
    reject_now(reply, message.error());
    return TRUE;
  }
  auto origin = origin_of(*message, app.bridge_tokens());
  const auto& check = app.context().check_access;
  // Without the application's check nothing is allowed.
  auto allowed = check ? check(app.context().access, message->command, "main", "main", origin)
                       : platform::fail("Command " + message->command + " not allowed by ACL");
  if (!allowed) {
    reject_now(reply, allowed.error());
    return TRUE;
  }
  auto resolver = std::make_shared<ReplyResolver>(reply, jsc_value_get_context(value));
  if (message->command.starts_with("plugin:")) {
    auto result = app.serve_core_command(message->command, message->args);
    if (result)
      resolver->resolve(std::move(*result));
    else
      resolver->reject(result.error());
    return TRUE;
  }
  Invocation inv{message->command, std::move(message->args), false, app.handle(), resolver};
  if (!app.command_handler() || !app.command_handler()(std::move(inv)))
    resolver->reject("Command " + message->command + " not found");
  return TRUE;
}

void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames,
                const char* const* allow) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, GtkApp& app) {
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), &app);

  const auto& scripts = app.context().page_scripts;
  const auto& tokens = app.bridge_tokens();
  // Every page and frame gets the object without a token; the two kinds of page that may hold rights get
  // it with their kind's token, in the top frame only (their script replaces the tokenless object).
  add_script(content, bridge_user_script(scripts, std::nullopt), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
  const std::string local_pattern = std::string(kLocalPagePattern);
  const char* local[] = {local_pattern.c_str(), nullptr};
  add_script(content, bridge_user_script(scripts, tokens.local), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, local);
  const char* loopback[] = {"http://127.0.0.1/*", nullptr};
  add_script(content, bridge_user_script(scripts, tokens.loopback), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, loopback);
}

}  // namespace platform::gtk
