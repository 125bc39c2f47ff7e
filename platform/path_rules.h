#pragma once
// Path text rules of POSIX systems, and the names the rest of the program uses for this platform's rules.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

bool is_absolute_posix(std::string_view path);

// POSIX PATH: split at ':', keep empty entries; joining fails for an entry holding ':'.
std::vector<std::string> split_path_list_posix(std::string_view value);
Result<std::string> join_path_list_posix(const std::vector<std::string>& entries);

// This platform's rules.
inline bool is_absolute_native(std::string_view p) { return is_absolute_posix(p); }
inline std::vector<std::string> split_path_list(std::string_view v) { return split_path_list_posix(v); }
inline Result<std::string> join_path_list(const std::vector<std::string>& e) { return join_path_list_posix(e); }

}  // namespace platform
