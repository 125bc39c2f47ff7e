#pragma once
// A scripted HTTP peer on 127.0.0.1 for the exchange tests: each accepted connection follows the next step
// of the script (the last step repeats) and everything the client sent on it is recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

enum class Peer {
  Reply,    // read the head, send the reply
  Partial,  // read the head, send the reply's first 10 bytes, pause, send the rest
  Silent,   // read the head, send nothing until the client gives up
  Close,    // close at once
};

struct Step {
  Peer peer = Peer::Reply;
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<Step> script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::uint16_t port() const { return port_; }
  // What the client sent, one entry per connection, in accepting order; waits (up to 5 s) until every
  // accepted connection has been closed by the client, so its bytes are all there.
  std::vector<std::string> received() {
    std::unique_lock l(m_);
    done_cv_.wait_for(l, std::chrono::seconds(5), [&] { return done_ == received_.size(); });
    return received_;
  }

 private:
  void run() {
    for (std::size_t n = 0; !stop_;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      serve(c, script_[std::min(n++, script_.size() - 1)]);
      ::close(c);
    }
  }

  void serve(int c, const Step& step) {
    std::string got;
    {
      std::lock_guard l(m_);
      received_.emplace_back();
    }
    if (step.peer == Peer::Close) return finish(got);
    char buf[4096];
    auto read_some = [&] {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      return n > 0;
    };
    while (got.find("\r\n\r\n") == std::string::npos && read_some()) {
    }
    if (step.peer == Peer::Reply) ::send(c, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
    if (step.peer == Peer::Partial) {
      ::send(c, step.reply.data(), 10, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::send(c, step.reply.data() + 10, step.reply.size() - 10, MSG_NOSIGNAL);
    }
    // Until the client closes: anything it sends after the head is recorded too.
    while (read_some()) {
    }
    finish(got);
  }

  void finish(const std::string& got) {
    std::lock_guard l(m_);
    received_.back() = got;
    ++done_;
    done_cv_.notify_all();
  }

  std::vector<Step> script_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> received_;
  std::size_t done_ = 0;
  std::condition_variable done_cv_;
  std::thread thread_;
};

}  // namespace testing_support
