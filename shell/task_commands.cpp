// The four commands that wait for the user or a child process: each runs as its own task, with the waiting
// part on the blocking pool, so the UI thread never waits.
#include <optional>
#include <string>

#include "engine/gpu.h"
#include "shell/command_bodies.h"
#include "shell/songs_folder.h"

namespace shell {

using platform::Json;

// Each task reads its arguments and hands the waiting part to the blocking pool with the reply as its
// continuation, so no task holds a thread while the user or a child process is waited for.

void pick_folder_task_body(const platform::Invocation& inv) {
  auto start = platform::arg_string(inv, "start");
  if (!start) return inv.resolver->reject(start.error());
  inv.app->tasks().run_blocking_then<std::optional<std::string>>(
      [app = inv.app, start = *start] { return pick_songs_folder(*app, start); },
      [resolver = inv.resolver](std::expected<std::optional<std::string>, platform::JoinError> picked) {
        // A failed picker counts as a cancelled one.
        if (picked && *picked) return resolver->resolve(**picked);
        resolver->resolve(nullptr);
      });
}

void change_songs_folder_task_body(const platform::Invocation& inv) {
  // The flow tells the user about its own failures; the page only learns that it has ended.
  inv.app->tasks().run_blocking_then<void>([app = inv.app] { change_songs_folder_flow(*app); },
                                           [resolver = inv.resolver](std::expected<void, platform::JoinError>) {
                                             resolver->resolve(nullptr);
                                           });
}

void set_gpu_task_body(const platform::Invocation& inv) {
  auto enabled = platform::arg_bool(inv, "enabled");
  if (!enabled) return inv.resolver->reject(enabled.error());
  inv.app->tasks().run_blocking_then<platform::Result<bool>>(
      [app = inv.app, wanted = *enabled] { return engine::confirm_gpu_switch(*app, wanted); },
      [resolver = inv.resolver](std::expected<platform::Result<bool>, platform::JoinError> outcome) {
        if (!outcome) return resolver->reject(outcome.error().text);
        if (!*outcome) return resolver->reject(outcome->error());
        resolver->resolve(**outcome);
      });
}

void gpu_status_task_body(const platform::Invocation& inv) {
  // Calls that come while nvidia-smi runs wait for its one answer without a thread each.
  engine::with_gpu_probe(inv.app->tasks(), [app = inv.app, resolver = inv.resolver](const std::optional<engine::GpuInfo>& probe) {
    if (!probe) return resolver->resolve(nullptr);
    Json reply = Json::object();
    reply["card"] = probe->card;
    reply["driver_ok"] = probe->driver_ok;
    reply["enabled"] = engine::gpu_pref(*app);  // read now, after the probe has ended
    reply["supported"] = probe->supported;
    resolver->resolve(std::move(reply));
  });
}

}  // namespace shell
