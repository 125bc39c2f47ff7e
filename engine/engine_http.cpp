// The readiness probe and the thank-you: hand-written HTTP/1.0 requests over a new loopback connection,
// judged by the first bytes of the reply alone.
#include "engine/engine_http.h"

#include <cstring>
#include <thread>

#include "platform/net.h"
#include "services/text.h"

namespace engine {

bool reply_accepted(const char (&buffer)[16]) {
  return std::memcmp(buffer, "HTTP/1.1", 8) == 0 && std::memcmp(buffer + 8, " 200", 4) == 0;
}

namespace {

// One probe attempt on a fresh connection. Send failures are ignored: the receive decides.
bool probe_once(std::uint16_t port, std::chrono::milliseconds read_timeout) {
  auto stream = platform::TcpStream::connect_loopback(port);
  if (!stream) return false;
  (void)stream->set_read_timeout(read_timeout);
  (void)stream->send_all(kReadinessRequest);
  char buffer[16] = {};
  auto got = stream->receive_once(buffer, sizeof buffer);
  return got && reply_accepted(buffer);
}

}  // namespace

platform::Status wait_for_engine(platform::App& app, std::uint16_t port, const ExchangeTiming& timing) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  // The limit is tested before each attempt, so the last one may begin just before it and run to its end.
  while (std::chrono::duration_cast<std::chrono::seconds>(clock::now() - start) < timing.limit) {
    if (probe_once(port, timing.read_timeout)) return {};
    std::this_thread::sleep_for(timing.pause);
  }
  return platform::fail(services::tr(app, "The audio engine didn't start in time."));
}

platform::Status wait_for_engine(platform::App& app, std::uint16_t port) {
  return wait_for_engine(app, port, ExchangeTiming{});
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
