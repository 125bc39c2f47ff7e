#pragma once
// Lays out the stand-in engine as the real one would be found: resources/app/mix-riveter.py beside the
// executable and env/bin/python in the data folder (a link to the system's Python 3).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/engine_paths.h"
#include "tests/fakes/fake_app.h"

namespace testing_support {

namespace fs = std::filesystem;

inline fs::path system_python() {
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
    if (fs::exists(p)) return p;
  return {};
}

struct StandinLayout {
  explicit StandinLayout(fakes::FakeApp& app) {
    paths = *engine::engine_paths(app);
    fs::create_directories(paths.app_dir);
    fs::copy_file(fs::path(MR_FIXTURES_DIR) / "engine/mix-riveter.py", paths.app_dir / "mix-riveter.py");
    fs::create_directories(paths.data_dir / "env/bin");
    fs::create_directories(paths.data_dir / "logs");
    fs::create_symlink(system_python(), paths.data_dir / "env/bin/python");
  }
  fs::path log() const { return paths.data_dir / "logs/server.log"; }
  engine::EnginePaths paths;
};

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the process has ended and been reaped (its /proc entry is gone) within the time given.
inline bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace testing_support
