#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// Port 0 here makes bind pick a free port.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

Result<std::uint16_t> pick_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  auto addr = loopback(0);
  socklen_t len = sizeof addr;
  // Binding to port 0 makes the kernel assign a free port, and getsockname reads that port back
  // into addr.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // errno is saved because close may overwrite it.
    int err = errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  ::close(fd);
  // For example, a kernel-chosen 41000 is stored in network byte order and comes back as 41000
  // here.
  return ntohs(addr.sin_port);
}

Result<TcpStream> TcpStream::connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  // Built before connect, so that every failing return closes fd through the destructor.
  TcpStream stream(fd);
  auto addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // An interrupted connect goes on in the background; wait for it to finish.
    if (errno != EINTR) return fail(os_error_text(errno));
    int err = 0;
    socklen_t len = sizeof err;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // A null time-out waits until the socket is writable, which means the connect has finished,
    // successfully or not.
    while (::select(fd + 1, nullptr, &set, nullptr, nullptr) < 0 && errno == EINTR) {
    }
    // SO_ERROR holds the connect's own outcome: 0 on success, else its errno.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(os_error_text(errno));
    if (err != 0) return fail(os_error_text(err));
  }
  return stream;
}

std::expected<TcpStream, ConnectError> TcpStream::connect_loopback(std::uint16_t port,
                                                                    std::chrono::milliseconds limit) {
  // The flag is true only for ECONNREFUSED, so a caller can tell "nothing listens" from other
  // failures.
  auto failed = [](int err) { return std::unexpected(ConnectError{os_error_text(err), err == ECONNREFUSED}); };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failed(errno);
  TcpStream stream(fd);
  auto addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect that is still under way.
    if (errno != EINPROGRESS && errno != EINTR) return failed(errno);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Recomputed on each pass, so retries after EINTR never stretch the total wait: with a 500
      // ms limit and an interruption at 300 ms, the next poll gets 200 ms.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return failed(ETIMEDOUT);
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      // Writable means the connect has ended; whether it worked is decided by SO_ERROR below.
      if (n > 0) break;
      if (n < 0 && errno != EINTR) return failed(errno);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failed(errno);
    if (err != 0) return failed(err);
  }
  // Blocking again: the reads use their own time-out.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return failed(errno);
  return stream;
}

// The moved-from stream gets -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

Status TcpStream::set_read_timeout(std::chrono::milliseconds t) {
  timeval tv{};
  // For example, 1500 ms becomes 1 s and 500000 µs.
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  // Once the time-out passes, a blocked recv fails (EAGAIN or EWOULDBLOCK), and receive_once
  // reports that as an error.
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail(os_error_text(errno));
  return {};
}

Status TcpStream::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that closed early gives an error here, not a SIGPIPE that ends the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // send may write only part of the bytes; the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> TcpStream::receive_once(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    // 0 means the peer closed the connection (or size was 0).
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

}  // namespace platform
