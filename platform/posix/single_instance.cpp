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
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace platform {

namespace {

// A first instance takes the lock and starts listening a moment later; a second launch that finds the
// lock taken waits this long for the receiver before it goes on as an ordinary instance.
constexpr auto kReceiverWait = std::chrono::milliseconds(1500);

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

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

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

enum class Frame { Incomplete, Complete, Refused };

// How far a frame has come: its tag and length are checked as soon as they are there.
Frame frame_state(const std::string& frame) {
  if (frame.size() >= 4 && get_u32(frame, 0) != kHandoverTag) return Frame::Refused;
  if (frame.size() < 8) return Frame::Incomplete;
  const std::size_t length = get_u32(frame, 4);
  if (length > kMaxHandoverPayload) return Frame::Refused;
  return frame.size() >= 8 + length ? Frame::Complete : Frame::Incomplete;
}

// A connection being read, with the time its whole frame must have arrived by.
struct Connection {
  int fd;
  std::string frame;
  std::chrono::steady_clock::time_point deadline;
};

// Reads what the connection has sent so far; true while more is to come.
bool read_some(Connection& c, const HandoverReceiver::Callback& on_handover) {
  char buf[4096];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;  // ended before its frame was whole
    c.frame.append(buf, static_cast<std::size_t>(n));
    switch (frame_state(c.frame)) {
      case Frame::Incomplete: continue;
      case Frame::Refused: return false;
      case Frame::Complete:
        on_handover(decode_handover(std::string_view(c.frame).substr(8, get_u32(c.frame, 4))));
        return false;
    }
  }
}

// Tries to hand the payload to a listening first instance; false when none answers.
bool hand_over(const std::string& socket_path, const std::string& payload) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return false;
  auto deadline = std::chrono::steady_clock::now() + kReceiverWait;
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = same_user(fd);
      if (ok) {
        std::string frame;
        put_u32(frame, kHandoverTag);
        put_u32(frame, static_cast<std::uint32_t>(payload.size()));
        frame += payload;
        ok = write_all(fd, frame.data(), frame.size());
      }
      close(fd);
      return ok;
    }
    close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string encode_handover(const std::string& cwd, const std::vector<std::string>& args) {
  std::string text = to_valid_utf8(cwd) == cwd ? cwd : std::string();
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += '|';
    text += to_valid_utf8(args[i]);
  }
  text += '\0';
  return text;
}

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

Result<std::string> instance_folder() {
  if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
    return *runtime;
  // No runtime folder: a private one of our own, refused when someone else owns it or can read it.
  auto folder = std::filesystem::temp_directory_path() / ("mix-riveter-" + std::to_string(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  struct stat st{};
  if (lstat(folder.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return fail(folder.string() + " is not a private folder");
  return folder.string();
}

Result<InstanceGuard> InstanceGuard::acquire(const std::string& folder, const std::string& identifier,
                                             const std::string& cwd, const std::vector<std::string>& args) {
  InstanceGuard g;
  std::string lock_path = folder + "/" + identifier + "-sim.lock";
  g.socket_path_ = folder + "/" + identifier + "-sic.sock";
  g.lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (g.lock_fd_ < 0) return fail(os_error_text(errno));

  if (flock(g.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(os_error_text(errno));
    close(std::exchange(g.lock_fd_, -1));
    g.role_ = hand_over(g.socket_path_, encode_handover(cwd, args)) ? Role::HandedOver : Role::Ordinary;
    return g;
  }

  // First instance: a socket left by a crashed instance is replaced.
  sockaddr_un addr;
  if (!fill_address(g.socket_path_, addr)) return fail("the instance socket path is too long");
  unlink(g.socket_path_.c_str());
  g.listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (g.listen_fd_ < 0) return fail(os_error_text(errno));
  mode_t old = umask(0177);  // the socket is created with mode 0600
  int rc = bind(g.listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(g.listen_fd_, 16) != 0) return fail(os_error_text(errno));
  g.role_ = Role::First;
  return g;
}

Result<std::unique_ptr<HandoverReceiver>> HandoverReceiver::start(int listen_fd, Callback on_handover) {
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(os_error_text(errno));
  std::unique_ptr<HandoverReceiver> r(new HandoverReceiver(listen_fd, wake, std::move(on_handover)));
  auto thread = start_thread([self = r.get()] { self->run(); }, 0);
  if (!thread) return fail(thread.error());
  r->thread_ = std::move(*thread);
  return r;
}

HandoverReceiver::HandoverReceiver(int listen_fd, int wake_fd, Callback on_handover)
    : listen_fd_(listen_fd), wake_fd_(wake_fd), on_handover_(std::move(on_handover)) {}

HandoverReceiver::~HandoverReceiver() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  close(wake_fd_);
}

void HandoverReceiver::run() {
  using Clock = std::chrono::steady_clock;
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  for (;;) {
    // Connections past their deadline are dropped; the nearest deadline left bounds the wait.
    const auto now = Clock::now();
    int timeout = -1;
    std::erase_if(connections, [&](const Connection& c) {
      if (c.deadline > now) return false;
      close(c.fd);
      return true;
    });
    for (const auto& c : connections) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    // While the table is full, new senders wait in the listen queue until a connection ends or expires.
    fds.push_back({connections.size() < kMaxHandoverConnections ? listen_fd_ : -1, POLLIN, 0});
    for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    // Connections first, while the table and the descriptors still match.
    for (std::size_t i = connections.size(); i-- > 0;) {
      if (!fds[i + 2].revents) continue;
      if (!read_some(connections[i], on_handover_)) {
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
      if (!same_user(fd)) {
        close(fd);
        continue;
      }
      connections.push_back({fd, {}, Clock::now() + kHandoverDeadline});
    }
  }
  for (const auto& c : connections) close(c.fd);
}

InstanceGuard::InstanceGuard(InstanceGuard&& o) noexcept
    : role_(o.role_),
      lock_fd_(std::exchange(o.lock_fd_, -1)),
      listen_fd_(std::exchange(o.listen_fd_, -1)),
      socket_path_(std::move(o.socket_path_)) {}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& o) noexcept {
  if (this != &o) {
    InstanceGuard gone(std::move(*this));
    role_ = o.role_;
    lock_fd_ = std::exchange(o.lock_fd_, -1);
    listen_fd_ = std::exchange(o.listen_fd_, -1);
    socket_path_ = std::move(o.socket_path_);
  }
  return *this;
}

InstanceGuard::~InstanceGuard() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock
}

}  // namespace platform
