#include "platform/port_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/number.h"

namespace platform {

namespace {

constexpr std::string_view kListen = "0A";
// Addresses as the tables print them (each 32-bit word in the machine's byte order, here little-endian).
constexpr std::string_view kTakesLoopback[] = {
    "0100007F",                          // 127.0.0.1
    "00000000",                          // 0.0.0.0
    "0000000000000000FFFF00000100007F",  // ::ffff:127.0.0.1
    "00000000000000000000000000000000",  // ::, which takes IPv4 too unless the socket is IPv6-only
};

std::set<std::uint64_t> socket_inodes_of(pid_t pid) {
  std::set<std::uint64_t> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return inodes;
  while (dirent* e = ::readdir(dir)) {
    char target[64];
    ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    std::string_view link(target, static_cast<std::size_t>(n));
    if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
    if (auto inode = read_unsigned(link.substr(8, link.size() - 9))) inodes.insert(*inode);
  }
  ::closedir(dir);
  return inodes;
}

struct Listener {
  std::string address;  // as the table prints it, upper case
  std::uint64_t inode = 0;
};

// Every socket in the tables' text that listens on `port`, at whatever address.
std::vector<Listener> listeners_on(std::string_view tables, std::uint16_t port) {
  char port_hex[5];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  std::vector<Listener> found;
  std::istringstream lines{std::string(tables)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (state != kListen) continue;
    auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    std::string address = local.substr(0, colon);
    std::ranges::transform(address, address.begin(), [](unsigned char c) { return std::toupper(c); });
    if (local.substr(colon + 1) != port_hex) continue;
    auto number = read_unsigned(inode);
    if (!number) continue;
    found.push_back({std::move(address), *number});
  }
  return found;
}

bool takes_loopback(const Listener& l) {
  return std::ranges::find(kTakesLoopback, std::string_view(l.address)) != std::end(kTakesLoopback);
}

std::string kernel_tables() {
  std::string text;
  // A table that cannot be read (no IPv6) counts as empty.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) text += read_file(table).value_or("") + '\n';
  return text;
}

}  // namespace

PortHolder port_holder_in(std::string_view tables, std::uint16_t port, const std::set<std::uint64_t>& own) {
  bool reaches = false, all_own = true, own_elsewhere = false;
  for (const auto& l : listeners_on(tables, port)) {
    if (l.inode == 0) continue;  // a socket being torn down, owned by nobody
    if (takes_loopback(l)) {
      reaches = true;
      all_own = all_own && own.contains(l.inode);
    } else if (own.contains(l.inode)) {
      own_elsewhere = true;
    }
  }
  if (reaches) return all_own ? PortHolder::process : PortHolder::other;
  return own_elsewhere ? PortHolder::process_elsewhere : PortHolder::nobody;
}

PortHolder loopback_port_holder(pid_t pid, std::uint16_t port) {
  // The process's sockets are read after the tables: a listener that appeared in between is not mistaken for
  // another program's.
  const auto tables = kernel_tables();
  return port_holder_in(tables, port, socket_inodes_of(pid));
}

}  // namespace platform
