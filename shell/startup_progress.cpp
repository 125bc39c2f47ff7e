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

// Objects are filled by emplace: the initializer-list form copies every member once more.
// Taken by value: the reply of the managed record moves its snapshot's texts in.
Json entry_json(engine::DownloadEntry d) {
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  members.emplace("bytes", d.bytes);
  members.emplace("done", d.done);
  members.emplace("name", std::move(d.name));
  return out;
}

Json step_times_json(const std::vector<std::pair<std::string, engine::Clock::duration>>& took) {
  // An object keeps its keys in byte order; a later pair of the same name replaces the earlier one.
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  for (const auto& [name, d] : took) members.insert_or_assign(name, whole_ms(d));
  return out;
}

Json downloads_json(std::vector<engine::DownloadEntry> downloads) {
  Json out(Json::value_t::array);
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(downloads.size());
  for (auto& d : downloads) items.push_back(entry_json(std::move(d)));
  return out;
}

Json reply_json(engine::Startup s, engine::Clock::time_point now) {
  Json reply(Json::value_t::object);
  auto& members = reply.get_ref<Json::object_t&>();
  members.emplace("detail", std::move(s.detail));
  members.emplace("downloads", downloads_json(std::move(s.downloads)));
  members.emplace("elapsed_ms", ms_since(s.started, now));
  members.emplace("error", s.error ? Json(std::move(*s.error)) : Json(nullptr));
  members.emplace("gpu", s.gpu);
  members.emplace("python", s.python ? entry_json(std::move(*s.python)) : Json(nullptr));
  members.emplace("received", s.received);
  members.emplace("setup", s.setup ? Json(*s.setup) : Json(nullptr));
  members.emplace("step", std::move(s.step));
  members.emplace("step_ms", ms_since(s.step_started, now));
  members.emplace("took_ms", step_times_json(s.took));
  return reply;
}

}  // namespace

Json startup_progress_json(const engine::Startup& s, engine::Clock::time_point now) { return reply_json(s, now); }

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
  return reply_json(std::move(*snapshot), now);
}

}  // namespace shell
