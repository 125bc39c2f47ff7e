#include "platform/path_rules.h"

namespace platform {

namespace {

bool is_separator_windows(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_absolute_windows(std::string_view path) {
  // C:\ or C:/ (C:Music is relative to that drive's current folder).
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator_windows(path[2])) return true;
  // \\server\share, \\?\..., \\.\... (a lone \Music is relative to the current drive).
  return path.size() >= 3 && is_separator_windows(path[0]) && is_separator_windows(path[1]);
}

bool is_absolute_posix(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::vector<std::string> split_path_list_windows(std::string_view value) {
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.emplace_back();
    } else {
      entries.back().push_back(c);
    }
  }
  return entries;
}

Result<std::string> join_path_list_windows(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.find('"') != std::string::npos) return fail("path segment contains `\"`");
    if (i > 0) out.push_back(';');
    if (e.find(';') != std::string::npos) {
      out += '"' + e + '"';
    } else {
      out += e;
    }
  }
  return out;
}

std::vector<std::string> split_path_list_posix(std::string_view value) {
  std::vector<std::string> entries(1);
  for (char c : value) {
    if (c == ':') {
      entries.emplace_back();
    } else {
      entries.back().push_back(c);
    }
  }
  return entries;
}

Result<std::string> join_path_list_posix(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].find(':') != std::string::npos) return fail("path segment contains separator `:`");
    if (i > 0) out.push_back(':');
    out += entries[i];
  }
  return out;
}

}  // namespace platform
