#pragma once
// The application builder: services (started during build, in registration order), managed states,
// the command handler, the setup hook; then the event loop with a run callback.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/app_context.h"
#include "platform/bridge.h"
#include "platform/result.h"

namespace platform {

using SetupHook = std::function<Status(AppHandle)>;
using RunCallback = std::function<void(AppHandle, RunEvent)>;
using SecondInstanceCallback =
    std::function<void(AppHandle, const std::vector<std::string>& args, const std::string& cwd)>;

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling (main) thread; ends the process.
  [[noreturn]] virtual void run(RunCallback callback) = 0;
};

class AppBuilder {
 public:
  // First in the program, before anything else starts: readies what the UI process needs of its environment,
  // which the launcher settled and which is never changed (platform/environment.h).
  static void prepare_process(int argc, char** argv);

  AppBuilder(int argc, char** argv);
  ~AppBuilder();

  AppBuilder& single_instance(SecondInstanceCallback on_second_launch);
  AppBuilder& deep_link();
  AppBuilder& dialogs();
  template <class T>
  AppBuilder& manage(T initial) {
    states_.manage<T>(std::move(initial));
    return *this;
  }
  AppBuilder& command_handler(CommandHandler handler);
  AppBuilder& setup(SetupHook hook);

  // Starts the services in registration order; a second launch that handed over ends here with exit code 0.
  Result<std::unique_ptr<Application>> build(AppContext context);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  StateRegistry states_;
};

}  // namespace platform
