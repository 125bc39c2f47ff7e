/*
 * Finds the program's folders on Linux by the XDG base directory rules: the home folder from HOME
 * or else the password database, the config and data bases from their XDG variables or else fixed
 * places under home, each app folder being a base joined with the identifier, and the resource
 * folder being the one that holds the running executable.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/environment.h"
#include "platform/posix/xdg.h"

namespace platform {

namespace xdg {

Result<std::filesystem::path> home_dir(const Getenv& getenv, const PasswdHome& passwd_home) {
  if (auto home = getenv("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (auto home = passwd_home(); home && !home->empty()) return std::filesystem::path(*home);
  return fail("Couldn't find the home folder");
}

// Example: with XDG_CONFIG_HOME unset or relative and HOME=/home/u, the fallback .config gives
// /home/u/.config.
Result<std::filesystem::path> base_dir(const Getenv& getenv, const PasswdHome& passwd_home,
                                       const std::string& variable, const std::filesystem::path& fallback) {
  // A relative value is invalid and ignored.
  if (auto v = getenv(variable); v && !v->empty() && v->front() == '/') return std::filesystem::path(*v);
  auto home = home_dir(getenv, passwd_home);
  if (!home) return home;
  return *home / fallback;
}

}  // namespace xdg

namespace {

std::optional<std::string> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // The limit may be reported as unknown (-1); 16384 bytes is then the starting size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw;
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  // No entry for the user, or a lookup that fails for another reason, gives no home.
  if (!found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> SystemFolders::resource_dir() const {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec.value()));
  return exe.parent_path();
}

Result<std::filesystem::path> SystemFolders::app_config_dir() const {
  auto base = xdg::base_dir(env_var, passwd_home, "XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / identifier_;
}

Result<std::filesystem::path> SystemFolders::app_local_data_dir() const {
  auto base = xdg::base_dir(env_var, passwd_home, "XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / identifier_;
}

Result<std::filesystem::path> SystemFolders::home_dir() const { return xdg::home_dir(env_var, passwd_home); }

}  // namespace platform
