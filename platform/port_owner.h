#pragma once
// Which process a loopback listening socket belongs to.
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace platform {

// Whether the sockets listening on `port` at 127.0.0.1 (or at every address, which takes 127.0.0.1 too) are
// all the process's own, and there is at least one: their inodes from the kernel's TCP tables, matched against
// the sockets among the process's open descriptors. Anything unreadable counts as not its own.
bool loopback_listener_belongs_to(pid_t pid, std::uint16_t port);

// The inodes of the sockets in one kernel TCP table (/proc/net/tcp or tcp6 text) that listen on `port` at an
// address taking connections to 127.0.0.1.
std::vector<std::uint64_t> loopback_listener_inodes(std::string_view table, std::uint16_t port);

// Who holds a port, as seen by a process that should be listening on it at 127.0.0.1.
enum class PortHolder {
  nobody,             // nothing listens on the port at an address that takes 127.0.0.1, nor the process elsewhere
  process,            // every listener taking 127.0.0.1 is the process's own
  other,              // a listener taking 127.0.0.1 belongs to another program
  process_elsewhere,  // the process listens on the port, but only where 127.0.0.1 does not reach (::1, ...)
};
PortHolder loopback_port_holder(pid_t pid, std::uint16_t port);
// The same from the tables' text (/proc/net/tcp and tcp6 run together) and the process's socket inodes.
PortHolder port_holder_in(std::string_view tables, std::uint16_t port, const std::set<std::uint64_t>& own);

}  // namespace platform
