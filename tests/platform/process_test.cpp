#include "platform/environment.h"
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/fs.h"
#include "tests/fakes/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessBuilder;
using platform::Stdio;

ProcessBuilder sh(std::string script) { return ProcessBuilder{"sh", {"-c", std::move(script)}, {}, {}, {}, {}, {}}; }

// Waits (bounded) until the pid is gone from the process table: neither running nor a zombie.
bool vanishes(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Process, ExitCodes) {
  struct Case {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}, {"kill -TERM $$", 128 + 15}};
  for (const auto& c : cases) {
    auto child = platform::spawn_process(sh(c.script));
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait().value(), c.code) << c.script;
    EXPECT_FALSE(child->wait());  // already reaped
  }
}

TEST(Process, SpawnErrorsAreTheSystemText) {
  fakes::TempDir t;
  ASSERT_TRUE(platform::write_file(t.path() / "plain", "#!/bin/sh\n"));  // not executable
  struct Case {
    ProcessBuilder b;
    const char* error;
  } cases[] = {
      {{"no-such-program-here", {}, {}, {}, {}, {}, {}}, "No such file or directory"},
      {{t.path() / "missing", {}, {}, {}, {}, {}, {}}, "No such file or directory"},
      {{t.path() / "plain", {}, {}, {}, {}, {}, {}}, "Permission denied"},
      {{"sh", {}, {}, t.path() / "no-folder", {}, {}, {}}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto child = platform::spawn_process(c.b);
    ASSERT_FALSE(child) << c.b.program;
    EXPECT_EQ(child.error(), c.error) << c.b.program;
  }
}

TEST(Process, EnvironmentCwdAndArguments) {
  fakes::TempDir t;
  setenv("MR_PROCESS_TEST_KEEP", "kept", 1);
  setenv("MR_PROCESS_TEST_SWAP", "old", 1);
  auto b = sh("printf '%s|%s|%s|%s|%s' \"$MR_PROCESS_TEST_KEEP\" \"$MR_PROCESS_TEST_SWAP\" \"$NEW\" \"$(pwd)\" \"$0\"");
  b.args.push_back("arg with space");
  b.env = {{"MR_PROCESS_TEST_SWAP", "new"}, {"NEW", "added"}};
  b.cwd = t.path();
  auto r = platform::run_and_capture(b, 10s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "kept|new|added|" + t.path().string() + "|arg with space");
}

TEST(Process, BareNameIsLookedUpOnTheChildsPath) {
  fakes::TempDir t;
  ASSERT_TRUE(platform::write_file(t.path() / "mr-tool", "#!/bin/sh\necho from-tool\n"));
  chmod((t.path() / "mr-tool").c_str(), 0755);
  ProcessBuilder b{"mr-tool", {}, {{"PATH", t.path().string() + ":/usr/bin:/bin"}}, {}, {}, {}, {}};
  auto r = platform::run_and_capture(b, 10s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "from-tool\n");
}

TEST(Process, StreamsNullFileAndPipe) {
  fakes::TempDir t;
  int log = open((t.path() / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(log, 0);
  auto b = sh("cat; echo out; echo err >&2");
  b.in = Stdio::null();
  b.out = Stdio::file(log);
  b.err = Stdio::file(log);
  auto child = platform::spawn_process(b);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->wait().value(), 0);
  EXPECT_NE(fcntl(log, F_GETFD), -1);  // the caller keeps its own descriptor
  close(log);
  EXPECT_EQ(platform::read_file(t.path() / "log").value(), "out\nerr\n");

  auto p = sh("echo piped; echo oops >&2");
  p.out = Stdio::pipe();
  p.err = Stdio::pipe();
  auto c2 = platform::spawn_process(p);
  ASSERT_TRUE(c2);
  char buf[64];
  EXPECT_EQ(read(c2->stdout_fd(), buf, sizeof buf), 6);
  EXPECT_EQ(read(c2->stderr_fd(), buf, sizeof buf), 5);
  c2->close_pipes();
  EXPECT_EQ(c2->wait().value(), 0);
}

// Started from a descriptor, the program run is the file that was opened, a binary or a script, even after
// another file took its name.
TEST(Process, AProgramGivenByDescriptorIsTheOpenedFile) {
  fakes::TempDir t;
  auto program = t.path() / "program";
  struct Case {
    const char* what;
    std::function<void()> lay_out;
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {"binary", [&] { std::filesystem::copy_file("/bin/sh", program); }, {"-c", "echo opened binary"},
       "opened binary\n"},
      {"script",
       [&] {
         ASSERT_TRUE(platform::write_file(program, "#!/bin/sh\necho opened script \"$@\"\n"));
         chmod(program.c_str(), 0500);
       },
       {"a b"}, "opened script a b\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(program);
    c.lay_out();
    int fd = open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.what;
    ASSERT_TRUE(platform::write_file(t.path() / "other", "#!/bin/sh\necho other\n"));
    chmod((t.path() / "other").c_str(), 0700);
    std::filesystem::rename(t.path() / "other", program);
    ProcessBuilder b{program, c.args, {}, {}, {}, {}, {}};
    b.program_fd = fd;
    auto r = platform::run_and_capture(b, 10s);
    close(fd);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->exit_code, 0) << c.what;
    EXPECT_EQ(r->out, c.out) << c.what;
  }
}

TEST(Process, OnlyTheStandardStreamsReachTheChild) {
  int leaky = open("/dev/null", O_RDONLY);  // no close-on-exec, as a library might leave it
  ASSERT_GE(leaky, 3);
  auto r = platform::run_and_capture(sh("ls /proc/$$/fd"), 10s);
  close(leaky);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "0\n1\n2\n");
}

TEST(Process, RunAndCaptureCutShortKillsTheChild) {
  auto r = platform::run_and_capture(sh("echo early; echo $$ >&2; exec sleep 30"), 300ms);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->exit_code);
  EXPECT_EQ(r->out, "early\n");
  pid_t pid = std::stoi(r->err);
  EXPECT_EQ(kill(pid, 0), -1);  // killed and reaped before returning
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, RunAndCaptureReportsSpawnErrors) {
  auto r = platform::run_and_capture({"no-such-program-here", {}, {}, {}, {}, {}, {}}, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(Process, HandedOverChildrenAreReaped) {
  // Killed, released and dropped children all leave no zombie behind.
  auto running = platform::spawn_process(sh("exec sleep 30"));
  auto quick = platform::spawn_process(sh("exit 0"));
  auto dropped = platform::spawn_process(sh("exit 5"));
  ASSERT_TRUE(running && quick && dropped);
  pid_t pids[] = {running->pid(), quick->pid(), dropped->pid()};
  platform::kill_process(std::move(*running));
  platform::release_process(std::move(*quick));
  { platform::Child gone = std::move(*dropped); }
  for (pid_t pid : pids) EXPECT_TRUE(vanishes(pid)) << pid;
}

TEST(Process, KillingAFinishedChildIsHarmless) {
  auto child = platform::spawn_process(sh("exit 0"));
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  siginfo_t info;
  ASSERT_EQ(waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);  // ended, not reaped yet
  platform::kill_process(std::move(*child));
  EXPECT_TRUE(vanishes(pid));
}

// Gone, or ended and waiting for a parent that is not this test (a zombie of init counts as gone).
bool ends(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto stat = platform::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat || stat->substr(stat->rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A shell that starts `sleep` in the background and prints its pid, then waits.
ProcessBuilder with_grandchild() {
  auto b = sh("sleep 30 & echo $!; wait");
  b.out = Stdio::pipe();
  return b;
}

pid_t read_pid(int fd) {
  std::string text;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') text += c;
  return static_cast<pid_t>(std::stoi(text));
}

TEST(Process, EveryChildLeadsItsOwnGroupAndStoppingItStopsTheGroup) {
  auto child = platform::spawn_process(with_grandchild());
  ASSERT_TRUE(child) << child.error();
  pid_t grandchild = read_pid(child->stdout_fd());
  EXPECT_EQ(getpgid(child->pid()), child->pid());
  EXPECT_EQ(getpgid(grandchild), child->pid());
  pid_t pid = child->pid();
  platform::kill_process(std::move(*child));
  EXPECT_TRUE(vanishes(pid));
  EXPECT_TRUE(ends(grandchild));
}

TEST(Process, RunAndCaptureCutShortStopsTheWrappersChildrenToo) {
  auto r = platform::run_and_capture(with_grandchild(), 300ms);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->exit_code);
  EXPECT_TRUE(ends(std::stoi(r->out)));
}

TEST(Process, AChildOutlivesTheThreadThatAskedForIt) {
  // The parent-death signal must not fire when a short-lived thread that started the child ends.
  std::optional<platform::Child> child;
  std::thread([&] { child.emplace(std::move(platform::spawn_process(sh("exec sleep 30")).value())); }).join();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(platform::exit_code_if_ended(child->pid()));
  pid_t pid = child->pid();
  platform::kill_process(std::move(*child));
  EXPECT_TRUE(vanishes(pid));
}

// The output of a child ends when the child ends, not when the last holder of the pipe closes it: a
// background helper that keeps the pipe open ends nothing, and what the child wrote before it ended is read.
// A child that closes its end and runs on gives the end of the output at once.
TEST(Process, ChildOutputEndsWithTheChild) {
  struct Case {
    const char* script;
    std::string out;
  } cases[] = {
      {"echo before; sleep 30 & echo after", "before\nafter\n"},
      {"setsid sleep 5 & echo own session", "own session\n"},  // outside the group: left to end by itself
      {"head -c 300000 /dev/zero | tr '\\0' x; sleep 30 &", std::string(300000, 'x')},
      {"echo gone; exec >&-; sleep 0.2", "gone\n"},
  };
  for (const auto& c : cases) {
    auto b = sh(c.script);
    b.out = Stdio::pipe();
    auto child = platform::spawn_process(b);
    ASSERT_TRUE(child) << child.error();
    std::string got;
    {
      platform::ChildOutput output(*child, child->stdout_fd(), 2s);
      char buffer[4096];
      long n;
      while ((n = output.read(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
      EXPECT_EQ(n, 0) << c.script;
    }
    EXPECT_EQ(got, c.out) << c.script;
    child->close_pipes();
    EXPECT_EQ(child->wait().value_or(-1), 0) << c.script;  // what is left of its group is stopped
  }
}

TEST(Process, StopAllStopsAndReapsEveryChildButReleasedOnes) {
  auto held = platform::spawn_process(sh("exec sleep 30"));
  auto dropped = platform::spawn_process(with_grandchild());
  auto released = platform::spawn_process(sh("exec sleep 30"));
  ASSERT_TRUE(held && dropped && released);
  pid_t grandchild = read_pid(dropped->stdout_fd());
  pid_t pids[] = {held->pid(), dropped->pid()};
  pid_t released_pid = released->pid();
  { platform::Child gone = std::move(*dropped); }
  platform::release_process(std::move(*released));
  platform::stop_all_processes();
  for (pid_t pid : pids) EXPECT_EQ(kill(pid, 0), -1) << pid;  // reaped before returning
  EXPECT_TRUE(ends(grandchild));
  EXPECT_EQ(kill(released_pid, 0), 0);
  kill(released_pid, SIGKILL);
  EXPECT_TRUE(vanishes(released_pid));
  EXPECT_FALSE(held->wait());  // already reaped by the stop
}

// The parent-death signal: a copy of this program in the role of the shell starts a child and is killed;
// the child ends with it. This test makes itself the subreaper, so the orphan comes to it and is waited for here.
TEST(Process, AKilledShellTakesItsChildrenAlong) {
  if (const char* out = getenv("MR_PROCESS_SHELL_ROLE")) {
    auto child = platform::spawn_process(sh("exec sleep 30"));
    if (!child) return;
    ASSERT_TRUE(platform::write_file(out, std::to_string(child->pid())));
    pause();
  }
  fakes::TempDir t;
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ProcessBuilder b{"/proc/self/exe", {"--gtest_filter=Process.AKilledShellTakesItsChildrenAlong"},
                   {{"MR_PROCESS_SHELL_ROLE", (t.path() / "pid").string()}}, {}, Stdio::null(), Stdio::null(), {}};
  auto shell = platform::spawn_process(b);
  ASSERT_TRUE(shell) << shell.error();
  std::string text;
  for (int i = 0; i < 1000 && text.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    text = platform::read_file(t.path() / "pid").value_or("");
  }
  ASSERT_FALSE(text.empty());
  pid_t orphan = std::stoi(text);
  kill(shell->pid(), SIGKILL);
  EXPECT_EQ(shell->wait().value(), 128 + SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(orphan, &status, 0), orphan);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(Process, EnvVar) {
  setenv("MR_PROCESS_TEST_VAR", "v", 1);
  EXPECT_EQ(platform::env_var("MR_PROCESS_TEST_VAR"), "v");
  EXPECT_EQ(platform::env_var("MR_PROCESS_TEST_UNSET_VAR"), std::nullopt);
}

}  // namespace

namespace {

// A child that ends by itself leaves what it started behind in its group; reaping it stops that too, whether
// the child is waited for or its output captured.
TEST(Process, ReapingAChildThatEndedStopsWhatItLeftInItsGroup) {
  const char* script = "sleep 30 >/dev/null 2>&1 & echo $!";
  {
    auto b = sh(script);
    b.out = Stdio::pipe();
    auto child = platform::spawn_process(b);
    ASSERT_TRUE(child) << child.error();
    pid_t grandchild = read_pid(child->stdout_fd());
    auto code = child->wait();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(ends(grandchild)) << "after wait";
  }
  {
    auto r = platform::run_and_capture(sh(script), 10s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_TRUE(ends(std::stoi(r->out))) << "after capture";
  }
}

}  // namespace
