/*
 * Assembles the application and hands it to the event loop. It registers single-instance handling,
 * deep links, dialogs, the managed state objects, the command dispatcher and the setup hook on a
 * builder. It then creates the app context on its own thread with a dedicated stack size, and
 * builds the app from that context. Any failure prints to stderr and ends the process with code
 * 101.
 */
#include "shell/run.h"

#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"
#include "engine/server.h"
#include "platform/app_builder.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "services/flair.h"
#include "services/startup_state.h"
#include "services/translations.h"
#include "shell/commands.h"
#include "shell/links.h"
#include "shell/setup.h"

namespace shell {

namespace {

// Prints "what: text" and never returns, so it can close any error branch.
[[noreturn]] void fatal(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  // Not std::exit: other threads (GLib's, the services') may be running and must not see static destructors.
  platform::exit_process(101);
}

// Runs config::context_thread with kContextThreadStack as its stack size and waits for it. A
// failed spawn and a failed context are both fatal.
platform::AppContext build_context_on_its_thread() {
  auto pages = config::embedded_pages();
  // Joined at once below: the main thread waits for it.
  auto thread = platform::spawn_thread<platform::AppContext>(
      [pages = std::move(pages)]() mutable { return config::context_thread(std::move(pages)); },
      config::kContextThreadStack);
  if (!thread) fatal("unable to create thread with 8MiB stack", thread.error());
  // Blocks until the thread ends and yields either the context or its error.
  auto context = thread->join();
  if (!context) fatal("the generated application context failed during its creation", context.error().message);
  return std::move(*context);
}

}  // namespace

void run(int argc, char** argv) {
  platform::AppBuilder builder(argc, argv);
  builder.single_instance(handle_second_instance);
  builder.deep_link();
  builder.dialogs();
  // These managed objects are the state read later through app.state<T>(), as the folder prompt
  // and start-up progress commands do.
  builder.manage(engine::Server{});
  builder.manage(services::FolderPrompt{});
  builder.manage(services::Flair{});
  builder.manage(services::Startup{});
  builder.manage(services::Translations{});
  builder.command_handler(dispatch_command);
  builder.setup(setup_app);

  auto context = build_context_on_its_thread();

  // The context is moved into the app. If the build fails, the event loop is never entered.
  auto app = builder.build(std::move(context));
  if (!app) fatal("error while building the app", app.error());
  (*app)->run(engine::stop_engine_on_exit);
  std::abort();  // run() ends the process itself
}

}  // namespace shell
