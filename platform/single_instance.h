#pragma once
// The single-instance guard: a lock file held for the life of the process (the system releases it when the
// process dies) and a Unix socket that only the same user can reach, where a second launch hands over its
// working folder and arguments.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

inline constexpr unsigned kHandoverTag = 1542;
// One handover connection must bring its whole frame (tag, length, payload) within the deadline and its
// payload may hold at most this many bytes; at most this many connections are read at once.
inline constexpr std::size_t kMaxHandoverPayload = 1 << 20;
inline constexpr auto kHandoverDeadline = std::chrono::seconds(2);
inline constexpr std::size_t kMaxHandoverConnections = 32;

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
  // The listening socket of the first instance (-1 otherwise), non-blocking, for a HandoverReceiver.
  int listen_fd() const { return listen_fd_; }

 private:
  InstanceGuard() = default;
  Role role_ = Role::Ordinary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

// Serves the first instance's listening socket on a thread of its own, so that no sender, however slow,
// holds up the UI thread or the senders after it: connections are read side by side, each refused once its
// deadline passes or its frame grows past the limit. Each valid frame from this user is decoded and handed
// to the callback, on the receiver's thread. The socket must outlive the receiver.
class HandoverReceiver {
 public:
  using Callback = std::function<void(Handover)>;
  static Result<std::unique_ptr<HandoverReceiver>> start(int listen_fd, Callback on_handover);
  HandoverReceiver(const HandoverReceiver&) = delete;
  HandoverReceiver& operator=(const HandoverReceiver&) = delete;
  // Stops the thread and joins it; connections still being read are closed.
  ~HandoverReceiver();

 private:
  HandoverReceiver(int listen_fd, int wake_fd, Callback on_handover);
  void run();

  int listen_fd_;
  int wake_fd_;
  Callback on_handover_;
  std::thread thread_;
};

}  // namespace platform
