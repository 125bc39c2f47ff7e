/*
 * Splits and joins colon-separated path lists, and tells whether a path is absolute.
 */
#include "platform/path_rules.h"

namespace platform {

bool is_absolute_posix(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::vector<std::string> split_path_list_posix(std::string_view value) {
  // Starts with one empty entry, so "" gives [""] and "a::b" gives ["a", "", "b"]; empty entries
  // are kept.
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
    // Refused, since reading the list back would split such an entry in two.
    if (entries[i].find(':') != std::string::npos) return fail("path segment contains separator `:`");
    if (i > 0) out.push_back(':');
    out += entries[i];
  }
  return out;
}

}  // namespace platform
