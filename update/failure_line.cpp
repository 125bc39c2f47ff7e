#include "update/failure_line.h"

#include <glib.h>

#include <cstdio>

namespace update {

namespace {

std::string hex_escape(const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Characters that change how a terminal or a log viewer shows what follows them.
bool needs_escape(gunichar c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f)  // C0, DEL and C1 controls (C1 holds a terminal's CSI)
         || c == 0x2028 || c == 0x2029           // line and paragraph separators
         || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);  // bidirectional embeddings and isolates
}

}  // namespace

std::string failure_line(const std::string& error) {
  std::string line = "Update check failed: ";
  const char* p = error.data();
  const char* end = p + error.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      line += hex_escape("\\x%02x", static_cast<unsigned char>(*p));
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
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
      line.append(p, next);
    }
    p = next;
  }
  return line + "\n";
}

}  // namespace update
