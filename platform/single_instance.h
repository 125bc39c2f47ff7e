#pragma once
// The single-instance guard: a lock file held for the life of the process (the system releases it when the
// process dies) and a Unix socket that only the same user can reach, where a second launch hands over its
// working folder and arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

inline constexpr unsigned kHandoverTag = 1542;

struct Handover {
  std::string cwd;
  std::vector<std::string> args;  // program path first
};

// Working folder, "|", the arguments joined by "|", one NUL.
std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args);
// The text before the first "|" is the working folder; the rest, split at every "|", the arguments.
Handover decode_handover(std::string_view payload);

// Where the lock file and socket live: $XDG_RUNTIME_DIR, else a private 0700 folder under the temp folder.
Result<std::string> instance_folder();

class InstanceGuard {
 public:
  enum class Role { First, HandedOver, Ordinary };

  // Decides whether this process is the first instance. A second launch hands its payload over
  // (Role::HandedOver); when no receiver answers it goes on as an ordinary instance.
  static Result<InstanceGuard> acquire(const std::string& folder, const std::string& identifier,
                                       const std::string& cwd, const std::vector<std::string>& args);

  InstanceGuard(InstanceGuard&& o) noexcept;
  InstanceGuard& operator=(InstanceGuard&& o) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  Role role() const { return role_; }
  // The listening socket of the first instance (-1 otherwise), for the event loop to watch.
  int listen_fd() const { return listen_fd_; }
  // Accepts one waiting connection and reads its handover; none when it is not a valid one from this user.
  std::optional<Handover> accept_handover();

 private:
  InstanceGuard() = default;
  Role role_ = Role::Ordinary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

}  // namespace platform
