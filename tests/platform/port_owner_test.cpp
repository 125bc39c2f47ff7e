/*
 * Tests port_holder_in, which reads /proc/net/tcp-style tables to tell who listens on a port:
 * nobody, this process, this process only at an address other than loopback or any, or another
 * program. row builds one table line from the local address, the state and the inode. Sockets
 * whose inode is in the own set belong to this process.
 */
#include "platform/port_owner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::PortHolder;

// One line of /proc/net/tcp or tcp6: address and port as the kernel prints them, the state, the inode.
std::string row(const std::string& local, const std::string& state, const std::string& inode) {
  // Only the local address, state and inode vary; the other columns stay fixed.
  return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 " +
         inode + " 1 0000000000000000 100 0 0 10 0\n";
}

const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
// Port 8080 is 1F90.
const std::string kV4Loopback = "0100007F:1F90", kV4Any = "00000000:1F90", kV4Other = "0100A8C0:1F90",
                  kV6Loopback = "00000000000000000000000001000000:1F90",
                  kV6Any = "00000000000000000000000000000000:1F90",
                  kV6Mapped = "0000000000000000FFFF00000100007F:1F90";

TEST(PortOwner, WhoHoldsThePort) {
  struct Case {
    const char* name;
    std::string tables;
    PortHolder holder;
  };
  // Inodes 111 and 112 stand for this process's sockets, and 999 for another program's.
  const std::set<std::uint64_t> own = {111, 112};
  // Another program's listener wins even beside this process's own; a listener only at [::1]
  // blocks nothing unless it is this process's; state 01 is a connection and inode 0 a socket
  // being torn down, so neither counts.
  const Case cases[] = {
      {"nothing at all", kHeader, PortHolder::nobody},
      {"own, at 127.0.0.1", kHeader + row(kV4Loopback, "0A", "111"), PortHolder::process},
      {"own, at 0.0.0.0", kHeader + row(kV4Any, "0A", "111"), PortHolder::process},
      {"own, at [::] (takes IPv4 unless IPv6-only)", kHeader + row(kV6Any, "0A", "111"), PortHolder::process},
      {"own, at ::ffff:127.0.0.1", kHeader + row(kV6Mapped, "0A", "111"), PortHolder::process},
      {"another program at 127.0.0.1", kHeader + row(kV4Loopback, "0A", "999"), PortHolder::other},
      {"own and another's together", kHeader + row(kV4Any, "0A", "111") + row(kV6Any, "0A", "999"),
       PortHolder::other},
      {"own at [::1] only", kHeader + row(kV6Loopback, "0A", "112"), PortHolder::process_elsewhere},
      {"own at another IPv4 address only", kHeader + row(kV4Other, "0A", "111"), PortHolder::process_elsewhere},
      {"another program at [::1] only: nobody in the way", kHeader + row(kV6Loopback, "0A", "999"),
       PortHolder::nobody},
      {"a connection, not a listener", kHeader + row(kV4Loopback, "01", "999"), PortHolder::nobody},
      {"another port", kHeader + row("0100007F:1F91", "0A", "999"), PortHolder::nobody},
      {"a socket being torn down (inode 0)", kHeader + row(kV4Loopback, "0A", "0"), PortHolder::nobody},
      {"lower-case hex", kHeader + row("0000000000000000ffff00000100007f:1F90", "0A", "999"), PortHolder::other},
      {"a cut line", kHeader + "   0: 0100007F:1F90 00000000:0000 0A\n", PortHolder::nobody},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::port_holder_in(c.tables, 8080, own), c.holder);
  }
}

}  // namespace
