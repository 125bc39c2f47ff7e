#pragma once
// The two HTTP exchanges with the engine: the readiness probe and the thank-you.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/app.h"

namespace engine {

platform::Status wait_for_engine(platform::App& app, std::uint16_t port);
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
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds pause{250};  // after each failed probe attempt
};
platform::Status wait_for_engine(platform::App& app, std::uint16_t port, const ExchangeTiming& timing);
bool post_flair(std::uint16_t port, const ExchangeTiming& timing);

// Whether the first receive (at most 16 bytes, zero-filled beforehand) accepts the reply.
bool reply_accepted(const char (&buffer)[16]);

}  // namespace engine
