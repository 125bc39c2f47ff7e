// The four commands that wait for the user or a child process: each runs as its own task, with the waiting
// part on the blocking pool, so the UI thread never waits.
#include <optional>
#include <string>

#include "engine/gpu.h"
#include "shell/command_bodies.h"
#include "shell/songs_folder.h"

namespace shell {

using platform::Json;

void pick_folder_task_body(const platform::Invocation& inv) {
  auto start = platform::arg_string(inv, "start");
  if (!start) return inv.resolver->reject(start.error());
  auto picked = inv.app->tasks()
                    .run_blocking<std::optional<std::string>>([app = inv.app, start = *start] { return pick_songs_folder(*app, start); })
                    .join();
  // A failed picker counts as a cancelled one.
  if (picked && *picked) return inv.resolver->resolve(**picked);
  inv.resolver->resolve(nullptr);
}

void change_songs_folder_task_body(const platform::Invocation& inv) {
  // The flow tells the user about its own failures; the page only learns that it has ended.
  (void)inv.app->tasks()
      .run_blocking<void>([app = inv.app] { change_songs_folder_flow(*app); })
      .join();
  inv.resolver->resolve(nullptr);
}

void set_gpu_task_body(const platform::Invocation& inv) {
  auto enabled = platform::arg_bool(inv, "enabled");
  if (!enabled) return inv.resolver->reject(enabled.error());
  auto outcome = inv.app->tasks()
                     .run_blocking<platform::Result<bool>>(
                         [app = inv.app, wanted = *enabled] { return engine::confirm_gpu_switch(*app, wanted); })
                     .join();
  if (!outcome) return inv.resolver->reject(outcome.error().text);
  if (!*outcome) return inv.resolver->reject(outcome->error());
  inv.resolver->resolve(**outcome);
}

void gpu_status_task_body(const platform::Invocation& inv) {
  auto probe = inv.app->tasks().run_blocking<std::optional<engine::GpuInfo>>([] { return engine::read_gpu_probe(); }).join();
  if (!probe || !*probe) return inv.resolver->resolve(nullptr);
  const engine::GpuInfo& info = **probe;
  Json reply = Json::object();
  reply["card"] = info.card;
  reply["driver_ok"] = info.driver_ok;
  reply["enabled"] = engine::gpu_pref(*inv.app);  // read now, after the probe has ended
  reply["supported"] = info.supported;
  inv.resolver->resolve(std::move(reply));
}

}  // namespace shell
