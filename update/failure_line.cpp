#include "update/failure_line.h"

#include <cstdio>

#include "platform/utf8.h"

namespace update {

namespace {

std::string hex_escape(const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Characters that change how a terminal or a log viewer shows what follows them.
bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f)  // C0, DEL and C1 controls (C1 holds a terminal's CSI)
         || c == 0x2028 || c == 0x2029           // line and paragraph separators
         || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);  // bidirectional embeddings and isolates
}

}  // namespace

std::string failure_line(const std::string& error) {
  std::string line = "Update check failed: ";
  for (std::string_view rest = error; !rest.empty();) {
    const auto decoded = platform::utf8::decode(rest);
    if (!decoded) {
      line += hex_escape("\\x%02x", static_cast<unsigned char>(rest.front()));
      rest.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->code;
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (c == '\\') {
      line += "\\\\";
    } else if (c < 0x80 && needs_escape(c)) {
      line += hex_escape("\\x%02x", c);
    } else if (needs_escape(c)) {
      line += hex_escape("\\u%04x", c);
    } else {
      line.append(rest.substr(0, decoded->length));
    }
    rest.remove_prefix(decoded->length);
  }
  return line + "\n";
}

}  // namespace update
