#pragma once
// The engine's port once it is ready, a thank-you that arrived before that, and the one thread that posts
// thank-yous while the engine runs.
#include <cstdint>
#include <optional>

namespace services {

struct Flair {
  std::optional<std::uint16_t> port;
  bool pending = false;
  // A thank-you thread runs; links that come meanwhile merge into its posts instead of starting another.
  bool posting = false;
  // A link came that the running thread's current or last post does not cover: it posts once more.
  bool queued = false;
};

}  // namespace services
