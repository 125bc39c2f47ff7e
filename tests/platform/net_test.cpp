#include "platform/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "platform/posix/net_counters.h"

namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a port the system chose.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 in the zeroed address lets the system choose; getsockname then reads the chosen port
    // back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST(Net, PickLoopbackPortGivesAFreePort) {
  auto port = platform::pick_loopback_port();
  ASSERT_TRUE(port) << port.error();
  EXPECT_NE(*port, 0);
}

TEST(Net, SendAndReceiveOnce) {
  Listener l;
  auto s = platform::TcpStream::connect_loopback(l.port);
  ASSERT_TRUE(s) << s.error();
  // The connection already waits in the listen backlog, so accept returns at once.
  int peer = accept(l.fd, nullptr, nullptr);
  ASSERT_TRUE(s->send_all("GET / HTTP/1.0\r\n\r\n"));
  char got[64] = {};
  EXPECT_EQ(read(peer, got, sizeof got), 18);
  EXPECT_EQ(write(peer, "HTTP/1.1 200 OK\r\n", 17), 17);
  char buf[16] = {};
  // The 17-byte reply does not fit the 16-byte buffer: one receive gives the first 16 bytes, the
  // next gives the remaining newline, and after the peer closes, a receive gives 0.
  auto n = s->receive_once(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "HTTP/1.1 200 OK\r");
  EXPECT_EQ(s->receive_once(buf, sizeof buf).value(), 1u);  // the rest
  close(peer);
  EXPECT_EQ(s->receive_once(buf, sizeof buf).value(), 0u);  // closed by the peer
}

TEST(Net, ReadTimeoutEndsAReceive) {
  Listener l;
  auto s = platform::TcpStream::connect_loopback(l.port);
  ASSERT_TRUE(s);
  // Nothing is ever sent, so the receive can end only by the 50 ms timeout, reported with EAGAIN's
  // text.
  ASSERT_TRUE(s->set_read_timeout(50ms));
  char buf[16];
  auto n = s->receive_once(buf, sizeof buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Resource temporarily unavailable");
}

TEST(Net, ConnectToAClosedPortIsRefused) {
  std::uint16_t port;
  { Listener l; port = l.port; }
  auto s = platform::TcpStream::connect_loopback(port);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Connection refused");
}

TEST(Net, SendingToAClosedPeerIsAnErrorNotASignal) {
  Listener l;
  auto s = platform::TcpStream::connect_loopback(l.port);
  ASSERT_TRUE(s);
  close(accept(l.fd, nullptr, nullptr));
  std::string block(65536, 'x');
  platform::Status st;
  // Early sends may still land in the socket buffer; within at most 100 blocks of 64 KiB one must
  // fail, and the test process must survive it rather than die of SIGPIPE.
  for (int i = 0; i < 100 && st; ++i) st = s->send_all(block);
  EXPECT_FALSE(st);
}

// Two header lines, then seven interfaces; eth0 has no blank after its colon and carries the
// largest 64-bit count.
constexpr const char* kProcNetDev =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier "
    "compressed\n"
    "    lo:  123456     100    0    0    0     0          0         0   123456     100    0    0    0     0       0 0\n"
    "  eth0:18446744073709551615 5 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n"
    "wlan0: 5000000 10 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n"
    "  tun0: 700 10 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n"
    "  eth1: 800 10 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n"
    "  eth2: 900 10 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n"
    "  gone: 1 10 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n";

TEST(Net, ProcNetDevParsing) {
  auto rows = platform::net_counters::parse_proc_net_dev(kProcNetDev);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::uint64_t>{"lo", 123456}));
  EXPECT_EQ(rows[1].second, 18446744073709551615ull);  // no blank after the colon, full 64 bits
  EXPECT_EQ(rows[2], (std::pair<std::string, std::uint64_t>{"wlan0", 5000000}));
  EXPECT_TRUE(platform::net_counters::parse_proc_net_dev("").empty());
}

TEST(Net, OnlyUpInterfacesWithAHardwareAddressCount) {
  std::map<std::string, std::string> sysfs = {
      {"lo/flags", "0x9\n"},     {"lo/operstate", "unknown\n"},   {"lo/address", "00:00:00:00:00:00\n"},
      {"eth0/flags", "0x1003\n"}, {"eth0/operstate", "up\n"},     {"eth0/address", "52:54:00:12:34:56\n"},
      {"wlan0/flags", "0x1003\n"}, {"wlan0/operstate", "up\n"},   {"wlan0/address", "52:54:00:12:34:57\n"},
      {"tun0/flags", "0x1091\n"},  {"tun0/operstate", "unknown\n"}, {"tun0/address", "\n"},  // no hardware address
      {"eth1/flags", "0x1002\n"},  {"eth1/operstate", "down\n"},  {"eth1/address", "52:54:00:12:34:58\n"},  // not up
      {"eth2/flags", "0x1003\n"},  {"eth2/operstate", "down\n"},  {"eth2/address", "52:54:00:12:34:59\n"},  // no carrier
  };  // "gone" has no sysfs entry: it vanished between the two reads
  // Missing files give nullopt, as for "gone", which /proc/net/dev lists but sysfs does not.
  auto read = [&](const std::string& rel) -> std::optional<std::string> {
    auto it = sysfs.find(rel);
    if (it == sysfs.end()) return std::nullopt;
    return it->second;
  };
  // Only lo, eth0 and wlan0 remain: tun0 has an empty address, eth1 lacks the up flag 0x1, and
  // eth2 is up but its operstate is down; lo counts even though its operstate is unknown.
  auto counted = platform::net_counters::counted_interfaces(kProcNetDev, read);
  ASSERT_EQ(counted.size(), 3u);
  EXPECT_EQ(counted[0].name, "lo");
  EXPECT_EQ(counted[1].name, "eth0");
  EXPECT_EQ(counted[2].name, "wlan0");
  EXPECT_EQ(counted[2].received, 5000000u);
}

// Only checks that the real files can be read on this machine.
TEST(Net, ReadInterfaceCountersOnThisMachine) {
  auto counters = platform::read_interface_counters();
  ASSERT_TRUE(counters) << counters.error();
}

}  // namespace
