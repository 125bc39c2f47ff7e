#pragma once
// Single instance, deep links and the thank-you link.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/url.h"

namespace shell {

void handle_second_instance(platform::AppHandle app, const std::vector<std::string>& args, const std::string& cwd);
bool is_thanks_link(const platform::Url& url);
void handle_open_urls(platform::AppHandle app, const std::string& payload);
void handle_thanks_link(platform::AppHandle app);

// A burst of links (thousands opened by a script, which the single-instance socket hands over in seconds) becomes
// one post: the thread waits until links have stopped coming for `settle`, but never longer than `at_most` in all,
// so a steady stream still posts now and then.
struct ThanksTiming {
  std::chrono::milliseconds settle{200};
  std::chrono::milliseconds at_most{10'000};
};
// One post of the thank-you to the engine on that port, and what follows it (the page hook).
using ThanksPost = std::function<void(std::uint16_t port)>;
// As above, with the post and the timing given: at most one thread posts at a time, and links that arrive while
// it waits or posts merge into one more post.
void handle_thanks_link(platform::AppHandle app, const ThanksPost& post, ThanksTiming timing);
void focus_main_window(platform::App& app);

}  // namespace shell
