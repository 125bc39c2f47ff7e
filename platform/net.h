#pragma once
// Loopback TCP and network interface counters.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// Bind 127.0.0.1:0, read the chosen port, close the listener.
Result<std::uint16_t> pick_loopback_port();

struct ConnectError {
  std::string text;
  bool refused = false;  // nothing listens there (a refusal, not a time-out or another failure)
};

class TcpStream {
 public:
  // Connect to 127.0.0.1:port without a connect time-out.
  static Result<TcpStream> connect_loopback(std::uint16_t port);
  // The same, giving up after `limit` (a listener whose queue is full drops the handshake, and the system's own
  // retries would take about two minutes).
  static std::expected<TcpStream, ConnectError> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);
  TcpStream(TcpStream&& o) noexcept;
  TcpStream& operator=(TcpStream&& o) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  Status set_read_timeout(std::chrono::milliseconds t);
  Status send_all(std::string_view bytes);
  // One receive; gives the count of bytes read (0: closed by the peer).
  Result<std::size_t> receive_once(char* buffer, std::size_t size);

 private:
  explicit TcpStream(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct InterfaceCounter {
  std::string name;
  std::uint64_t received = 0;  // bytes
};
// Interfaces that are up and have a hardware address, from /proc/net/dev.
Result<std::vector<InterfaceCounter>> read_interface_counters();

}  // namespace platform
