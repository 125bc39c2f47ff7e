#include "services/json_text.h"

#include <charconv>

#include "platform/utf8.h"

namespace services {

namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;  // start of the bytes that go out unchanged
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const auto rest = text.substr(i);
      if (auto decoded = platform::utf8::decode(rest)) {
        i += decoded->length;
        continue;
      }
      out.append(text, run, i - run);
      out += "\xEF\xBF\xBD";  // U+FFFD
      i += platform::utf8::invalid_length(rest);
    } else {
      out.append(text, run, i - run);
      append_escape(out, c);
      ++i;
    }
    run = i;
  }
  out.append(text, run);
  out += '"';
}

void append_json_number(std::string& out, std::uint64_t n) {
  char digits[20];  // 2^64 - 1 has twenty
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace services
