#pragma once
// The two HTTP exchanges with the engine: the readiness probe and the thank-you.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/app.h"

namespace engine {

// The engine process as the probe watches it: made from its pid, or given by tests.
struct EngineWatch {
  std::function<std::optional<int>()> exit_code;          // set once the engine has ended
  std::function<bool(std::uint16_t port)> owns_listener;  // the listener on 127.0.0.1:port is the engine's own
};
EngineWatch watch_engine_process(pid_t pid);

// Ready once the engine answers and the listening socket is its own; fails at once when the engine ends.
platform::Status wait_for_engine(platform::App& app, std::uint16_t port, const EngineWatch& engine);
bool post_flair(std::uint16_t port);
void flair_thread(platform::AppHandle app, std::uint16_t port);

// The exact request bytes and the hook script the exchanges use.
inline constexpr std::string_view kReadinessRequest = "GET /api/projects HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
inline constexpr std::string_view kFlairRequest =
    "POST /api/support/flair HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::string_view kFlairHook = "window.supportFlairArrived && window.supportFlairArrived()";

// The time limits of the exchanges; the functions above use the defaults, tests shorten them.
struct ExchangeTiming {
  std::chrono::seconds limit{180};  // whole seconds, tested before each probe attempt
  std::chrono::milliseconds read_timeout{5000};  // for a whole attempt: connecting and reading
  std::chrono::milliseconds pause{250};  // after each failed probe attempt
};
platform::Status wait_for_engine(platform::App& app, std::uint16_t port, const EngineWatch& engine,
                                 const ExchangeTiming& timing);
bool post_flair(std::uint16_t port, const ExchangeTiming& timing);

// Whether the first receive (at most 16 bytes, zero-filled beforehand) accepts the reply.
bool reply_accepted(const char (&buffer)[16]);

}  // namespace engine
