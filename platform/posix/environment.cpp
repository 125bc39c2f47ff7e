/*
 * Keeps the environment the program started with, split once into variables meant for the program
 * itself and the rest that children inherit, and builds edited copies of an environment list.
 * take_start_environment must run before threads start; until it runs, inherited_environment falls
 * back to the live environment and start_variable finds nothing.
 */
#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

extern char** environ;

namespace platform {

namespace {

struct StartEnvironment {
  std::vector<std::string> inherited;
  std::map<std::string, std::string> internal;
};

// Written once by take_start_environment, before any thread exists; read-only after.
const StartEnvironment* start_environment = nullptr;

// The text before the first '=', or the whole entry when it has none.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> live_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace

void take_start_environment(const std::vector<std::string>& internal) {
  if (start_environment) return;
  auto* taken = new StartEnvironment();
  for (auto& entry : live_environment()) {
    std::string name(name_of(entry));
    if (std::ranges::find(internal, name) != internal.end()) {
      // The value after '='; an entry with no '=' gives an empty value rather than reading past
      // its end.
      taken->internal[name] = entry.substr(std::min(entry.size(), name.size() + 1));
      continue;
    }
    taken->inherited.push_back(std::move(entry));
  }
  start_environment = taken;
}

std::vector<std::string> inherited_environment() {
  return start_environment ? start_environment->inherited : live_environment();
}

std::optional<std::string> start_variable(const std::string& name) {
  if (!start_environment) return std::nullopt;
  auto it = start_environment->internal.find(name);
  if (it == start_environment->internal.end()) return std::nullopt;
  return it->second;
}

// Example: base {A=1, B=2}, set {A: 3}, remove {B} gives {A=3}; a name that is both set and
// removed ends up absent.
std::vector<std::string> edit_environment(std::vector<std::string> base,
                                          const std::vector<std::pair<std::string, std::string>>& set,
                                          const std::vector<std::string>& remove) {
  std::erase_if(base, [&](const std::string& entry) {
    auto name = name_of(entry);
    return std::ranges::find(remove, name) != remove.end() ||
           std::ranges::any_of(set, [&](const auto& kv) { return kv.first == name; });
  });
  for (const auto& [name, value] : set) {
    if (std::ranges::find(remove, name) != remove.end()) continue;
    base.push_back(name + "=" + value);
  }
  return base;
}

std::optional<std::string> env_var(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace platform
