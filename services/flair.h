#pragma once
// The engine's port once it is ready, and a thank-you that arrived before that.
#include <cstdint>
#include <optional>

namespace services {

struct Flair {
  std::optional<std::uint16_t> port;
  bool pending = false;
};

}  // namespace services
