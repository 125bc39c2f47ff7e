// The readiness probe and the thank-you: hand-written HTTP/1.0 requests over a new loopback connection,
// judged by the first bytes of the reply alone.
#include "engine/engine_http.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/net.h"
#include "platform/process.h"
#include "services/text.h"

namespace engine {

bool reply_accepted(const char (&buffer)[16]) {
  return std::memcmp(buffer, "HTTP/1.1", 8) == 0 && std::memcmp(buffer + 8, " 200", 4) == 0;
}

namespace {

constexpr std::chrono::milliseconds kEndCheck{20};

enum class Attempt { ready, refused, failed };

// One probe attempt on a fresh connection, connecting and reading within `limit` together, so a listener that
// never accepts costs no more than one that accepts and never answers. Send failures are ignored: the receive
// decides.
Attempt probe_once(std::uint16_t port, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const auto began = clock::now();
  auto stream = platform::TcpStream::connect_loopback(port, limit);
  if (!stream) return stream.error().refused ? Attempt::refused : Attempt::failed;
  auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - began);
  (void)stream->set_read_timeout(std::max(left, std::chrono::milliseconds(1)));
  (void)stream->send_all(kReadinessRequest);
  char buffer[16] = {};
  auto got = stream->receive_once(buffer, sizeof buffer);
  return got && reply_accepted(buffer) ? Attempt::ready : Attempt::failed;
}

std::unexpected<EngineNotReady> not_ready(EngineNotReady::Kind kind, std::string text) {
  return std::unexpected(EngineNotReady{kind, std::move(text)});
}

}  // namespace

std::string port_taken_text(platform::App& app, std::uint16_t port) {
  return services::tr_fmt(app, "Another program is using port {port}.", {{"port", std::to_string(port)}});
}

EngineWatch watch_engine_process(pid_t pid) {
  return {[pid] { return platform::exit_code_if_ended(pid); },
          [pid](std::uint16_t port) { return platform::loopback_port_holder(pid, port); }};
}

EngineReady wait_for_engine(platform::App& app, std::uint16_t port, const EngineWatch& engine,
                            const ExchangeTiming& timing, std::chrono::steady_clock::time_point began) {
  using clock = std::chrono::steady_clock;
  using platform::PortHolder;
  const std::string port_text = std::to_string(port);
  for (;;) {
    // An engine that has ended will never answer: say so at once, with its exit code.
    if (auto code = engine.exit_code())
      return not_ready(EngineNotReady::ended,
                       services::tr_fmt(app, "The audio engine stopped before it was ready (exit code {code}).",
                                        {{"code", std::to_string(*code)}}));
    // The limit is tested before each attempt, so the last one may begin just before it and run to its end.
    if (std::chrono::duration_cast<std::chrono::seconds>(clock::now() - began) >= timing.limit) break;
    const auto before = engine.holder(port);
    const auto attempt = probe_once(port, timing.read_timeout);
    const auto holder = engine.holder(port);
    // An answer from a listener that is not the engine's (another program that took the port) is no answer.
    if (attempt == Attempt::ready && holder == PortHolder::process) return {};
    if (holder == PortHolder::other)
      return not_ready(EngineNotReady::port_taken, port_taken_text(app, port));
    // Listening, yet refusing 127.0.0.1 all along: an IPv6-only socket, or one on another address.
    if (holder == PortHolder::process_elsewhere ||
        (attempt == Attempt::refused && before == PortHolder::process && holder == PortHolder::process))
      return not_ready(EngineNotReady::unreachable,
                       services::tr_fmt(app, "The audio engine listens on port {port}, but not at 127.0.0.1.",
                                        {{"port", port_text}}));
    // The pause in short slices, so that an engine ending meanwhile is noticed at once.
    const auto resume = clock::now() + timing.pause;
    while (clock::now() < resume && !engine.exit_code())
      std::this_thread::sleep_for(std::min<clock::duration>(kEndCheck, resume - clock::now()));
  }
  return not_ready(EngineNotReady::timed_out, services::tr(app, "The audio engine didn't start in time."));
}

EngineReady wait_for_engine(platform::App& app, std::uint16_t port, const EngineWatch& engine) {
  return wait_for_engine(app, port, engine, ExchangeTiming{});
}

bool post_flair(std::uint16_t port, const ExchangeTiming& timing) {
  auto stream = platform::TcpStream::connect_loopback(port);
  if (!stream) return false;
  (void)stream->set_read_timeout(timing.read_timeout);
  if (!stream->send_all(kFlairRequest)) return false;
  char buffer[16] = {};
  auto got = stream->receive_once(buffer, sizeof buffer);
  if (!got) return false;
  return reply_accepted(buffer);
}

bool post_flair(std::uint16_t port) { return post_flair(port, ExchangeTiming{}); }

void flair_thread(platform::AppHandle app, std::uint16_t port) {
  if (!post_flair(port)) return;
  // The hook tests its own existence: pages without it (the splash page) ignore the call.
  if (auto main = app->find_window("main")) (void)main->eval_script(std::string(kFlairHook));
}

}  // namespace engine
