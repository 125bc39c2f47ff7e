/*
 * Supplies the single page script that defines window.__MIX_RIVETER__ as a non-writable,
 * non-configurable property. Its invoke serializes a call's arguments under size limits, sends
 * them as a cancelable DOM event to the shell's sender, and keeps the promise pending by id until
 * a reply event with that id settles it. Listening goes through invoke to plugin:event|listen and
 * unlisten, and __deliver passes payloads to the callbacks of matching events. The limits, refusal
 * texts and event names are placeholders that with_limits fills in before the script is handed
 * out.
 */
#include "config/page_scripts.h"

#include <utility>

#include "platform/bridge.h"

namespace config {

namespace {

// The core page API. It hands each call, as text, to the window shell's sender, which runs in a script world of
// its own that pages cannot reach: the sender adds the page's token and URL, captured before any page script ran,
// and posts the call to the shell. So a page can neither read the token, claim another page's rights, nor post to
// the shell past the limits below.
constexpr const char* kCore = R"JS((function () {
  'use strict';
  if (Object.getOwnPropertyDescriptor(window, '__MIX_RIVETER__')) return;
  var dispatch = window.dispatchEvent.bind(window);
  var addListener = window.addEventListener.bind(window);
  var Custom = CustomEvent;
  var P = Promise;
  var parse = JSON.parse;
  var pending = {};
  var nextId = 0;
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
  // The sender's answer: {id, ok, value}, the value being the reply's JSON text or the error text.
  addListener(__MIX_RIVETER_REPLY_EVENT__, function (e) {
    var detail = e.detail;
    if (typeof detail !== 'string') return;
    var answer;
    try {
      answer = parse(detail);
    } catch (x) {
      return;
    }
    var call = answer && pending[answer.id];
    if (!call) return;
    delete pending[answer.id];
    if (!answer.ok) {
      call.reject(rejectionText(String(answer.value)));
      return;
    }
    try {
      call.resolve(parse(answer.value));
    } catch (x) {
      call.reject(errorText(x));
    }
  });
  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      var name = String(cmd);
      var value = args === undefined ? {} : args;
      var text;
      try {
        if (name.length > maxText) throw new Refusal(tooLarge);
        text = argsText(value);
        // A value that cannot be cloned (a function, a DOM node) is refused as before, not sent in part.
        if (clone) clone(value);
      } catch (e) {
        reject(e instanceof Refusal ? e.text : "Can't send the arguments of " + name + ' to the shell: ' + errorText(e));
        return;
      }
      var id = ++nextId;
      pending[id] = { resolve: resolve, reject: reject };
      var call = new Custom(__MIX_RIVETER_CALL_EVENT__, {
        cancelable: true, detail: stringify({ id: id, cmd: name, args: text })
      });
      // The sender takes the call by cancelling its event; nobody took it when the shell gave this page no bridge.
      if (dispatch(call)) {
        delete pending[id];
        reject('The shell bridge is not available');
      }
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
    value: bridge, enumerable: false, writable: false, configurable: false
  });
})();
)JS";

// The limits go in as decimal text, and the refusal texts and event names as JSON string literals
// from dump(), so any quote or backslash in them stays valid JavaScript. A text such as say "x"
// becomes the literal "say \"x\"". The script then compares refusals and listens for events by
// exactly these values.
std::string with_limits(std::string script) {
  return platform::fill_placeholders(
      std::move(script),
      {{"__MIX_RIVETER_MAX_TEXT__", std::to_string(platform::kMaxBridgeText)},
       {"__MIX_RIVETER_MAX_VALUES__", std::to_string(platform::kMaxBridgeValues)},
       {"__MIX_RIVETER_TOO_LARGE__", platform::Json(std::string(platform::kBridgeMessageTooLarge)).dump()},
       {"__MIX_RIVETER_TOO_MANY__", platform::Json(std::string(platform::kBridgeMessageTooMany)).dump()},
       {"__MIX_RIVETER_CALL_EVENT__", platform::Json(std::string(platform::kBridgeCallEvent)).dump()},
       {"__MIX_RIVETER_REPLY_EVENT__", platform::Json(std::string(platform::kBridgeReplyEvent)).dump()}});
}

}  // namespace

// The script does nothing if __MIX_RIVETER__ already exists, so a second run keeps the first
// bridge. A call is refused before sending when the name, value count or character count passes a
// limit, or when structuredClone rejects the value. If no sender cancels the event, the call is
// rejected at once. Replies with a non-string detail, unparseable JSON or an unknown id are
// ignored, and a failed reply's JSON-quoted text is unquoted before rejecting.
std::vector<std::string> page_scripts() { return {with_limits(kCore)}; }

}  // namespace config
