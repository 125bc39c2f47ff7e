#pragma once
// The single-instance guard: a lock file held for the life of the process (the system releases it when the
// process dies) and a Unix socket that only the same user can reach, where a second launch hands over its
// working folder and arguments.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

inline constexpr unsigned kHandoverTag = 1542;
// One handover connection must bring its whole frame (tag, length, payload) within the deadline and its
// payload may hold at most this many bytes; at most this many connections are read at once, and no new
// connection is taken while kMaxQueuedHandovers wait for the UI thread (so at most the two counts added wait):
// one thread and a bounded amount of memory whatever the senders do.
inline constexpr std::size_t kMaxHandoverPayload = 1 << 20;
inline constexpr auto kHandoverDeadline = std::chrono::seconds(2);
inline constexpr std::size_t kMaxHandoverConnections = 32;
inline constexpr std::size_t kMaxQueuedHandovers = 16;
// How long a second launch keeps trying to hand over to the lock's holder: long enough to span a restart of
// the running instance, whose listening socket stays open across it.
inline constexpr auto kHandoverWait = std::chrono::seconds(15);

// The one-byte answer to a handover frame.
enum class HandoverReply : char { Accepted = 'A', TooLarge = 'L', Malformed = 'M' };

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
  enum class Role { First, HandedOver, Refused };

  // Decides whether this process is the first instance: the one that holds the lock. Any other launch hands its
  // payload to the holder and is HandedOver once the holder accepted it, or Refused (refusal() says why) when
  // the holder refused it or did not answer within `wait`. A launch that holds no lock never runs as an instance.
  static Result<InstanceGuard> acquire(const std::string& folder, const std::string& identifier,
                                       const std::string& cwd, const std::vector<std::string>& args,
                                       std::chrono::milliseconds wait = kHandoverWait);

  // The guard a previous image of this process kept open across its exec (its kept_text()); an error
  // when the descriptors are not that lock and a listening socket.
  static Result<InstanceGuard> adopt(const std::string& folder, const std::string& identifier,
                                     const std::string& kept);

  InstanceGuard(InstanceGuard&& o) noexcept;
  InstanceGuard& operator=(InstanceGuard&& o) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  Role role() const { return role_; }
  const std::string& refusal() const { return refusal_; }
  // The listening socket of the first instance (-1 otherwise), non-blocking, for a HandoverReceiver.
  int listen_fd() const { return listen_fd_; }

  // For an exec that restarts the program: the lock and the socket are kept open across it (the caller clears
  // their close-on-exec), so that no launch meanwhile finds the lock free or its connection refused; the next
  // image adopts them by kept_text(). Empty unless First.
  std::vector<int> descriptors() const;
  std::string kept_text() const;

 private:
  InstanceGuard() = default;
  Role role_ = Role::Refused;
  std::string refusal_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

// Serves the first instance's listening socket on one thread of its own, so that no sender, however slow,
// holds up the UI thread or the senders after it: connections are read side by side, each refused once its
// deadline passes or its frame grows past the limit. Each valid frame from this user is decoded, queued and
// acknowledged, and `on_arrival` is called on the receiver's thread; take() gives the queued handovers. The
// socket must outlive the receiver.
class HandoverReceiver {
 public:
  static Result<std::unique_ptr<HandoverReceiver>> start(int listen_fd, std::function<void()> on_arrival);
  HandoverReceiver(const HandoverReceiver&) = delete;
  HandoverReceiver& operator=(const HandoverReceiver&) = delete;
  // Stops the thread and joins it; connections still being read are closed unanswered.
  ~HandoverReceiver();

  // The oldest handover not taken yet.
  std::optional<Handover> take();
  // Stops the thread (as the destructor does) and gives what was accepted and not taken.
  std::vector<Handover> stop();

 private:
  HandoverReceiver(int listen_fd, int wake_fd, std::function<void()> on_arrival);
  void run();
  bool queue_full();
  void accept_handover(Handover h);

  int listen_fd_;
  int wake_fd_;
  std::function<void()> on_arrival_;
  std::mutex mutex_;  // guards queue_
  std::deque<Handover> queue_;
  std::thread thread_;
};

// A restart hands the accepted handovers to the next image through a private file: written with O_EXCL, read
// and removed by the next image.
Status save_handovers(const std::string& path, const std::vector<Handover>& handovers);
std::vector<Handover> load_handovers(const std::string& path);

}  // namespace platform
