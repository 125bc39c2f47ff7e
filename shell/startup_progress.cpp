#include "shell/startup_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "services/json_text.h"

namespace shell {

using services::append_json_number;
using services::append_json_string;
using services::append_raw;

namespace {

using platform::Json;

// Whole milliseconds, the fraction cut off; nothing below zero.
std::uint64_t whole_ms(services::Clock::duration d) {
  if (d <= services::Clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::uint64_t ms_since(const std::optional<services::Clock::time_point>& from, services::Clock::time_point now) {
  return from ? whole_ms(now - *from) : 0;
}

// The document form. Objects are filled by emplace: the initializer-list form copies every member once more.
Json entry_json(services::DownloadEntry d) {
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  members.emplace("bytes", d.bytes);
  members.emplace("done", d.done);
  members.emplace("name", std::move(d.name));
  return out;
}

Json step_times_json(const std::vector<std::pair<std::string, services::Clock::duration>>& took) {
  // An object keeps its keys in byte order; a later pair of the same name replaces the earlier one.
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  for (const auto& [name, d] : took) members.insert_or_assign(name, whole_ms(d));
  return out;
}

Json downloads_json(std::vector<services::DownloadEntry> downloads) {
  Json out(Json::value_t::array);
  auto& items = out.get_ref<Json::array_t&>();
  items.reserve(downloads.size());
  for (auto& d : downloads) items.push_back(entry_json(std::move(d)));
  return out;
}

Json reply_json(services::Startup s, services::Clock::time_point now) {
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

void append_entry(std::string& out, const services::DownloadEntry& d) {
  append_raw(out, "{\"bytes\":");
  append_json_number(out, d.bytes);
  append_raw(out, d.done ? ",\"done\":true,\"name\":" : ",\"done\":false,\"name\":");
  append_json_string(out, d.name);
  append_raw(out, "}");
}

// The names in byte order, picked by repeated scans: the list holds at most the five steps, and a scan
// needs no memory of its own. Of equal names the later pair counts.
void append_step_times(std::string& out, const std::vector<std::pair<std::string, services::Clock::duration>>& took) {
  append_raw(out, "{");
  const std::string* written = nullptr;
  for (;;) {
    const std::pair<std::string, services::Clock::duration>* next = nullptr;
    for (const auto& pair : took) {
      if (written && pair.first <= *written) continue;
      if (!next || pair.first <= next->first) next = &pair;
    }
    if (!next) break;
    if (written) append_raw(out, ",");
    append_json_string(out, next->first);
    append_raw(out, ":");
    append_json_number(out, whole_ms(next->second));
    written = &next->first;
  }
  append_raw(out, "}");
}

}  // namespace

void write_startup_progress(std::string& out, const services::Startup& s, services::Clock::time_point now) {
  // Keys in byte order, as the document form has them.
  append_raw(out, "{\"detail\":");
  append_json_string(out, s.detail);
  append_raw(out, ",\"downloads\":[");
  for (std::size_t i = 0; i < s.downloads.size(); ++i) {
    if (i > 0) append_raw(out, ",");
    append_entry(out, s.downloads[i]);
  }
  append_raw(out, "],\"elapsed_ms\":");
  append_json_number(out, ms_since(s.started, now));
  append_raw(out, ",\"error\":");
  if (s.error) {
    append_json_string(out, *s.error);
  } else {
    append_raw(out, "null");
  }
  append_raw(out, s.gpu ? ",\"gpu\":true,\"python\":" : ",\"gpu\":false,\"python\":");
  if (s.python) {
    append_entry(out, *s.python);
  } else {
    append_raw(out, "null");
  }
  append_raw(out, ",\"received\":");
  append_json_number(out, s.received);
  append_raw(out, !s.setup   ? ",\"setup\":null,\"step\":"
                  : *s.setup ? ",\"setup\":true,\"step\":"
                             : ",\"setup\":false,\"step\":");
  append_json_string(out, s.step);
  append_raw(out, ",\"step_ms\":");
  append_json_number(out, ms_since(s.step_started, now));
  append_raw(out, ",\"took_ms\":");
  append_step_times(out, s.took);
  append_raw(out, "}");
}

std::string startup_progress_text(platform::App& app) {
  // One lock for one consistent snapshot, written into text that was given room beforehand (enough for
  // well over a hundred downloads), so that writers wait only for the writing; a larger record still fits,
  // the string grows.
  std::string text;
  text.reserve(16384);
  {
    auto s = app.state<services::Startup>().lock();
    write_startup_progress(text, *s, services::Clock::now());
  }
  return text;
}

Json startup_progress_json(const services::Startup& s, services::Clock::time_point now) { return reply_json(s, now); }

}  // namespace shell
