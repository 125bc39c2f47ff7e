#include "config/page_scripts.h"

#include <utility>

#include "platform/bridge.h"

namespace config {

namespace {

// The core page API. The token and the page's own URL are captured before any page script runs, so a
// page can neither read the token nor claim another page's rights. A page of an unknown origin gets the
// object without a token (its calls are refused by the access check); a page with a token replaces it.
constexpr const char* kCore = R"JS((function () {
  'use strict';
  var token = __MIX_RIVETER_BRIDGE_TOKEN__;
  var existing = Object.getOwnPropertyDescriptor(window, '__MIX_RIVETER__');
  if (existing && (token === null || !existing.configurable)) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.mixRiveterBridge;
  var post = handler ? handler.postMessage.bind(handler) : null;
  var href = String(window.location.href);
  var P = Promise;
  var parse = JSON.parse;
  var clone = typeof structuredClone === 'function' ? structuredClone : null;
  var stringify = JSON.stringify;
  // What one call may carry, checked here before anything is sent: the shell reads every call on its UI thread.
  var maxText = __MIX_RIVETER_MAX_TEXT__;
  var maxValues = __MIX_RIVETER_MAX_VALUES__;
  var tooLarge = __MIX_RIVETER_TOO_LARGE__;
  var tooMany = __MIX_RIVETER_TOO_MANY__;
  function errorText(e) {
    return e && typeof e.message === 'string' ? e.message : String(e);
  }
  // The shell sends its rejection texts as JSON strings, so that they arrive whole.
  function rejectionText(e) {
    var text = errorText(e);
    if (text.charAt(0) === '"') {
      try {
        var decoded = parse(text);
        if (typeof decoded === 'string') return decoded;
      } catch (x) {}
    }
    return text;
  }
  function Refusal(text) {
    this.text = text;
  }
  // The arguments as JSON text, written here so that the shell receives one string whose length it checks before
  // reading it. Counting in the replacer stops a call with too many values or characters as soon as it passes
  // the limit, whatever toJSON methods make of it.
  function argsText(args) {
    var values = 0;
    var chars = 0;
    var text = stringify(args, function (key, value) {
      if (++values > maxValues) throw new Refusal(tooMany);
      chars += key.length + (typeof value === 'string' ? value.length : 1);
      if (chars > maxText) throw new Refusal(tooLarge);
      return value;
    });
    if (typeof text !== 'string') throw new TypeError('nothing to send');
    if (text.length > maxText) throw new Refusal(tooLarge);
    return text;
  }
  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      if (!post) {
        reject('The shell bridge is not available');
        return;
      }
      var name = String(cmd);
      var value = args === undefined ? {} : args;
      var text;
      try {
        if (name.length + href.length > maxText) throw new Refusal(tooLarge);
        text = argsText(value);
        // A value that cannot be cloned (a function, a DOM node) is refused as before, not sent in part.
        if (clone) clone(value);
      } catch (e) {
        reject(e instanceof Refusal ? e.text : "Can't send the arguments of " + name + ' to the shell: ' + errorText(e));
        return;
      }
      var sent;
      try {
        sent = post({ token: token, url: href, cmd: name, args: text });
      } catch (e) {
        reject(errorText(e));
        return;
      }
      P.resolve(sent).then(function (reply) {
        try {
          resolve(parse(reply));
        } catch (e) {
          reject(errorText(e));
        }
      }, function (e) {
        reject(rejectionText(e));
      });
    });
  }
  var listeners = {};
  function listen(event, callback) {
    return invoke('plugin:event|listen', { event: String(event) }).then(function (id) {
      listeners[id] = { event: String(event), callback: callback };
      return function () {
        return unlisten(event, id);
      };
    });
  }
  function unlisten(event, id) {
    delete listeners[id];
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
  }
  function deliver(event, payload) {
    Object.keys(listeners).forEach(function (id) {
      var l = listeners[id];
      if (l && l.event === event) {
        try {
          l.callback({ event: event, id: Number(id), payload: payload });
        } catch (e) {
          setTimeout(function () { throw e; });
        }
      }
    });
  }
  var bridge = {
    invoke: invoke,
    core: { invoke: invoke, __deliver: deliver },
    event: { listen: listen, unlisten: unlisten }
  };
  Object.defineProperty(window, '__MIX_RIVETER__', {
    value: bridge, enumerable: false, writable: false, configurable: token === null
  });
})();
)JS";

constexpr const char* kDeepLink = R"JS((function () {
  var b = window.__MIX_RIVETER__;
  if (!b) return;
  b.deepLink = {
    getCurrent: function () { return b.invoke('plugin:deep-link|get_current', {}); }
  };
})();
)JS";

constexpr const char* kDialog = R"JS((function () {
  var b = window.__MIX_RIVETER__;
  if (!b) return;
  b.dialog = {
    message: function (message, options) {
      return b.invoke('plugin:dialog|message', { message: String(message), options: options || {} });
    },
    ask: function (message, options) {
      return b.invoke('plugin:dialog|ask', { message: String(message), options: options || {} });
    },
    open: function (options) { return b.invoke('plugin:dialog|open', { options: options || {} }); }
  };
})();
)JS";

constexpr const char* kUpdater = R"JS((function () {
  var b = window.__MIX_RIVETER__;
  if (!b) return;
  b.updater = {
    check: function (options) { return b.invoke('plugin:updater|check', options || {}); }
  };
})();
)JS";

std::string with_limits(std::string script) {
  const std::pair<std::string_view, std::string> fills[] = {
      {"__MIX_RIVETER_MAX_TEXT__", std::to_string(platform::kMaxBridgeText)},
      {"__MIX_RIVETER_MAX_VALUES__", std::to_string(platform::kMaxBridgeValues)},
      {"__MIX_RIVETER_TOO_LARGE__", platform::Json(std::string(platform::kBridgeMessageTooLarge)).dump()},
      {"__MIX_RIVETER_TOO_MANY__", platform::Json(std::string(platform::kBridgeMessageTooMany)).dump()},
  };
  for (const auto& [placeholder, value] : fills) {
    for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + value.size()))
      script.replace(at, placeholder.size(), value);
  }
  return script;
}

}  // namespace

std::vector<std::string> page_scripts() { return {with_limits(kCore), kDeepLink, kDialog, kUpdater}; }

}  // namespace config
