#include "services/json_text.h"

#include <charconv>

namespace services {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

struct Sequence {
  std::size_t length;  // the whole sequence when valid; else the bytes one U+FFFD stands for
  bool valid;
};

// The UTF-8 sequence that starts at s[i], a byte of 0x80 or more. Overlong forms, surrogates and code
// points past U+10FFFF are not UTF-8; a broken sequence ends before the byte that broke it.
Sequence utf8_sequence(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t follow = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
  } else if (lead == 0xE0) {
    follow = 2;
    lo = 0xA0;
  } else if (lead == 0xED) {
    follow = 2;
    hi = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    follow = 2;
  } else if (lead == 0xF0) {
    follow = 3;
    lo = 0x90;
  } else if (lead == 0xF4) {
    follow = 3;
    hi = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    follow = 3;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k <= follow; ++k) {
    if (i + k >= s.size()) return {k, false};
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return {k, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {follow + 1, true};
}

char* write_escape(char* at, unsigned char c) {
  switch (c) {
    case '"': return write_literal(at, "\\\"");
    case '\\': return write_literal(at, "\\\\");
    case '\b': return write_literal(at, "\\b");
    case '\t': return write_literal(at, "\\t");
    case '\n': return write_literal(at, "\\n");
    case '\f': return write_literal(at, "\\f");
    case '\r': return write_literal(at, "\\r");
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  at = write_literal(at, "\\u00");
  *at++ = kHex[c >> 4];
  *at++ = kHex[c & 0xF];
  return at;
}

char* write_run(char* at, std::string_view text, std::size_t from, std::size_t to) {
  if (to == from) return at;  // an empty view may have no data at all
  std::memcpy(at, text.data() + from, to - from);
  return at + (to - from);
}

}  // namespace

char* write_json_string(char* at, std::string_view text) {
  *at++ = '"';
  std::size_t run = 0;  // start of the bytes that go out unchanged
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const Sequence seq = utf8_sequence(text, i);
      if (seq.valid) {
        i += seq.length;
        continue;
      }
      at = write_run(at, text, run, i);
      at = write_literal(at, kReplacement);
      i += seq.length;
    } else {
      at = write_run(at, text, run, i);
      at = write_escape(at, c);
      ++i;
    }
    run = i;
  }
  at = write_run(at, text, run, text.size());
  *at++ = '"';
  return at;
}

char* write_json_number(char* at, std::uint64_t n) { return std::to_chars(at, at + kJsonNumberRoom, n).ptr; }

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + json_string_room(text.size()),
                           [&](char* p, std::size_t) { return write_json_string(p + old, text) - p; });
}

}  // namespace services
