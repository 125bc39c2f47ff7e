#pragma once
// A fake application laid out like an installed one: resources/app with the stand-in engine,
// resources/bin/uv running the stand-in uv, the data and config folders in a temporary folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_paths.h"
#include "engine/server.h"
#include "platform/json.h"
#include "services/flair.h"
#include "services/startup_state.h"
#include "services/translations.h"
#include "tests/fakes/eventually.h"
#include "tests/fakes/fake_app.h"

namespace engine_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Engine startups run uv and python: a longer default limit than a thread needs.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return fakes::eventually(done, limit);
}

// The system's python3 when there is one: version-manager shims are slow to start.
inline constexpr const char* kPickPython = "PY=/usr/bin/python3\n[ -x \"$PY\" ] || PY=python3\n";

struct StartupFixture {
  std::shared_ptr<fakes::FakeApp> app = std::make_shared<fakes::FakeApp>();
  engine::EnginePaths paths;
  fs::path uv_record;

  StartupFixture() {
    app->states().manage<services::Startup>(services::Startup{});
    app->states().manage<services::FolderPrompt>(services::FolderPrompt{});
    app->states().manage<engine::Server>(engine::Server{});
    app->states().manage<services::Flair>(services::Flair{});
    app->states().manage<services::Translations>(services::Translations{});
    auto& f = app->fake_folders();
    paths = {f.resource / "resources" / "app", f.resource / "resources" / "bin", f.data};
    fs::create_directories(paths.app_dir);
    fs::create_directories(paths.bin_dir);
    fs::create_directories(f.config);
    fs::create_directories(f.home);
    uv_record = app->tmp.path() / "uv-record.jsonl";
    use_uv("quick");
    use_engine({});
  }
  ~StartupFixture() { engine::stop_engine_server(*app); }

  // resources/bin/uv: the stand-in uv with a scenario, sped up, recording each run.
  void use_uv(const std::string& scenario, int speed = 1000, const std::map<std::string, std::string>& knobs = {}) {
    auto uv = paths.bin_dir / "uv";
    std::string exports;
    for (const auto& [k, v] : knobs) exports += "export " + k + "=" + quoted(v) + "\n";
    write_text(uv, "#!/bin/sh\nexport MR_STANDIN_UV_SCENARIO=" + quoted(scenario) + "\nexport MR_STANDIN_UV_SPEED=" +
                       std::to_string(speed) + "\nexport MR_STANDIN_UV_RECORD=" + quoted(uv_record.string()) + "\n" +
                       exports + kPickPython + "exec \"$PY\" " + quoted(MR_FIXTURES_DIR "/uv") + " \"$@\"\n");
    fs::permissions(uv, fs::perms::owner_all);
  }

  // resources/app/mix-riveter.py: the stand-in engine with the given knobs in its environment.
  void use_engine(const std::map<std::string, std::string>& knobs) {
    std::string script = "import os, sys\n";
    for (const auto& [k, v] : knobs)
      script += "os.environ[" + platform::Json(k).dump() + "] = " + platform::Json(v).dump() + "\n";
    script += "real = " + platform::Json(std::string(MR_FIXTURES_DIR "/engine/mix-riveter.py")).dump() + "\n";
    script += "os.execv(sys.executable, [sys.executable, real] + sys.argv[1:])\n";
    write_text(paths.app_dir / "mix-riveter.py", script);
  }

  void set_prefs(const std::string& json) { write_text(app->fake_folders().config / "prefs.json", json); }
  platform::Json prefs() { return platform::Json::parse(read_text(app->fake_folders().config / "prefs.json")); }

  // One JSON object per uv run.
  std::vector<platform::Json> uv_runs() {
    std::vector<platform::Json> runs;
    std::istringstream in(read_text(uv_record));
    for (std::string line; std::getline(in, line);) runs.push_back(platform::Json::parse(line));
    return runs;
  }

  services::Startup startup() { return *app->state<services::Startup>().lock(); }

  // Waits for the songs folder question and takes it; empty when it was never asked.
  std::optional<services::PendingPrompt> take_folder_prompt() {
    std::optional<services::PendingPrompt> prompt;
    eventually([&] {
      prompt = std::move(app->state<services::FolderPrompt>().lock()->pending);
      return prompt.has_value();
    });
    return prompt;
  }
};

}  // namespace engine_test
