#pragma once
// Errors are values: a result holds either the value or a text meant for the user.
#include <expected>
#include <string>

namespace platform {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The operating system's description of an errno value.
std::string os_error_text(int errnum);

}  // namespace platform
