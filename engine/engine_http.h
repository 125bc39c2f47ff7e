#pragma once
// The two HTTP exchanges with the engine: the readiness probe and the thank-you.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/port_owner.h"

namespace engine {

// The engine process as the probe watches it: made from its pid, or given by tests.
struct EngineWatch {
  std::function<std::optional<int>()> exit_code;                    // set once the engine has ended
  std::function<platform::PortHolder(std::uint16_t port)> holder;  // who listens on the port
};
EngineWatch watch_engine_process(pid_t pid);

// Why the engine did not become ready; `text` is the translated message for the user.
struct EngineNotReady {
  enum Kind {
    ended,        // the engine ended first
    port_taken,   // another program listens on the port
    unreachable,  // the engine listens on the port, but not where 127.0.0.1 reaches it
    timed_out,    // no answer within the limit
  } kind;
  std::string text;
};
using EngineReady = std::expected<void, EngineNotReady>;

// Ready once the engine answers and the listening socket is its own. Fails as soon as the reason is known:
// the engine ended, another program holds the port, or the engine cannot be reached at 127.0.0.1.
EngineReady wait_for_engine(platform::App& app, std::uint16_t port, const EngineWatch& engine);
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
// The text for a port another program holds.
std::string port_taken_text(platform::App& app, std::uint16_t port);
// `began`: when probing began, for the limit (the start-up sequence counts it across its tries of ports).
EngineReady wait_for_engine(platform::App& app, std::uint16_t port, const EngineWatch& engine,
                            const ExchangeTiming& timing,
                            std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now());
bool post_flair(std::uint16_t port, const ExchangeTiming& timing);

// Whether the first receive (at most 16 bytes, zero-filled beforehand) accepts the reply.
bool reply_accepted(const char (&buffer)[16]);

}  // namespace engine
