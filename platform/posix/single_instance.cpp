#include "platform/single_instance.h"

#include <fcntl.h>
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

#include "platform/fs.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr std::size_t kMaxPayload = 1 << 20;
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

std::optional<Handover> InstanceGuard::accept_handover() {
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Handover> result;
  if (same_user(fd)) {
    timeval timeout{2, 0};  // a sender that stalls cannot hold the UI thread for long
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string frame;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      frame.append(buf, static_cast<std::size_t>(n));
      if (frame.size() > kMaxPayload + 8) break;
    }
    if (frame.size() >= 8 && get_u32(frame, 0) == kHandoverTag && get_u32(frame, 4) == frame.size() - 8)
      result = decode_handover(std::string_view(frame).substr(8));
  }
  close(fd);
  return result;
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
