#pragma once
// Which process a loopback listening socket belongs to.
#include <sys/types.h>

#include <cstdint>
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

}  // namespace platform
