/*
 * Moves the start-up record forward through a fixed step order, logging how long each finished
 * step ran.
 */
#include "services/startup_state.h"

#include <array>
#include <string_view>

namespace services {

namespace {
constexpr std::array<std::string_view, 5> kSteps = {"check", "python", "download", "install", "engine"};

int rank_of(std::string_view name) {
  for (std::size_t i = 0; i < kSteps.size(); ++i)
    if (kSteps[i] == name) return static_cast<int>(i);
  return -1;
}
}  // namespace

void set_step(Startup& s, const std::string& name, Clock::time_point now) {
  int next = rank_of(name);
  if (next < 0) return;
  int current = rank_of(s.step);
  // A current step of "" ranks -1 and so accepts any step; a repeat or a backward move, such as
  // python after download, is dropped.
  if (current >= 0 && next <= current) return;
  if (s.step_started) s.took.emplace_back(s.step, now - *s.step_started);
  s.step = name;
  s.step_started = now;
}

}  // namespace services
