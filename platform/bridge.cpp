/*
 * Reads named arguments out of a page invocation and fills placeholders in the bridge's scripts.
 * arg_string and arg_bool both go through arg_value, which refuses a bytes payload or a missing
 * key. A value of the wrong type is refused with a description built by found and quoted, worded
 * like the JSON reader's own messages. Every rejection shares the prefix that rejection builds.
 */
#include "platform/bridge.h"

namespace platform {

namespace {

// A text in the debug form the JSON reader's messages use: quoted, with quotes, backslashes and controls escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// What was found, in the JSON reader's words: boolean `true`, integer `5`, floating point `1.5`, string "x",
// null, sequence, map.
std::string found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: {
      std::string text = v.dump();
      // A float whose text has no point, exponent or "n" (as in nan or inf) gets ".0", so that 2
      // reads as "2.0" and not as an integer.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::string: return "string " + quoted(v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Any other type, such as binary data, is reported as bytes.
    default: return "bytes";
  }
}

std::string rejection(const Invocation& inv, const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + inv.command + "`: " + reason;
}

// The value under `key`, or the rejection text.
Result<const Json*> arg_value(const Invocation& inv, const std::string& key) {
  // A bytes payload is refused before args is looked at, even when args would hold the key.
  if (inv.bytes_payload)
    return fail(rejection(inv, key,
                          "command " + inv.command + " expected a value for key " + key +
                              " but the IPC call used a bytes payload"));
  // Args that are not an object, such as an array or null, fall through to the missing-key text.
  if (inv.args.is_object()) {
    if (auto it = inv.args.find(key); it != inv.args.end()) return &*it;
  }
  return fail(rejection(inv, key, "command " + inv.command + " missing required key " + key));
}

}  // namespace

Result<std::string> arg_string(const Invocation& inv, const std::string& key) {
  auto v = arg_value(inv, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(rejection(inv, key, "invalid type: " + found(**v) + ", expected a string"));
  return (*v)->get<std::string>();
}

Result<bool> arg_bool(const Invocation& inv, const std::string& key) {
  auto v = arg_value(inv, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_boolean()) return fail(rejection(inv, key, "invalid type: " + found(**v) + ", expected a boolean"));
  return (*v)->get<bool>();
}

std::string fill_placeholders(std::string script,
                              std::initializer_list<std::pair<std::string_view, std::string>> fills) {
  for (const auto& [placeholder, value] : fills) {
    // The search resumes after the inserted value, so a value that contains the placeholder is not
    // replaced again: filling "P" with "xPx" in "P P" gives "xPx xPx".
    for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + value.size()))
      script.replace(at, placeholder.size(), value);
  }
  return script;
}

}  // namespace platform
