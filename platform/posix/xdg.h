#pragma once
// The XDG base-folder rules as pure functions over an environment lookup, so they can be tested without
// changing the process environment.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::xdg {

using Getenv = std::function<std::optional<std::string>(const std::string&)>;
// The password database's home folder of the current user, or none.
using PasswdHome = std::function<std::optional<std::string>()>;

// $HOME when it is set and not empty, else the password database.
Result<std::filesystem::path> home_dir(const Getenv& getenv, const PasswdHome& passwd_home);

// The base folder named by `variable` (XDG_CONFIG_HOME, XDG_DATA_HOME) when it holds an absolute path,
// else the home folder joined with `fallback` (".config", ".local/share").
Result<std::filesystem::path> base_dir(const Getenv& getenv, const PasswdHome& passwd_home,
                                       const std::string& variable, const std::filesystem::path& fallback);

}  // namespace platform::xdg
