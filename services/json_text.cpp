/*
 * Writes JSON strings and unsigned numbers straight into the caller's string. append_json_string
 * passes over runs of bytes that need no change and copies a run only when an escape or a
 * replacement interrupts it, or at the end, so plain text is copied once.
 */
#include "services/json_text.h"

#include <charconv>
#include <limits>

#include "platform/utf8.h"

namespace services {

namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': append_raw(out, "\\\""); return;
    case '\\': append_raw(out, "\\\\"); return;
    case '\b': append_raw(out, "\\b"); return;
    case '\t': append_raw(out, "\\t"); return;
    case '\n': append_raw(out, "\\n"); return;
    case '\f': append_raw(out, "\\f"); return;
    case '\r': append_raw(out, "\\r"); return;
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  append_raw(out, {escape, sizeof escape});
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  append_raw(out, "\"");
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
      append_raw(out, text.substr(run, i - run));
      append_raw(out, "\xEF\xBF\xBD");  // U+FFFD
      // invalid_length is at least one byte for a non-empty rest, so the loop always advances and
      // the byte after the broken run is read afresh.
      i += platform::utf8::invalid_length(rest);
    } else {
      append_raw(out, text.substr(run, i - run));
      append_escape(out, c);
      ++i;
    }
    run = i;
  }
  append_raw(out, text.substr(run));
  append_raw(out, "\"");
}

void append_json_number(std::string& out, std::uint64_t n) {
  // Written in place, with room for the longest number; the string keeps only what was written.
  constexpr std::size_t kMostDigits = std::numeric_limits<std::uint64_t>::digits10 + 1;
  const std::size_t old = out.size();
  // kMostDigits is digits10 + 1 = 20, the length of the largest uint64, so to_chars always has
  // room; the lambda returns the end of the digits as the string's new size.
  out.resize_and_overwrite(old + kMostDigits,
                           [&](char* p, std::size_t) { return std::to_chars(p + old, p + old + kMostDigits, n).ptr - p; });
}

}  // namespace services
