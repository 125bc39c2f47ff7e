#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/fs.h"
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
    auto r = HandoverReceiver::start(guard_->listen_fd(), [this] {
      std::lock_guard l(mutex_);
      // Taken at once here; in the program the UI thread takes them.
      while (auto h = receiver_->take()) received_.push_back(std::move(*h));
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
    return second ? second->role() : InstanceGuard::Role::Refused;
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
  // Whether the receiver has closed this connection, waiting at most `timeout` for it; what it answered
  // before is kept in answer().
  bool closed_by_receiver(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::max(left.count(), 0L))) <= 0) return false;
      char c;
      ssize_t n = recv(fd_, &c, 1, MSG_DONTWAIT);
      if (n <= 0) return true;
      answer_ += c;
    }
  }
  const std::string& answer() const { return answer_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string answer_;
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
    std::string answer;    // what the receiver tells the sender before it closes
  } cases[] = {
      {"idle: connects and sends nothing", "", false, false, ""},
      {"half a header", good.substr(0, 6), false, false, ""},
      {"header, then the payload never comes", good.substr(0, 10), false, false, ""},
      {"payload shorter than announced, then the end", good.substr(0, 12), true, true, ""},
      {"wrong tag", frame(1541, 6, good.substr(8)), false, true, "M"},
      {"payload announced over the limit", frame(platform::kHandoverTag, platform::kMaxHandoverPayload + 1, ""),
       false, true, "L"},
      {"payload announced as 4 GiB - 1", frame(platform::kHandoverTag, 0xffffffffu, "xx"), false, true, "L"},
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
    EXPECT_EQ(hostile.answer(), c.answer) << c.what;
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

// A launch the instance refuses, or cannot take, is told so: it never counts as handed over.
TEST(InstanceGuardTest, RefusedLaunchesSayWhy) {
  fakes::TempDir dir;
  FirstInstance first(dir.path());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* refusal;
  } cases[] = {
      {"arguments over the payload limit", {"/bin/app", std::string(platform::kMaxHandoverPayload + 200 * 1024, 'a')},
       "too long"},
      {"exactly at the limit once encoded", {"/bin/app", std::string(platform::kMaxHandoverPayload - 16, 'b')}, nullptr},
  };
  for (const auto& c : cases) {
    auto second = InstanceGuard::acquire(dir.path(), "com.example.app", "/work", c.args, 3s);
    ASSERT_TRUE(second) << c.what;
    if (c.refusal) {
      EXPECT_EQ(second->role(), InstanceGuard::Role::Refused) << c.what;
      EXPECT_NE(second->refusal().find(c.refusal), std::string::npos) << second->refusal();
    } else {
      EXPECT_EQ(second->role(), InstanceGuard::Role::HandedOver) << c.what << ": " << second->refusal();
    }
  }
  EXPECT_EQ(first.count(), 1u);
}

// A restart stops the receiver and starts a new one on the same socket: what was accepted and not taken is
// handed on, and a launch that found no answer meanwhile reaches the new receiver.
TEST(HandoverReceiverTest, ALaunchDuringARestartReachesTheNextReceiver) {
  fakes::TempDir dir;
  auto guard = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(guard && guard->role() == InstanceGuard::Role::First);
  auto old = HandoverReceiver::start(guard->listen_fd(), [] {});
  ASSERT_TRUE(old);
  auto early = InstanceGuard::acquire(dir.path(), "app", "/w", {"/bin/app", "mix-riveter://thanks"}, 5s);
  ASSERT_TRUE(early && early->role() == InstanceGuard::Role::HandedOver);
  auto pending = (*old)->stop();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].args, (std::vector<std::string>{"/bin/app", "mix-riveter://thanks"}));

  std::optional<InstanceGuard::Role> role;
  std::thread launch([&] {
    auto g = InstanceGuard::acquire(dir.path(), "app", "/w", {"/bin/app", "later"}, 10s);
    role = g ? g->role() : InstanceGuard::Role::Refused;
  });
  std::this_thread::sleep_for(700ms);  // the exec gap: nobody reads the socket
  std::mutex m;
  std::condition_variable cv;
  std::vector<platform::Handover> got;
  std::unique_ptr<HandoverReceiver> next;
  auto started = HandoverReceiver::start(guard->listen_fd(), [&] {
    std::lock_guard l(m);
    while (auto h = next->take()) got.push_back(std::move(*h));
    cv.notify_all();
  });
  ASSERT_TRUE(started);
  {
    std::lock_guard l(m);
    next = std::move(*started);
  }
  launch.join();
  EXPECT_EQ(role, InstanceGuard::Role::HandedOver);
  std::unique_lock l(m);
  cv.wait_for(l, 5s, [&] { return !got.empty(); });
  if (got.empty()) {
    while (auto h = next->take()) got.push_back(std::move(*h));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"/bin/app", "later"}));
  l.unlock();
  next.reset();
}

// Handovers the UI thread has not taken hold back further connections: memory stays bounded however many
// launches arrive, and none of them is lost.
TEST(HandoverReceiverTest, AFullQueueHoldsLaunchesBackWithoutLosingThem) {
  fakes::TempDir dir;
  auto guard = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(guard && guard->role() == InstanceGuard::Role::First);
  auto receiver = HandoverReceiver::start(guard->listen_fd(), [] {});
  ASSERT_TRUE(receiver);
  constexpr std::size_t kHeld = platform::kMaxQueuedHandovers + platform::kMaxHandoverConnections;
  constexpr std::size_t kLaunches = kHeld + 8;
  std::vector<std::thread> launches;
  std::atomic<std::size_t> handed_over{0};
  for (std::size_t i = 0; i < kLaunches; ++i)
    launches.emplace_back([&, i] {
      auto g = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app", std::to_string(i)}, 20s);
      if (g && g->role() == InstanceGuard::Role::HandedOver) ++handed_over;
    });
  std::this_thread::sleep_for(1500ms);
  // Nobody took any yet: besides a full queue, at most the frames that were being read when it filled.
  EXPECT_GE(handed_over.load(), platform::kMaxQueuedHandovers);
  EXPECT_LE(handed_over.load(), kHeld);
  std::set<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen.size() < kLaunches && std::chrono::steady_clock::now() < deadline) {
    if (auto h = (*receiver)->take())
      seen.insert(h->args.at(1));
    else
      std::this_thread::sleep_for(5ms);
  }
  for (auto& t : launches) t.join();
  EXPECT_EQ(seen.size(), kLaunches);
  EXPECT_EQ(handed_over.load(), kLaunches);
}

// The guard kept across an exec is adopted only when it is the instance lock, still held, and a listening socket.
TEST(InstanceGuardTest, AdoptsOnlyTheGuardItKept) {
  fakes::TempDir dir;
  auto guard = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(guard && guard->role() == InstanceGuard::Role::First);
  auto fds = guard->descriptors();
  ASSERT_EQ(fds.size(), 2u);
  // The exec keeps the same open files; duplicates share them as the next image's descriptors would.
  const std::string kept = std::to_string(dup(fds[0])) + "," + std::to_string(dup(fds[1]));
  const int other_file = open((dir.path() / "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int lock_again = dup(fds[0]);
  struct Case {
    const char* what;
    std::string text;
    bool adopted;
  } cases[] = {
      {"not a pair", "seven", false},
      {"trailing text", kept + "x", false},
      {"standard streams", "0,1", false},
      {"past what a descriptor can be", "4294967299," + std::to_string(fds[1]), false},
      {"signed", "+" + std::to_string(fds[0]) + ",-" + std::to_string(fds[1]), false},
      {"one number", std::to_string(fds[0]), false},
      {"another file as the lock", std::to_string(other_file) + "," + std::to_string(fds[1]), false},
      {"the lock as the socket", std::to_string(lock_again) + "," + std::to_string(lock_again), false},
      {"the kept guard", kept, true},
  };
  for (const auto& c : cases) {
    auto adopted = InstanceGuard::adopt(dir.path(), "app", c.text);
    EXPECT_EQ(adopted.has_value(), c.adopted) << c.what;
    if (adopted) {
      EXPECT_EQ(adopted->role(), InstanceGuard::Role::First);
      // Adopted descriptors do not leak into the next child or exec.
      for (int fd : adopted->descriptors()) EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << c.what;
      // Still the instance: another launch hands over rather than taking the lock.
      auto receiver = HandoverReceiver::start(adopted->listen_fd(), [] {});
      ASSERT_TRUE(receiver);
      auto second = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"}, 5s);
      EXPECT_TRUE(second && second->role() == InstanceGuard::Role::HandedOver) << c.what;
      receiver->reset();
    }
  }
  close(other_file);
  close(lock_again);
}

TEST(HandoverFileTest, RoundTripAndRefusals) {
  fakes::TempDir dir;
  const std::vector<platform::Handover> handovers = {{"/w", {"/bin/app", "mix-riveter://thanks"}},
                                                     {"", {"/bin/app"}}};
  const std::string path = (dir.path() / "carry").string();
  ASSERT_TRUE(platform::save_handovers(path, handovers));
  EXPECT_FALSE(platform::save_handovers(path, handovers)) << "an existing file is never written through";
  auto loaded = platform::load_handovers(path);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].cwd, "/w");
  EXPECT_EQ(loaded[0].args, handovers[0].args);
  EXPECT_EQ(loaded[1].args, handovers[1].args);
  EXPECT_TRUE(platform::load_handovers(path).empty()) << "read once, then removed";

  // A symlink planted at the path is neither followed for writing nor read.
  ASSERT_TRUE(platform::write_file(dir.path() / "target", "x"));
  ASSERT_EQ(symlink((dir.path() / "target").c_str(), path.c_str()), 0);
  EXPECT_FALSE(platform::save_handovers(path, handovers));
  EXPECT_TRUE(platform::load_handovers(path).empty());
  EXPECT_EQ(platform::read_file(dir.path() / "target").value_or(""), "x");
}

// The lock decides: a launch beside a holder that never answers fails rather than running as a second instance.
TEST(InstanceGuardTest, LockHolderWithoutReceiverRefusesTheLaunch) {
  fakes::TempDir dir;
  auto first = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"});
  ASSERT_TRUE(first);
  auto second = InstanceGuard::acquire(dir.path(), "app", "/", {"/bin/app"}, 300ms);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->role(), InstanceGuard::Role::Refused);
  EXPECT_NE(second->refusal().find("did not take"), std::string::npos) << second->refusal();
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
