#include "shell/startup_progress.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "services/json_text.h"

namespace shell {

using services::json_string_room;
using services::kJsonNumberRoom;
using services::write_json_number;
using services::write_json_string;
using services::write_literal;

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

// The text is written into room counted beforehand from the record's sizes, so that writing it needs no
// check and no allocation while the lock is held (when the string has that room already).
constexpr std::size_t kEntryRoom = 64;     // {"bytes":N,"done":false,"name":} and a comma, the name aside
constexpr std::size_t kStepTimeRoom = 24;  // a comma, a colon and N, the name aside
constexpr std::size_t kReplyRoom = 256;    // the eleven keys, three numbers and the brackets

char* write_entry(char* at, const services::DownloadEntry& d) {
  at = write_literal(at, "{\"bytes\":");
  at = write_json_number(at, d.bytes);
  at = d.done ? write_literal(at, ",\"done\":true,\"name\":") : write_literal(at, ",\"done\":false,\"name\":");
  at = write_json_string(at, d.name);
  *at++ = '}';
  return at;
}

// The names in byte order, picked by repeated scans: the list holds at most the five steps, and a scan
// needs no memory of its own. Of equal names the later pair counts.
char* write_step_times(char* at, const std::vector<std::pair<std::string, services::Clock::duration>>& took) {
  *at++ = '{';
  const std::string* written = nullptr;
  for (;;) {
    const std::pair<std::string, services::Clock::duration>* next = nullptr;
    for (const auto& pair : took) {
      if (written && pair.first <= *written) continue;
      if (!next || pair.first <= next->first) next = &pair;
    }
    if (!next) break;
    if (written) *at++ = ',';
    at = write_json_string(at, next->first);
    *at++ = ':';
    at = write_json_number(at, whole_ms(next->second));
    written = &next->first;
  }
  *at++ = '}';
  return at;
}

std::size_t reply_room(const services::Startup& s) {
  std::size_t room = kReplyRoom + json_string_room(s.detail.size()) + json_string_room(s.step.size());
  if (s.error) room += json_string_room(s.error->size());
  if (s.python) room += kEntryRoom + json_string_room(s.python->name.size());
  for (const auto& d : s.downloads) room += kEntryRoom + json_string_room(d.name.size());
  for (const auto& [name, d] : s.took) room += kStepTimeRoom + json_string_room(name.size());
  return room;
}

char* write_reply(char* at, const services::Startup& s, services::Clock::time_point now) {
  // Keys in byte order, as the document form has them.
  at = write_literal(at, "{\"detail\":");
  at = write_json_string(at, s.detail);
  at = write_literal(at, ",\"downloads\":[");
  for (std::size_t i = 0; i < s.downloads.size(); ++i) {
    if (i > 0) *at++ = ',';
    at = write_entry(at, s.downloads[i]);
  }
  at = write_literal(at, "],\"elapsed_ms\":");
  at = write_json_number(at, ms_since(s.started, now));
  at = write_literal(at, ",\"error\":");
  at = s.error ? write_json_string(at, *s.error) : write_literal(at, "null");
  at = s.gpu ? write_literal(at, ",\"gpu\":true,\"python\":") : write_literal(at, ",\"gpu\":false,\"python\":");
  at = s.python ? write_entry(at, *s.python) : write_literal(at, "null");
  at = write_literal(at, ",\"received\":");
  at = write_json_number(at, s.received);
  at = !s.setup   ? write_literal(at, ",\"setup\":null,\"step\":")
       : *s.setup ? write_literal(at, ",\"setup\":true,\"step\":")
                  : write_literal(at, ",\"setup\":false,\"step\":");
  at = write_json_string(at, s.step);
  at = write_literal(at, ",\"step_ms\":");
  at = write_json_number(at, ms_since(s.step_started, now));
  at = write_literal(at, ",\"took_ms\":");
  at = write_step_times(at, s.took);
  *at++ = '}';
  return at;
}

}  // namespace

void write_startup_progress(std::string& out, const services::Startup& s, services::Clock::time_point now) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + reply_room(s), [&](char* p, std::size_t) { return write_reply(p + old, s, now) - p; });
}

std::string startup_progress_text(platform::App& app) {
  // One lock for one consistent snapshot, written straight into text that was given room beforehand
  // (enough for well over a hundred downloads), so that writers wait only for the writing.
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
