#include "shell/startup_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace shell {

namespace {

using platform::Json;

// Whole milliseconds, the fraction cut off; nothing below zero.
std::uint64_t whole_ms(engine::Clock::duration d) {
  if (d <= engine::Clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::uint64_t ms_since(const std::optional<engine::Clock::time_point>& from, engine::Clock::time_point now) {
  return from ? whole_ms(now - *from) : 0;
}

Json entry_json(const engine::DownloadEntry& d) {
  return Json{{"bytes", d.bytes}, {"done", d.done}, {"name", d.name}};
}

Json step_times_json(const std::vector<std::pair<std::string, engine::Clock::duration>>& took) {
  // An object keeps its keys in byte order; a later pair of the same name replaces the earlier one.
  Json out = Json::object();
  for (const auto& [name, d] : took) out[name] = whole_ms(d);
  return out;
}

Json downloads_json(const std::vector<engine::DownloadEntry>& downloads) {
  Json out = Json::array();
  for (const auto& d : downloads) out.push_back(entry_json(d));
  return out;
}

}  // namespace

Json startup_progress_json(const engine::Startup& s, engine::Clock::time_point now) {
  Json reply = Json::object();
  reply["detail"] = s.detail;
  reply["downloads"] = downloads_json(s.downloads);
  reply["elapsed_ms"] = ms_since(s.started, now);
  reply["error"] = s.error ? Json(*s.error) : Json(nullptr);
  reply["gpu"] = s.gpu;
  reply["python"] = s.python ? entry_json(*s.python) : Json(nullptr);
  reply["received"] = s.received;
  reply["setup"] = s.setup ? Json(*s.setup) : Json(nullptr);
  reply["step"] = s.step;
  reply["step_ms"] = ms_since(s.step_started, now);
  reply["took_ms"] = step_times_json(s.took);
  return reply;
}

Json startup_progress(platform::App& app) {
  // One lock for one consistent snapshot: the record is copied and the clock read while it is held,
  // and the JSON is built after it is released so that writers wait as little as possible.
  std::optional<engine::Startup> snapshot;
  engine::Clock::time_point now;
  {
    auto s = app.state<engine::Startup>().lock();
    snapshot.emplace(*s);
    now = engine::Clock::now();
  }
  return startup_progress_json(*snapshot, now);
}

}  // namespace shell
