#include "engine/uv_sync.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "engine/net_sampler.h"
#include "engine/setup_log.h"
#include "engine/uv_progress.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "services/prefs.h"
#include "services/startup_state.h"
#include "services/text.h"
#include "services/white_space.h"

namespace engine {

namespace {
constexpr std::string_view kFailedPrefix = "Setting up the audio engine failed:";

bool gpu_wanted(platform::App& app) {
  auto prefs = services::read_prefs(app);
  auto it = prefs.find("gpu");
  return it != prefs.end() && it->is_boolean() && it->get<bool>();
}
}  // namespace

platform::ProcessBuilder uv_command(const EnginePaths& paths, bool cuda) {
  platform::ProcessBuilder b;
  b.program = paths.bin_dir / "uv";
  b.args = {"sync", "--frozen", "--no-dev", "--compile-bytecode"};
  if (cuda) b.args.insert(b.args.end(), {"--extra", "cuda"});
  b.args.insert(b.args.end(), {"--project", paths.app_dir.string()});
  b.env = {
      {"UV_PROJECT_ENVIRONMENT", (paths.data_dir / "env").string()},
      {"UV_PYTHON_INSTALL_DIR", (paths.data_dir / "python").string()},
      {"UV_CACHE_DIR", (paths.data_dir / "uv-cache").string()},
      {"UV_PYTHON_PREFERENCE", "only-managed"},
      {"UV_NO_PROGRESS", "1"},
      // Plain lines whatever the user's terminal settings: coloured ones match none of the progress rules.
      {"NO_COLOR", "1"},
  };
  b.env_remove = {"FORCE_COLOR", "CLICOLOR_FORCE"};
  b.in = platform::Stdio::null();
  b.out = platform::Stdio::null();
  b.err = platform::Stdio::pipe();
  return b;
}

std::string fallback_reason(std::string_view error, std::string_view prefix) {
  if (!prefix.empty())
    while (error.starts_with(prefix)) error.remove_prefix(prefix.size());
  return std::string(services::trim_white_space(error));
}

platform::Status uv_sync(platform::App& app, const EnginePaths& paths, bool cuda) {
  const auto command = uv_command(paths, cuda);
  auto& startup = app.state<services::Startup>();
  {
    auto s = startup.lock();
    s->received = 0;
    s->gpu = cuda;
  }
  auto child = platform::spawn_process(command);
  if (!child) return platform::fail("Couldn't run " + platform::display_text(command.program) + ": " + child.error());

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto sampler = platform::start_thread([app = app.handle(), stop] { network_monitor_thread(app, stop); }, 0);
  if (!sampler) {
    // The setup thread ends abnormally and uv runs on to its end (the child is reaped in the background).
    throw std::runtime_error(sampler.error());
  }
  sampler->detach();  // ends by itself once the stop flag is set

  // The log is opened only once uv runs, so a failed start leaves the previous run's log; a log that cannot
  // be opened (or is no regular file) is left unwritten, as a failed write would be.
  auto log_fd = platform::open_log_file(paths.data_dir / "logs" / "setup.log", true);
  SetupLog log(log_fd ? *log_fd : -1);
  LastLines tail;
  {
    // The output ends when uv ends, also while something uv started still holds the pipe.
    platform::ChildOutput output(*child, child->stderr_fd());
    LineReader reader([&output](char* buffer, std::size_t size) { return output.read(buffer, size); });
    read_uv_output(reader, startup, [&](std::string_view line) {
      log.add(line);
      tail.add(line);
    });
  }
  child->close_pipes();  // a helper of uv still writing gets a broken pipe rather than blocking
  auto code = child->wait();  // what is left of uv's process group goes with it
  stop->store(true);
  if (!code) return platform::fail(code.error());
  if (*code == 0) return {};
  return platform::fail(services::tr(app, kFailedPrefix) + "\n\n" + tail.text());
}

platform::Status setup_engine(platform::App& app, const EnginePaths& paths) {
  if (!gpu_wanted(app)) return uv_sync(app, paths, false);
  auto first = uv_sync(app, paths, true);
  if (first) return {};
  // A run that the shell ended as it stops (exit, restart) says nothing about the extra: the preference stays
  // and nothing else runs, so the next start tries the extra again.
  if (platform::stopping()) return first;
  (void)services::set_pref(app, "gpu", false);
  if (auto second = uv_sync(app, paths, false); !second) return second;

  platform::MessageDialog warning;
  warning.title = services::tr(app, "Graphics card");
  warning.text = services::tr(app,
                              "Couldn't set up graphics card support, so separating stays on the processor. "
                              "You can try again in Settings.") +
                 "\n\n" + fallback_reason(first.error(), services::tr(app, kFailedPrefix));
  warning.kind = platform::DialogKind::Warning;
  app.dialogs().show(warning);
  return {};
}

platform::Status engine_setup_thread(platform::AppHandle app, EnginePaths paths) {
  return setup_engine(*app, paths);
}

}  // namespace engine
