#pragma once
// Text rules that a platform defines, for both rule sets; the build uses the rule of the platform it runs on.
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

bool is_absolute_windows(std::string_view path);
bool is_absolute_posix(std::string_view path);

// Windows PATH: split at ';' outside double quotes, drop the quotes, keep empty entries.
std::vector<std::string> split_path_list_windows(std::string_view value);
// Join with ';', wrapping an entry holding ';' in double quotes; fails for an entry holding '"'.
Result<std::string> join_path_list_windows(const std::vector<std::string>& entries);
// POSIX PATH: split at ':', keep empty entries; joining fails for an entry holding ':'.
std::vector<std::string> split_path_list_posix(std::string_view value);
Result<std::string> join_path_list_posix(const std::vector<std::string>& entries);

// This platform's rules.
inline bool is_absolute_native(std::string_view p) { return is_absolute_posix(p); }
inline std::vector<std::string> split_path_list(std::string_view v) { return split_path_list_posix(v); }
inline Result<std::string> join_path_list(const std::vector<std::string>& e) { return join_path_list_posix(e); }

}  // namespace platform
