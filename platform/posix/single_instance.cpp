/*
 * Keeps one running instance per identifier. A launch takes an exclusive flock on a lock file and
 * listens on a Unix socket beside it. While another process holds that lock, the launch instead
 * sends its working folder and arguments over the socket as a tagged, length-prefixed frame and
 * waits for a one-byte answer. The holder's HandoverReceiver polls on its own thread, reads frames
 * only from same-user peers, and queues each decoded handover under a mutex before acknowledging
 * it; the UI side takes from that queue, and stop() returns what is left. The lock and listening
 * descriptors can be named as "lock,listen" text and adopted after an exec, and pending handovers
 * can be saved to a file and loaded back once.
 */
#include "platform/environment.h"
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/utf8.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The whole address is zeroed first, so sun_path stays NUL-terminated. A path that leaves no room
// for that terminator is refused.
bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

// SO_PEERCRED reports the credentials of the process at the other end. A failed query counts as
// another user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Loops over partial sends and retries EINTR. MSG_NOSIGNAL turns a closed peer into an error
// return instead of a SIGPIPE that would end the process.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Little-endian: 0x01020304 appends the bytes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reverses put_u32. The caller must make sure that at + 4 does not exceed in.size().
std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// Layout is 4 tag bytes, 4 length bytes, then the payload; a 10-byte payload gives an 18-byte
// frame.
std::string make_frame(const std::string& payload) {
  std::string frame;
  put_u32(frame, kHandoverTag);
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  return frame + payload;
}

enum class Frame { Incomplete, Complete, WrongTag, TooLarge };

// How far a frame has come: its tag and length are checked as soon as they are there.
Frame frame_state(const std::string& frame) {
  // A 10-byte payload is Incomplete until 18 bytes have arrived. A declared length over the limit
  // is reported at once, before any of that payload is buffered.
  if (frame.size() >= 4 && get_u32(frame, 0) != kHandoverTag) return Frame::WrongTag;
  if (frame.size() < 8) return Frame::Incomplete;
  const std::size_t length = get_u32(frame, 4);
  if (length > kMaxHandoverPayload) return Frame::TooLarge;
  return frame.size() >= 8 + length ? Frame::Complete : Frame::Incomplete;
}

// A connection being read, with the time its whole frame must have arrived by.
struct Connection {
  int fd;
  std::string frame;
  Clock::time_point deadline;
};

// MSG_DONTWAIT keeps a sender that does not read from stalling the receiver thread. A failed send
// is ignored because the connection is closed right after.
void reply(int fd, HandoverReply answer) {
  const char byte = static_cast<char>(answer);
  (void)!send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Called only for bytes other than Accepted. Any value outside the enum reaches the final text.
std::string_view refusal_text(char answer) {
  switch (static_cast<HandoverReply>(answer)) {
    case HandoverReply::TooLarge:
      return "the running instance refused the command line as too large";
    case HandoverReply::Malformed:
      return "the running instance refused the handover as malformed";
    case HandoverReply::Accepted:
      break;
  }
  return "the running instance gave an answer this program does not know";
}

enum class Attempt { Accepted, Refused, NoAnswer };

// One try to hand the frame to the listening instance. NoAnswer when nobody listens, or the connection ended
// unanswered (the instance is restarting or ending): worth another try while the lock is held.
Attempt try_hand_over(const std::string& socket_path, const std::string& frame, Clock::time_point deadline,
                      std::string& why) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) {
    why = "the instance socket path is too long";
    return Attempt::Refused;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = os_error_text(errno);
    return Attempt::Refused;
  }
  // Every blocking step (a full listen queue, a slow receiver) ends by the overall deadline.
  auto left = std::max<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(100));
  // left is at least 100 ms because a zero timeval would mean no timeout at all. For example, 2.5
  // s left becomes {2 s, 500000 µs}.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
  timeval tv{static_cast<time_t>(secs.count()),
             static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(left - secs).count())};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Stays NoAnswer when connect fails (no listener, no socket file), or when the peer closes or
  // times out without sending a byte.
  Attempt result = Attempt::NoAnswer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The listener's owner is checked before anything is sent, so the command line never goes to
    // another user's socket.
    if (!same_user(fd)) {
      why = "the instance socket belongs to another user";
      result = Attempt::Refused;
    } else {
      // A refusal may come before the whole frame is written: the answer is read either way.
      (void)write_all(fd, frame.data(), frame.size());
      char answer = 0;
      ssize_t n;
      do {
        n = recv(fd, &answer, 1, 0);
      } while (n < 0 && errno == EINTR);
      // n == 0 (closed) and n < 0 (timeout) both leave NoAnswer, so acquire tries again.
      if (n == 1 && answer == static_cast<char>(HandoverReply::Accepted)) {
        result = Attempt::Accepted;
      } else if (n == 1) {
        why = refusal_text(answer);
        result = Attempt::Refused;
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace

// A cwd that is not valid UTF-8 is sent as empty; invalid bytes in arguments are replaced. Fields
// are separated by '|' and end in a NUL, so cwd "/a" with args {"x","y"} becomes "/a|x|y\0".
std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = utf8::is_valid(cwd) ? cwd : std::string();
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += '|';
    text += utf8::replace_invalid(args[i]);
  }
  text += '\0';
  return text;
}

// Strips one trailing NUL. The text before the first '|' is the cwd, and the rest is split at
// every '|'. With no '|' at all, only cwd is set.
Handover decode_handover(std::string_view payload) {
  if (!payload.empty() && payload.back() == '\0') payload.remove_suffix(1);
  Handover h;
  auto bar = payload.find('|');
  h.cwd = std::string(payload.substr(0, bar));
  if (bar == std::string_view::npos) return h;
  auto rest = payload.substr(bar + 1);
  for (;;) {
    auto next = rest.find('|');
    h.args.emplace_back(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return h;
}

// An absolute XDG_RUNTIME_DIR is used as it stands. Otherwise a per-uid folder under the temp
// directory is created with mode 0700; an existing one is accepted only after the checks below.
Result<std::string> instance_folder() {
  if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
    return *runtime;
  // No runtime folder: a private one of our own, refused when someone else owns it or can read it.
  auto folder = std::filesystem::temp_directory_path() / ("mix-riveter-" + std::to_string(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat st{};
  // lstat is used so that a symlink planted at the name is seen as a symlink, not followed, and
  // fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return fail(folder.string() + " is not a private folder");
  return folder.string();
}

namespace {

Status listen_on(const std::string& socket_path, int& listen_fd) {
  // A socket left by a crashed instance is replaced.
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return fail("the instance socket path is too long");
  // Only reached once this process holds the lock, so the file cannot belong to a live holder.
  // bind would fail with EADDRINUSE on a leftover file.
  unlink(socket_path.c_str());
  listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) return fail(os_error_text(errno));
  mode_t old = umask(0177);  // the socket is created with mode 0600
  int rc = bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // umask is process-wide, so it is restored right after bind.
  umask(old);
  // Room for the launches that arrive while a restart replaces the program.
  if (rc != 0 || listen(listen_fd, SOMAXCONN) != 0) return fail(os_error_text(errno));
  return {};
}

// adopt relies on this giving the same path that acquire opened.
std::string lock_path_of(const std::string& folder, const std::string& identifier) {
  return folder + "/" + identifier + "-sim.lock";
}

std::string socket_path_of(const std::string& folder, const std::string& identifier) {
  return folder + "/" + identifier + "-sic.sock";
}

}  // namespace

// A refusal is returned as a guard carrying refusal_, not as a failure. Only OS errors and listen
// problems fail.
Result<InstanceGuard> InstanceGuard::acquire(const std::string& folder, const std::string& identifier,
                                             const std::string& cwd, const std::vector<std::string>& args,
                                             std::chrono::milliseconds wait) {
  InstanceGuard g;
  const std::string lock_path = lock_path_of(folder, identifier);
  g.socket_path_ = socket_path_of(folder, identifier);
  // O_NOFOLLOW refuses a symlink at the lock path. The file is created with mode 0600.
  g.lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (g.lock_fd_ < 0) return fail(os_error_text(errno));

  const std::string payload = encode_handover(cwd, args);
  const std::string frame = make_frame(payload);
  const auto deadline = Clock::now() + wait;
  // Whoever holds the lock is the instance, even while it has no receiver yet (it is starting, or restarting):
  // this launch hands over to it, or fails; it takes the lock itself only once the holder has ended.
  while (flock(g.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means someone else holds the lock, and EINTR is retried. Any other error ends
    // the acquire.
    if (errno != EWOULDBLOCK && errno != EINTR) return fail(os_error_text(errno));
    // Checked only when there is a holder to hand to; a launch that becomes first never sends its
    // payload.
    if (payload.size() > kMaxHandoverPayload) {
      g.refusal_ = "the command line is too long to hand to the running instance (" +
                   std::to_string(payload.size()) + " bytes, at most " + std::to_string(kMaxHandoverPayload) + ")";
      return g;
    }
    std::string why;
    switch (try_hand_over(g.socket_path_, frame, deadline, why)) {
      case Attempt::Accepted:
        g.role_ = Role::HandedOver;
        return g;
      case Attempt::Refused:
        g.refusal_ = why;
        return g;
      case Attempt::NoAnswer:
        break;
    }
    // Retries every 50 ms until the deadline. The message rounds down to whole seconds, so a 1500
    // ms wait reads "1 s".
    if (Clock::now() >= deadline) {
      g.refusal_ = "the running instance did not take the command line within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
      return g;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // The socket is created only with the lock held; failing to listen fails the acquire.
  if (auto listening = listen_on(g.socket_path_, g.listen_fd_); !listening) return fail(listening.error());
  g.role_ = Role::First;
  return g;
}

// Parses the "lock,listen" text written by kept_text. Numbers below 3 (the standard streams) are
// refused, as are numbers that do not fit an int.
Result<InstanceGuard> InstanceGuard::adopt(const std::string& folder, const std::string& identifier,
                                           const std::string& kept) {
  const auto comma = kept.find(',');
  const auto lock_number = read_unsigned(std::string_view(kept).substr(0, comma));
  const auto listen_number =
      comma == std::string::npos ? std::nullopt : read_unsigned(std::string_view(kept).substr(comma + 1));
  if (!lock_number || !listen_number || *lock_number < 3 || *listen_number < 3 || *lock_number > INT_MAX ||
      *listen_number > INT_MAX)
    return fail("not a kept guard: " + kept);
  const int lock_fd = static_cast<int>(*lock_number), listen_fd = static_cast<int>(*listen_number);
  struct stat held{}, named{};
  const std::string lock_path = lock_path_of(folder, identifier);
  // Comparing device and inode proves the descriptor is the file now at the lock path, not some
  // other open file.
  if (fstat(lock_fd, &held) != 0 || stat(lock_path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return fail("the kept descriptor is not the instance lock");
  // The lock belongs to the open file, which the exec kept: taking it again succeeds only if it is still ours.
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) return fail("the kept instance lock is not held");
  int listening = 0;
  socklen_t len = sizeof listening;
  // SO_ACCEPTCONN is nonzero only on a socket that has called listen.
  if (getsockopt(listen_fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
    return fail("the kept descriptor is not a listening socket");
  InstanceGuard g;
  g.lock_fd_ = lock_fd;
  g.listen_fd_ = listen_fd;
  g.socket_path_ = socket_path_of(folder, identifier);
  // Descriptors that survived exec had close-on-exec cleared, so it is set again here. O_NONBLOCK
  // is restored to match what listen_on creates.
  fcntl(lock_fd, F_SETFD, FD_CLOEXEC);
  fcntl(listen_fd, F_SETFD, FD_CLOEXEC);
  fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  g.role_ = Role::First;
  return g;
}

// Only a First guard owns descriptors worth keeping; these are the ones kept_text names.
std::vector<int> InstanceGuard::descriptors() const {
  if (role_ != Role::First) return {};
  return {lock_fd_, listen_fd_};
}

// For example, lock 5 and listen 6 give "5,6", which adopt parses back.
std::string InstanceGuard::kept_text() const {
  return std::to_string(lock_fd_) + "," + std::to_string(listen_fd_);
}

Result<std::unique_ptr<HandoverReceiver>> HandoverReceiver::start(int listen_fd, std::function<void()> on_arrival) {
  // The eventfd is what stop() writes to, to wake the poll in run().
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(os_error_text(errno));
  std::unique_ptr<HandoverReceiver> r(new HandoverReceiver(listen_fd, wake, std::move(on_arrival)));
  // The receiver's one thread, joined by stop() or the destructor.
  auto thread = start_thread([self = r.get()] { self->run(); }, 0);
  if (!thread) return fail(thread.error());
  r->thread_ = std::move(*thread);
  return r;
}

HandoverReceiver::HandoverReceiver(int listen_fd, int wake_fd, std::function<void()> on_arrival)
    : listen_fd_(listen_fd), wake_fd_(wake_fd), on_arrival_(std::move(on_arrival)) {}

// listen_fd_ is not closed here; InstanceGuard's destructor closes it and unlinks the socket.
HandoverReceiver::~HandoverReceiver() {
  (void)stop();
  close(wake_fd_);
}

// The wake makes run() break out and close its connections. Frames still being read are dropped
// unacknowledged, so their senders see NoAnswer. A second call returns an empty vector.
std::vector<Handover> HandoverReceiver::stop() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  std::lock_guard l(mutex_);
  std::vector<Handover> rest(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return rest;
}

// FIFO order; safe to call from another thread while run() is queuing.
std::optional<Handover> HandoverReceiver::take() {
  std::lock_guard l(mutex_);
  if (queue_.empty()) return std::nullopt;
  Handover h = std::move(queue_.front());
  queue_.pop_front();
  return h;
}

bool HandoverReceiver::queue_full() {
  std::lock_guard l(mutex_);
  return queue_.size() >= kMaxQueuedHandovers;
}

// The mutex is released before the callback, so on_arrival may call take() without deadlocking on
// the non-recursive mutex.
void HandoverReceiver::accept_handover(Handover h) {
  {
    std::lock_guard l(mutex_);
    queue_.push_back(std::move(h));
  }
  if (on_arrival_) on_arrival_();
}

void HandoverReceiver::run() {
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  // Reads what a connection has sent so far; true while more is to come. A whole frame is queued before it is
  // acknowledged, so that an acknowledged launch is never lost; a refused one is told why.
  auto read_some = [&](Connection& c) {
    char buf[4096];
    for (;;) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN means nothing more for now, so the connection stays open. Any other error ends it.
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (n == 0) return false;  // ended before its frame was whole
      c.frame.append(buf, static_cast<std::size_t>(n));
      switch (frame_state(c.frame)) {
        case Frame::Incomplete:
          continue;
        case Frame::WrongTag:
          reply(c.fd, HandoverReply::Malformed);
          return false;
        case Frame::TooLarge:
          reply(c.fd, HandoverReply::TooLarge);
          return false;
        case Frame::Complete:
          // substr takes exactly the declared length, so bytes sent after the frame are ignored.
          accept_handover(decode_handover(std::string_view(c.frame).substr(8, get_u32(c.frame, 4))));
          reply(c.fd, HandoverReply::Accepted);
          return false;
      }
    }
  };
  for (;;) {
    // Connections past their deadline are dropped; the nearest deadline left bounds the wait.
    const auto now = Clock::now();
    // -1 makes poll wait indefinitely, which only happens with no open connections and room in the
    // queue.
    int timeout = -1;
    std::erase_if(connections, [&](const Connection& c) {
      if (c.deadline > now) return false;
      close(c.fd);
      return true;
    });
    for (const auto& c : connections) {
      // Rounding up makes a deadline 0.3 ms away wait 1 ms instead of 0, which would spin.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    // While the table or the queue is full, new senders wait in the listen queue; the queue is looked at again
    // shortly, as the UI thread takes from it.
    const bool full = queue_full();
    const bool room = connections.size() < kMaxHandoverConnections && !full;
    // With a full queue, the loop wakes at least every 20 ms to see whether the UI thread has made
    // room.
    if (full && (timeout < 0 || timeout > 20)) timeout = 20;
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    // poll ignores a negative fd, so pending connections wait in the backlog while there is no
    // room.
    fds.push_back({room ? listen_fd_ : -1, POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    // Connections first, while the table and the descriptors still match.
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      if (!read_some(connections[i])) {
        close(connections[i].fd);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    while (fds[1].revents && connections.size() < kMaxHandoverConnections) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        // Out of descriptors: the listen queue stays readable, so pause rather than spin.
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
      }
      // Connections from other users are closed without any reply.
      if (!same_user(fd)) {
        close(fd);
        continue;
      }
      // Each connection gets kHandoverDeadline from its accept to deliver a whole frame.
      connections.push_back({fd, {}, Clock::now() + kHandoverDeadline});
    }
  }
  for (const auto& c : connections) close(c.fd);
}

// Records are a 4-byte length followed by the payload, with no tag. O_EXCL with O_NOFOLLOW fails
// on any existing file or symlink instead of overwriting it, and a failed write removes the
// partial file.
Status save_handovers(const std::string& path, const std::vector<Handover>& handovers) {
  std::string bytes;
  for (const auto& h : handovers) {
    std::string payload = encode_handover(h.cwd, h.args);
    put_u32(bytes, static_cast<std::uint32_t>(payload.size()));
    bytes += payload;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  Status written = write_all(fd, bytes);
  close(fd);
  if (!written) unlink(path.c_str());
  return written;
}

std::vector<Handover> load_handovers(const std::string& path) {
  std::vector<Handover> handovers;
  // O_NONBLOCK keeps the open from blocking on a FIFO, which the S_ISREG test then rejects.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return handovers;
  // Unlinked right after opening, so the saved handovers are loaded at most once.
  unlink(path.c_str());
  // The largest file save_handovers can be expected to write: every queued handover and every open
  // connection, each with its 4-byte length.
  constexpr std::size_t kMaxFile = (kMaxQueuedHandovers + kMaxHandoverConnections) * (kMaxHandoverPayload + 4);
  struct stat st{};
  std::string bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
      static_cast<std::size_t>(st.st_size) <= kMaxFile) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    bytes.resize(at);
  }
  close(fd);
  std::string_view rest(bytes);
  while (rest.size() >= 4) {
    const std::size_t length = get_u32(rest, 0);
    // Comparing against rest.size() - 4 avoids computing 4 + length. A record with a bad length or
    // a truncated tail ends parsing, and the records before it are kept.
    if (length > kMaxHandoverPayload || rest.size() - 4 < length) break;
    handovers.push_back(decode_handover(rest.substr(4, length)));
    rest.remove_prefix(4 + length);
  }
  return handovers;
}

// The source's descriptors become -1, so its destructor closes nothing.
InstanceGuard::InstanceGuard(InstanceGuard&& o) noexcept
    : role_(o.role_),
      refusal_(std::move(o.refusal_)),
      lock_fd_(std::exchange(o.lock_fd_, -1)),
      listen_fd_(std::exchange(o.listen_fd_, -1)),
      socket_path_(std::move(o.socket_path_)) {}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& o) noexcept {
  if (this != &o) {
    // The old descriptors move into gone and are closed, releasing the old lock, when the block
    // ends.
    InstanceGuard gone(std::move(*this));
    role_ = o.role_;
    refusal_ = std::move(o.refusal_);
    lock_fd_ = std::exchange(o.lock_fd_, -1);
    listen_fd_ = std::exchange(o.listen_fd_, -1);
    socket_path_ = std::move(o.socket_path_);
  }
  return *this;
}

InstanceGuard::~InstanceGuard() {
  // Only a guard that listens has a socket file to remove; a handed-over guard leaves the path
  // alone.
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

}  // namespace platform
