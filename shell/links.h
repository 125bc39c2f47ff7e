#pragma once
// Single instance, deep links and the thank-you link.
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/url.h"

namespace shell {

void handle_second_instance(platform::AppHandle app, const std::vector<std::string>& args, const std::string& cwd);
bool is_thanks_link(const platform::Url& url);
void handle_open_urls(platform::AppHandle app, const std::string& payload);
void handle_thanks_link(platform::AppHandle app);
void focus_main_window(platform::App& app);

}  // namespace shell
