#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/fakes/temp_dir.h"

namespace {

using platform::InstanceGuard;

std::string nul(const char* text) { return std::string(text) + '\0'; }

TEST(HandoverTest, PayloadRoundTrip) {
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
    std::string payload;
    std::vector<std::string> received;  // what the first instance sees
  } cases[] = {
      {"/home/u", {"/opt/mr", "mix-riveter://thanks"}, nul("/home/u|/opt/mr|mix-riveter://thanks"),
       {"/opt/mr", "mix-riveter://thanks"}},
      {"/", {"/opt/mr"}, nul("/|/opt/mr"), {"/opt/mr"}},
      // An argument holding "|" arrives as two.
      {"/w", {"/opt/mr", "a|b"}, nul("/w|/opt/mr|a|b"), {"/opt/mr", "a", "b"}},
      // A working folder that is not valid UTF-8 is sent as empty text.
      {"/bad\xff", {"/opt/mr"}, nul("|/opt/mr"), {"/opt/mr"}},
  };
  for (const auto& c : cases) {
    auto payload = platform::encode_handover(c.cwd, c.args);
    EXPECT_EQ(payload, c.payload);
    auto h = platform::decode_handover(payload);
    EXPECT_EQ(h.args, c.received);
  }
}

TEST(InstanceGuardTest, SecondLaunchHandsOverToTheFirst) {
  fakes::TempDir dir;
  auto first = InstanceGuard::acquire(dir.path(), "com.example.app", "/a", {"/bin/app"});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->role(), InstanceGuard::Role::First);
  struct stat st{};
  ASSERT_EQ(stat((dir.path() / "com.example.app-sic.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto second = InstanceGuard::acquire(dir.path(), "com.example.app", "/work", {"/bin/app", "mix-riveter://thanks"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->role(), InstanceGuard::Role::HandedOver);
  auto h = first->accept_handover();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->cwd, "/work");
  EXPECT_EQ(h->args, (std::vector<std::string>{"/bin/app", "mix-riveter://thanks"}));
}

TEST(InstanceGuardTest, LockHolderWithoutReceiverLeavesAnOrdinaryInstance) {
  fakes::TempDir dir;
  auto first = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(first);
  unlink((dir.path() / "app-sic.sock").c_str());  // as if the receiver were not listening yet
  auto second = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->role(), InstanceGuard::Role::Ordinary);
}

TEST(InstanceGuardTest, AKilledFirstInstanceNeverBlocksTheNext) {
  fakes::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    auto g = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
    char c = g && g->role() == InstanceGuard::Role::First ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  auto next = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->role(), InstanceGuard::Role::First);
}

}  // namespace
