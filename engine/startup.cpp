#include "engine/startup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <utility>

#include "engine/engine_http.h"
#include "engine/engine_paths.h"
#include "engine/server.h"
#include "engine/startup_hooks.h"
#include "engine/uv_sync.h"
#include "platform/channel.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/url.h"
#include "services/flair.h"
#include "services/prefs.h"
#include "services/startup_state.h"
#include "services/text.h"

namespace engine {

namespace {

std::string couldnt_create(const std::filesystem::path& folder, const std::string& error) {
  return "Couldn't create " + platform::display_text(folder) + ": " + error;
}

// The question is published before the page is told, so whichever of the page's own query and this call
// comes second finds it already shown.
void ask_page_for_songs_folder(platform::App& app, const std::string& suggested) {
  auto window = app.find_window("main");
  if (!window) return;
  auto url = window->current_url();
  if (!url) return;
  auto parsed = platform::parse_url(*url);
  if (!parsed) return;
  if (parsed->host == "127.0.0.1") return;  // already the engine's interface
  (void)window->eval_script("askForSongsFolder(" + platform::Json(suggested).dump() + ")");
}

platform::Result<std::string> ask_for_songs_folder(platform::App& app) {
  auto home = app.folders().home_dir();
  if (!home) return platform::fail(home.error());
  const std::string suggested = platform::display_text(*home / "mix-riveter");

  auto [sender, receiver] = platform::text_channel();
  app.state<services::FolderPrompt>().lock()->pending = services::PendingPrompt{suggested, std::move(sender)};
  ask_page_for_songs_folder(app, suggested);

  auto answer = receiver.recv();
  if (!answer) return platform::fail(services::tr(app, "No songs folder was chosen"));
  if (auto stored = services::set_pref(app, "songs_dir", platform::Json(*answer)); !stored)
    return platform::fail(stored.error());
  return std::move(*answer);
}

platform::Result<std::string> settle_songs_folder(platform::App& app) {
  auto prefs = services::read_prefs(app);
  if (auto it = prefs.find("songs_dir"); it != prefs.end() && it->is_string()) return it->get<std::string>();
  return ask_for_songs_folder(app);
}

std::string details_in_log(platform::App& app, const EnginePaths& paths) {
  return services::tr_fmt(app, "Details are in {path}",
                          {{"path", platform::display_text(paths.data_dir / "logs" / "server.log")}});
}

std::string setup_crashed(platform::App& app, const std::string& message) {
  auto text = services::tr(app, "Setting up the audio engine crashed");
  return message.empty() ? text : text + ":\n\n" + message;
}

// The setup thread's body. Its failure is published at once, so the splash page shows it even while the start-up
// thread still waits for the songs folder; the sequence ends with the same text once it joins.
platform::Status setup_and_publish(platform::AppHandle app, const EnginePaths& paths) {
  try {
    auto done = engine_setup_thread(app, paths);
    // A uv stopped by the shell (exit, restart) is no failure to show.
    if (!done && !platform::stopping()) record_startup_error(*app, done.error());
    return done;
  } catch (const std::exception& e) {
    record_startup_error(*app, setup_crashed(*app, e.what()));
    throw;
  } catch (...) {
    record_startup_error(*app, setup_crashed(*app, ""));
    throw;
  }
}

// An engine that ended early because its port was taken says so in its log, in the system's words (Python and
// the servers built on it write "[Errno 98] Address already in use", some in lower case).
bool log_says_address_in_use(const EnginePaths& paths) {
  constexpr std::size_t kLogLimit = 1 << 20;
  auto log = platform::read_regular_file(paths.data_dir / "logs" / "server.log", kLogLimit);
  if (!log) return false;
  std::ranges::transform(*log, log->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return log->find("address already in use") != std::string::npos;
}

// Starts the engine and waits until it answers. The port is chosen free and then released, so another program
// can take it before the engine binds it: the engine is then started again on a new port, within the same limit.
platform::Result<std::uint16_t> start_engine(platform::App& app, const EnginePaths& paths,
                                             const std::string& songs_dir, const ExchangeTiming& timing) {
  constexpr int kPortTries = 3;
  const auto began = std::chrono::steady_clock::now();
  for (int tries = 1;; ++tries) {
    auto port = pick_free_port();
    if (!port) return platform::fail("Couldn't choose a port on 127.0.0.1: " + port.error());
    auto child = spawn_engine_server(app, paths, songs_dir, *port);
    if (!child) return platform::fail(child.error());
    const auto engine = watch_engine_process(child->pid());
    app.state<Server>().lock()->child = std::move(*child);

    auto ready = wait_for_engine(app, *port, engine, timing, began);
    if (ready) return *port;
    stop_engine_server(app);
    const auto& why = ready.error();
    const bool taken = why.kind == EngineNotReady::port_taken ||
                       (why.kind == EngineNotReady::ended && log_says_address_in_use(paths));
    // Never a new engine once the shell is stopping.
    if (taken && tries < kPortTries && !platform::stopping()) continue;
    const std::string text = taken ? port_taken_text(app, *port) : why.text;
    return platform::fail(text + "\n\n" + details_in_log(app, paths));
  }
}

}  // namespace

void startup_thread(platform::AppHandle app, const StartupHooks& hooks) {
  if (auto r = run_startup(app, hooks); !r) {
    // A start-up cut short by the exit or a restart (its uv stopped by the shell) is no failure to show.
    if (!platform::stopping()) record_startup_error(*app, r.error());
    return;
  }
  watch_engine(app);
}

void watch_engine(platform::AppHandle app) {
  pid_t pid = -1;
  {
    auto server = app->state<Server>().lock();
    if (!server->child) return;
    pid = server->child->pid();
  }
  const int code = platform::wait_until_ended(pid);
  std::optional<platform::Child> ended;
  {
    auto server = app->state<Server>().lock();
    // Not there any more, or another one: it was stopped on purpose (exit, restart), nothing to tell.
    if (!server->child || server->child->pid() != pid) return;
    ended = std::exchange(server->child, std::nullopt);
  }
  // Stopped at once: what is left of its group goes with it, and it is reaped.
  platform::kill_process(std::move(*ended));

  std::string text =
      services::tr_fmt(*app, "The audio engine stopped (exit code {code}).", {{"code", std::to_string(code)}});
  if (auto paths = engine_paths(*app)) text += "\n\n" + details_in_log(*app, *paths);
  record_startup_error(*app, text);
  // Back to the built-in page, which shows the start-up record's error.
  auto window = app->find_window("main");
  if (!window) return;
  for (const auto& config : app->context().windows)
    if (config.label == "main") (void)window->navigate_to(platform::local_page_url(config.url));
}

StartupHooks startup_hooks() {
  StartupHooks hooks;
  // End-to-end tests shorten the wait for the engine (whole seconds); it is never lengthened.
  if (auto limit = platform::env_var("MIX_RIVETER_ENGINE_WAIT_S")) {
    auto seconds = platform::read_unsigned(*limit);
    if (seconds && *seconds > 0 && *seconds < static_cast<std::uint64_t>(hooks.engine_timing.limit.count()))
      hooks.engine_timing.limit = std::chrono::seconds(*seconds);
  }
  return hooks;
}

platform::Status run_startup(platform::AppHandle app, const StartupHooks& hooks) {
  auto paths = engine_paths(*app);
  if (!paths) return platform::fail(paths.error());
  for (const auto& folder : {paths->data_dir, paths->data_dir / "logs"})
    if (auto made = platform::create_folders(folder); !made)
      return platform::fail(couldnt_create(folder, made.error()));
  const bool fresh = !platform::path_exists(paths->data_dir / "env");
  {
    auto s = app->state<services::Startup>().lock();
    s->started = services::Clock::now();
    s->fresh = fresh;
    services::set_step(*s, "check");
  }

  // Joined below, before the engine starts.
  auto setup = platform::spawn_thread<platform::Status>(
      [app, paths = *paths]() { return setup_and_publish(app, paths); });
  // Without the setup thread there is no environment to start the engine from: end at once rather than
  // leave the splash page waiting.
  if (!setup)
    return platform::fail(
        services::tr_fmt(*app, "Setting up the audio engine couldn't start: {error}", {{"error", setup.error()}}));

  // From here until the join, a failure leaves the setup thread running to its end; its result is dropped.
  auto songs_dir = settle_songs_folder(*app);
  if (!songs_dir) return platform::fail(songs_dir.error());
  if (auto made = platform::create_folders(*songs_dir); !made)
    return platform::fail(couldnt_create(*songs_dir, made.error()));

  auto provisioned = setup->join();
  if (!provisioned) return platform::fail(setup_crashed(*app, provisioned.error().message));
  if (!*provisioned) return platform::fail(provisioned->error());

  enter_engine_step(*app);
  auto port = start_engine(*app, *paths, *songs_dir, hooks.engine_timing);
  if (!port) return platform::fail(port.error());

  bool flair_pending = false;
  {
    auto flair = app->state<services::Flair>().lock();
    flair->port = *port;
    flair_pending = std::exchange(flair->pending, false);
  }
  if (flair_pending) (void)post_flair(*port, hooks.engine_timing);

  auto address = platform::parse_url("http://127.0.0.1:" + std::to_string(*port) + "/");
  if (!address) return platform::fail(address.error());
  auto window = app->find_window("main");
  if (!window) return platform::fail("No main window");
  if (auto moved = window->navigate_to(address->text); !moved) return platform::fail(moved.error());

  if (hooks.update_check) app->tasks().spawn_task([app, check = hooks.update_check] { check(app); });
  return {};
}

void record_startup_error(platform::App& app, const std::string& text) {
  // The first error stands: the splash page stops polling once it shows one, and a setup failure published
  // early is the cause of what follows.
  auto s = app.state<services::Startup>().lock();
  if (!s->error) s->error = text;
}

void enter_engine_step(platform::App& app) {
  auto s = app.state<services::Startup>().lock();
  services::set_step(*s, "engine");
  s->detail.clear();
}

}  // namespace engine
