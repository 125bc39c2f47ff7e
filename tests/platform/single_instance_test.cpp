#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/fakes/temp_dir.h"

namespace {

using platform::HandoverReceiver;
using platform::InstanceGuard;
using namespace std::chrono_literals;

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

// A first instance with its receiver running; handovers are collected as they arrive.
class FirstInstance {
 public:
  explicit FirstInstance(const std::filesystem::path& dir, std::string identifier = "com.example.app")
      : dir_(dir), identifier_(std::move(identifier)) {
    auto g = InstanceGuard::acquire(dir_, identifier_, "/a", {"/bin/app"});
    EXPECT_TRUE(g && g->role() == InstanceGuard::Role::First);
    guard_.emplace(std::move(*g));
    auto r = HandoverReceiver::start(guard_->listen_fd(), [this](platform::Handover h) {
      std::lock_guard l(mutex_);
      received_.push_back(std::move(h));
      arrived_.notify_all();
    });
    EXPECT_TRUE(r);
    receiver_ = std::move(*r);
  }

  std::string socket_path() const { return (dir_ / (identifier_ + "-sic.sock")).string(); }

  // A second launch: it hands over and ends.
  InstanceGuard::Role launch(const std::vector<std::string>& args, const std::string& cwd = "/work") {
    auto second = InstanceGuard::acquire(dir_, identifier_, cwd, args);
    EXPECT_TRUE(second);
    return second ? second->role() : InstanceGuard::Role::Ordinary;
  }

  // Waits for the n-th handover (counting from 1).
  std::optional<platform::Handover> wait_for(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock l(mutex_);
    if (!arrived_.wait_for(l, timeout, [&] { return received_.size() >= n; })) return std::nullopt;
    return received_[n - 1];
  }
  std::size_t count() {
    std::lock_guard l(mutex_);
    return received_.size();
  }

 private:
  std::filesystem::path dir_;
  std::string identifier_;
  std::optional<InstanceGuard> guard_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<platform::Handover> received_;
  std::unique_ptr<HandoverReceiver> receiver_;  // stopped first
};

// A client of the instance socket that sends whatever a test wants.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send_bytes(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void finish() { shutdown(fd_, SHUT_WR); }
  // Whether the receiver has closed this connection, waiting at most `timeout` for it.
  bool closed_by_receiver(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    return recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string frame(std::uint32_t tag, std::uint32_t length, const std::string& payload) {
  std::string f;
  for (auto v : {tag, length})
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return f + payload;
}

TEST(InstanceGuardTest, SecondLaunchHandsOverToTheFirst) {
  fakes::TempDir dir;
  FirstInstance first(dir.path());
  struct stat st{};
  ASSERT_EQ(stat(first.socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(first.launch({"/bin/app", "mix-riveter://thanks"}), InstanceGuard::Role::HandedOver);
  auto h = first.wait_for(1);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->cwd, "/work");
  EXPECT_EQ(h->args, (std::vector<std::string>{"/bin/app", "mix-riveter://thanks"}));
}

// Hostile or broken senders on the socket: each is dropped without a handover, by its frame or by the
// deadline for the whole frame, and an honest launch made meanwhile is served while it is still open.
TEST(HandoverReceiverTest, HostileSendersNeitherDeliverNorHoldUpALaunch) {
  const std::string good = frame(platform::kHandoverTag, 6, std::string("/|/app") + '\0');
  struct Case {
    const char* what;
    std::string bytes;  // sent at once
    bool then_close;    // the sender ends its side after sending
    bool refused_at_once;  // closed by the receiver without waiting for the deadline
  } cases[] = {
      {"idle: connects and sends nothing", "", false, false},
      {"half a header", good.substr(0, 6), false, false},
      {"header, then the payload never comes", good.substr(0, 10), false, false},
      {"payload shorter than announced, then the end", good.substr(0, 12), true, true},
      {"wrong tag", frame(1541, 6, good.substr(8)), false, true},
      {"payload announced over the limit", frame(platform::kHandoverTag, platform::kMaxHandoverPayload + 1, ""),
       false, true},
      {"payload announced as 4 GiB - 1", frame(platform::kHandoverTag, 0xffffffffu, "xx"), false, true},
  };
  for (const auto& c : cases) {
    fakes::TempDir dir;
    FirstInstance first(dir.path());
    RawClient hostile(first.socket_path());
    ASSERT_TRUE(hostile.connected()) << c.what;
    if (!c.bytes.empty()) {
      ASSERT_TRUE(hostile.send_bytes(c.bytes)) << c.what;
    }
    if (c.then_close) hostile.finish();

    EXPECT_EQ(first.launch({"/bin/app", "mix-riveter://thanks"}), InstanceGuard::Role::HandedOver) << c.what;
    auto h = first.wait_for(1);
    ASSERT_TRUE(h) << c.what;
    EXPECT_EQ(h->args, (std::vector<std::string>{"/bin/app", "mix-riveter://thanks"})) << c.what;
    if (!c.refused_at_once) {
      EXPECT_FALSE(hostile.closed_by_receiver(0ms)) << c.what << ": served only after it";
    }

    EXPECT_TRUE(hostile.closed_by_receiver(platform::kHandoverDeadline + 5s)) << c.what;
    EXPECT_EQ(first.count(), 1u) << c.what;
  }
}

// A frame over the payload limit is refused by its header even when all of it arrives in time.
TEST(HandoverReceiverTest, APayloadOverTheLimitIsNeverDelivered) {
  fakes::TempDir dir;
  FirstInstance first(dir.path());
  const std::string payload = "/|/bin/app|" + std::string(platform::kMaxHandoverPayload, 'x') + '\0';
  {
    RawClient big(first.socket_path());
    ASSERT_TRUE(big.connected());
    // The receiver may close before all of it is sent; sending is not what is checked.
    (void)big.send_bytes(frame(platform::kHandoverTag, static_cast<std::uint32_t>(payload.size()), payload));
    big.finish();
    EXPECT_TRUE(big.closed_by_receiver(platform::kHandoverDeadline + 5s));
  }
  EXPECT_EQ(first.launch({"/bin/app", "mix-riveter://thanks"}), InstanceGuard::Role::HandedOver);
  auto h = first.wait_for(1);
  ASSERT_TRUE(h);
  // Compared as a whole: a failure would otherwise print the megabyte.
  EXPECT_TRUE(h->args == (std::vector<std::string>{"/bin/app", "mix-riveter://thanks"})) << h->args.size();
  EXPECT_EQ(first.count(), 1u);
}

// The deadline is for the whole frame: a sender that keeps a trickle going is still dropped.
TEST(HandoverReceiverTest, ATrickleIsCutOffAtTheDeadline) {
  fakes::TempDir dir;
  FirstInstance first(dir.path());
  RawClient slow(first.socket_path());
  ASSERT_TRUE(slow.connected());
  const std::string bytes = frame(platform::kHandoverTag, 4096, std::string(4096, 'x'));
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (std::size_t i = 0; i < bytes.size() && !closed; ++i) {
    slow.send_bytes(bytes.substr(i, 1));
    closed = slow.closed_by_receiver(100ms);
    ASSERT_LT(std::chrono::steady_clock::now() - start, platform::kHandoverDeadline + 10s) << "never cut off";
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(first.count(), 0u);
}

// More idle connections than are read at once: the launch behind them is still served.
TEST(HandoverReceiverTest, AFloodOfIdleConnectionsDelaysALaunchButDoesNotLoseIt) {
  fakes::TempDir dir;
  FirstInstance first(dir.path());
  std::vector<std::unique_ptr<RawClient>> flood;
  for (std::size_t i = 0; i < platform::kMaxHandoverConnections + 8; ++i)
    flood.push_back(std::make_unique<RawClient>(first.socket_path()));
  std::thread launch([&] { first.launch({"/bin/app", "x"}); });
  auto h = first.wait_for(1, 3 * platform::kHandoverDeadline + 10s);
  launch.join();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->args, (std::vector<std::string>{"/bin/app", "x"}));
}

// Bytes that are not UTF-8 reach the callback as they came; reading links from them is the deep-link
// service's business.
TEST(HandoverReceiverTest, RawFramesWithAnyBytesAreDecoded) {
  fakes::TempDir dir;
  FirstInstance first(dir.path());
  const std::string payload = std::string("/w\xff|/app|mix-riveter://thanks/\xfe") + '\0';
  {
    RawClient raw(first.socket_path());
    ASSERT_TRUE(raw.send_bytes(frame(platform::kHandoverTag, static_cast<std::uint32_t>(payload.size()), payload)));
  }
  auto h = first.wait_for(1);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->cwd, "/w\xff");
  EXPECT_EQ(h->args, (std::vector<std::string>{"/app", "mix-riveter://thanks/\xfe"}));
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
