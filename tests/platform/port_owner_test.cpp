#include "platform/port_owner.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A socket listening at 127.0.0.1:`port` (0: any free port) that shares its port with others of this user.
int shared_listener(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// The port is the engine's only when every listener on it is: one foreign listener beside the engine's own
// could take the connections meant for the engine.
TEST(PortOwner, EveryListenerOnThePortMustBelongToTheProcess) {
  const int own = shared_listener(0);
  ASSERT_GE(own, 0);
  const std::uint16_t port = port_of(own);
  EXPECT_TRUE(platform::loopback_listener_belongs_to(getpid(), port));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // Another process listening on the same port; it stays until it is killed, or this test ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(own);
    const char ok = shared_listener(port) >= 0 ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(ok, 1);

  EXPECT_FALSE(platform::loopback_listener_belongs_to(getpid(), port));
  EXPECT_FALSE(platform::loopback_listener_belongs_to(other, port));

  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_TRUE(platform::loopback_listener_belongs_to(getpid(), port));
  close(own);
  EXPECT_FALSE(platform::loopback_listener_belongs_to(getpid(), port));
}

}  // namespace
