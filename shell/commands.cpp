// The command handler: picks the command by its exact name.
#include "shell/commands.h"

#include <string_view>

#include "platform/app.h"
#include "shell/command_bodies.h"

namespace shell {

namespace {

using Body = void (*)(const platform::Invocation&);

struct Command {
  std::string_view name;
  Body body;
  bool runs_as_task;  // waits for the user or a child process, so never on the UI thread
};

constexpr Command commands[] = {
    {"startup_progress", startup_progress_command, false},
    {"translations", translations_command, false},
    {"folder_prompt", folder_prompt_command, false},
    {"use_songs_folder", use_songs_folder_command, false},
    {"language_changed", language_changed_command, false},
    {"pick_folder", pick_folder_task_body, true},
    {"change_songs_folder", change_songs_folder_task_body, true},
    {"set_gpu", set_gpu_task_body, true},
    {"gpu_status", gpu_status_task_body, true},
};

}  // namespace

bool dispatch_command(platform::Invocation inv) {
  for (const auto& command : commands) {
    if (command.name != inv.command) continue;
    if (!command.runs_as_task) {
      command.body(inv);
      return true;
    }
    auto app = inv.app;
    // The task owns the invocation and answers it later.
    app->tasks().spawn_task([body = command.body, inv = std::move(inv)] { body(inv); });
    return true;
  }
  return false;
}

}  // namespace shell
