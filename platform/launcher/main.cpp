// The executable: sets the UI process's switches, then loads and runs the program in the same process.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exit_signals.h"
#include "platform/launcher/ui_switches.h"

namespace {

using namespace platform::launcher;

// Only this thread exists here: this executable links nothing but the C and C++ runtimes.
void set_switches() {
  std::string names;
  for (const auto& s : kSwitches) {
    if (!s.wanted()) continue;
    setenv(s.name, s.value, 1);
    names += (names.empty() ? "" : ",") + std::string(s.name);
  }
  setenv(kSetByLauncher, names.c_str(), 1);
  if (auto id = platform::env_var(kStartupId)) {
    setenv(kStartupIdKept, id->c_str(), 1);
    unsetenv(kStartupId);
  }
}

// The program library lies beside the executable, wherever a link to it was started from.
std::string beside_executable(const char* name) {
  std::string path(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return name;
  path.resize(static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
  // A stop in these first moments waits for the program's handler, which ends the program as it does later.
  sigset_t exit_signals, start_mask;
  sigemptyset(&exit_signals);
  for (int signal : platform::kExitSignals) sigaddset(&exit_signals, signal);
  sigprocmask(SIG_BLOCK, &exit_signals, &start_mask);

  set_switches();

  const std::string library = beside_executable(MR_PROGRAM_LIBRARY);
  void* program = dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!program) {
    std::fprintf(stderr, "mix-riveter: not started: cannot load the program: %s\n", dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<Entry>(dlsym(program, kEntry));
  if (!entry) {
    std::fprintf(stderr, "mix-riveter: not started: %s has no entry %s\n", library.c_str(), kEntry);
    return 1;
  }
  return entry(argc, argv, &start_mask);
}
