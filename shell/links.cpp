// Single instance, deep links and the thank-you link.
#include "shell/links.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine_http.h"
#include "platform/json.h"
#include "platform/thread.h"
#include "services/flair.h"

namespace shell {

namespace {

// The payload's URLs; none when it is not a JSON array of texts that all parse as URLs.
std::optional<std::vector<platform::Url>> urls_of(const std::string& payload) {
  auto json = platform::Json::parse(payload, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<platform::Url> urls;
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    auto url = platform::parse_url(item.get<std::string>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

// The posting thread: lets a burst of links settle, posts once for all of them, and again while links came during
// the post, which may have reached the engine before them.
void post_thanks(const platform::AppHandle& app, std::uint16_t port, const ThanksPost& post, ThanksTiming timing) {
  using Clock = std::chrono::steady_clock;
  auto& state = app->state<services::Flair>();
  for (;;) {
    const auto deadline = Clock::now() + timing.at_most;
    state.lock()->queued = false;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
      std::this_thread::sleep_for(std::min<Clock::duration>(timing.settle, deadline - now));
      if (!std::exchange(state.lock()->queued, false)) break;
    }
    post(port);
    auto flair = state.lock();
    if (!flair->queued) {
      flair->posting = false;
      return;
    }
  }
}

}  // namespace

void handle_second_instance(platform::AppHandle app, const std::vector<std::string>& args, const std::string&) {
  // Listeners of the link event run inside this call, before the window is brought forward.
  app->forward_launch_links(args);
  focus_main_window(*app);
}

bool is_thanks_link(const platform::Url& url) {
  return url.scheme == "mix-riveter" && url.host && *url.host == "thanks";
}

void handle_open_urls(platform::AppHandle app, const std::string& payload) {
  auto urls = urls_of(payload);
  if (!urls) return;
  for (const auto& url : *urls) {
    if (is_thanks_link(url)) {
      handle_thanks_link(app);  // once, however many thanks links the list holds
      return;
    }
  }
}

void handle_thanks_link(platform::AppHandle app) {
  handle_thanks_link(app, [app](std::uint16_t port) { engine::flair_thread(app, port); }, ThanksTiming{});
}

void handle_thanks_link(platform::AppHandle app, const ThanksPost& post, ThanksTiming timing) {
  std::optional<std::uint16_t> port;
  bool start = false;
  {
    // Checked under the same lock under which the start-up publishes the port: a thank-you is either
    // left pending for the start-up to post, or posted here, never both.
    auto flair = app->state<services::Flair>().lock();
    if (!flair->port) {
      flair->pending = true;
    } else {
      flair->queued = true;
      start = !std::exchange(flair->posting, true);
    }
    port = flair->port;
  }
  focus_main_window(*app);
  if (start) {
    // Detached: it ends once no link waits for a post; links meanwhile only set `queued`.
    platform::spawn_detached_or_die([app, port = *port, post, timing] { post_thanks(app, port, post, timing); });
  }
}

void focus_main_window(platform::App& app) {
  auto window = app.find_window("main");
  if (!window) return;
  // Each step is tried even when the one before failed.
  (void)window->unminimize();
  (void)window->show();
  (void)window->focus();
}

}  // namespace shell
