#pragma once
// Which process a loopback listening socket belongs to.
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string_view>

namespace platform {

// Who holds a port, as seen by a process that should be listening on it at 127.0.0.1: the listening sockets
// from the kernel's TCP tables (/proc/net/tcp and tcp6), matched by inode against the sockets among the
// process's open descriptors. Anything unreadable counts as not the process's own.
enum class PortHolder {
  nobody,             // nothing listens on the port at an address that takes 127.0.0.1, nor the process elsewhere
  process,            // every listener taking 127.0.0.1 (at 127.0.0.1, 0.0.0.0, [::], ...) is the process's own
  other,              // a listener taking 127.0.0.1 belongs to another program
  process_elsewhere,  // the process listens on the port, but only where 127.0.0.1 does not reach (::1, ...)
};
PortHolder loopback_port_holder(pid_t pid, std::uint16_t port);
// The same from the tables' text (/proc/net/tcp and tcp6 run together) and the process's socket inodes.
PortHolder port_holder_in(std::string_view tables, std::uint16_t port, const std::set<std::uint64_t>& own);

}  // namespace platform
