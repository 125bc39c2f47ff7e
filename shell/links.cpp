// Placeholder until single instance and links land.
#include "shell/links.h"

namespace shell {

void handle_second_instance(platform::AppHandle, const std::vector<std::string>&, const std::string&) {}
bool is_thanks_link(const platform::Url&) { return false; }
void handle_open_urls(platform::AppHandle, const std::string&) {}
void handle_thanks_link(platform::AppHandle) {}
void focus_main_window(platform::App&) {}

}  // namespace shell
