#include "config/page_scripts.h"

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
  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      if (!post) {
        reject('The shell bridge is not available');
        return;
      }
      var message = { token: token, url: href, cmd: String(cmd), args: args === undefined ? {} : args };
      // A message that cannot be cloned (a function, a DOM node) would never reach the shell, and the
      // promise would never settle.
      try {
        if (clone) clone(message);
      } catch (e) {
        reject("Can't send the arguments of " + message.cmd + ' to the shell: ' + errorText(e));
        return;
      }
      var sent;
      try {
        sent = post(message);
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

}  // namespace

std::vector<std::string> page_scripts() { return {kCore, kDeepLink, kDialog, kUpdater}; }

}  // namespace config
