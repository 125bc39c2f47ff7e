/*
 * Stands in for the platform's window, dialog, folder and app interfaces so that engine code runs
 * in tests without a display. Each fake records what it is asked in public vectors and answers
 * from public fields a test sets beforehand: queued dialog answers, folder paths or injected error
 * texts. FakeApp owns a temporary directory that roots the fake folders, one "main" window and the
 * dialogs. Most recording methods lock a mutex, so a test can read the records while another
 * thread calls in. restart throws RestartCalled instead of never returning.
 */
#pragma once
// An app handle for unit tests: recorded scripts and navigations, scripted dialog answers,
// temporary folders, no display.
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/json.h"
#include "platform/url.h"
#include "tests/fakes/temp_dir.h"

namespace fakes {

namespace fs = std::filesystem;
using platform::Result;
using platform::Status;

// Thrown by FakeApp::restart so that tests can see a restart that would never return.
struct RestartCalled {};

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }
  // An injected monitor_error wins over any monitor value, so a test can make the lookup fail
  // without clearing monitor.
  Result<std::optional<platform::MonitorInfo>> current_monitor() override {
    std::lock_guard l(m);
    if (monitor_error) return platform::fail(*monitor_error);
    return monitor;
  }
  Result<platform::PhysicalSize> outer_size() override {
    std::lock_guard l(m);
    return outer;
  }
  Status set_outer_size(platform::PhysicalSize s) override {
    std::lock_guard l(m);
    outer = s;
    log.push_back("resize");
    return {};
  }
  Status set_outer_position(platform::PhysicalPosition p) override {
    std::lock_guard l(m);
    position = p;
    log.push_back("move");
    return {};
  }
  // Only one listener is kept; a later call replaces the earlier one, and tests can call
  // download_listener to simulate a download.
  void on_download(std::function<void(const platform::DownloadReport&)> listener) override {
    std::lock_guard l(m);
    download_listener = std::move(listener);
  }
  Status show() override { return record("show"); }
  Status unminimize() override { return record("unminimize"); }
  Status focus() override { return record("focus"); }
  Result<std::string> current_url() override {
    std::lock_guard l(m);
    if (!url) return platform::fail("no URL");
    return *url;
  }
  Status eval_script(const std::string& s) override {
    std::lock_guard l(m);
    scripts.push_back(s);
    return {};
  }
  // A set navigate_error fails before anything is recorded; on success url changes too, so
  // current_url then reports the new address.
  Status navigate_to(const std::string& u) override {
    std::lock_guard l(m);
    if (navigate_error) return platform::fail(*navigate_error);
    navigations.push_back(u);
    url = u;
    return {};
  }

  // Returns a copy taken under the lock, so the caller can inspect it while other threads keep
  // appending.
  std::vector<std::string> scripts_seen() {
    std::lock_guard l(m);
    return scripts;
  }
  std::vector<std::string> navigations_seen() {
    std::lock_guard l(m);
    return navigations;
  }
  std::vector<std::string> log_seen() {
    std::lock_guard l(m);
    return log;
  }

  std::mutex m;
  std::string label_;
  std::optional<platform::MonitorInfo> monitor;
  std::optional<std::string> monitor_error;
  platform::PhysicalSize outer{1440, 960};
  platform::PhysicalPosition position{};
  std::optional<std::string> url = std::string("mix-riveter-app://localhost/index.html");
  std::optional<std::string> navigate_error;
  std::vector<std::string> scripts, navigations, log;
  std::function<void(const platform::DownloadReport&)> download_listener;

 private:
  Status record(const char* what) {
    std::lock_guard l(m);
    log.push_back(what);
    return {};
  }
};

class FakeDialogs : public platform::Dialogs {
 public:
  // Every question is recorded in asked, even unanswered ones; answers are used front to back, and
  // once they run out each call gives false.
  bool ask(const platform::MessageDialog& d) override {
    std::lock_guard l(m);
    asked.push_back(d);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // With show_throws set, the dialog is not added to shown, because the throw comes before the
  // push.
  void show(const platform::MessageDialog& d) override {
    std::lock_guard l(m);
    if (show_throws) throw std::runtime_error(*show_throws);
    shown.push_back(d);
  }
  // A queued nullopt scripts a cancelled pick, and an empty queue gives the same; every call is
  // recorded with its title and start folder.
  std::optional<platform::PickedLocation> pick_folder(const std::string& title,
                                                      const std::optional<fs::path>& start) override {
    std::lock_guard l(m);
    picker_calls.push_back({title, start});
    if (picks.empty()) return std::nullopt;
    auto p = picks.front();
    picks.pop_front();
    return p;
  }

  std::mutex m;
  std::deque<bool> answers;  // for ask(); empty: Cancel
  std::optional<std::string> show_throws;  // show() throws this text, as a broken dialog service might
  std::deque<std::optional<platform::PickedLocation>> picks;
  std::vector<platform::MessageDialog> asked, shown;
  std::vector<std::pair<std::string, std::optional<fs::path>>> picker_calls;
};

class FakeFolders : public platform::StandardFolders {
 public:
  // The four folders are subpaths of root named exe, config, data and home; the constructor only
  // builds the paths and creates no directories.
  explicit FakeFolders(const fs::path& root)
      : resource(root / "exe"), config(root / "config"), data(root / "data"), home(root / "home") {}
  Result<fs::path> resource_dir() const override { return pick(resource); }
  Result<fs::path> app_config_dir() const override { return pick(config); }
  Result<fs::path> app_local_data_dir() const override { return pick(data); }
  Result<fs::path> home_dir() const override { return pick(home); }

  fs::path resource, config, data, home;
  bool fail_all = false;

 private:
  // Setting fail_all makes all four folder getters fail together.
  Result<fs::path> pick(const fs::path& p) const {
    if (fail_all) return platform::fail("folder not available");
    return p;
  }
};

class FakeApp : public platform::App {
 public:
  // tmp is declared before folders_, so it is constructed first and its path is ready when
  // folders_ is built from it.
  FakeApp() : folders_(tmp.path()) { main = std::make_shared<FakeWindow>("main"); }

  platform::StateRegistry& states() override { return states_; }
  const platform::AppContext& context() const override { return context_; }
  const platform::StandardFolders& folders() const override { return folders_; }
  platform::Dialogs& dialogs() override { return dialogs_; }
  platform::TaskPool& tasks() override { return tasks_; }

  // Only the label "main" finds a window, and only while has_main is true; a test clears has_main
  // to simulate a closed main window.
  std::shared_ptr<platform::Window> find_window(const std::string& label) override {
    if (label == "main" && has_main) return main;
    return nullptr;
  }
  Status set_app_menu(const platform::Menu& menu) override {
    std::lock_guard l(m);
    if (menu_error) return platform::fail(*menu_error);
    menus.push_back(menu);
    return {};
  }
  void set_menu_handler(platform::MenuHandler h) override { menu_handler = std::move(h); }
  void listen_event(const std::string& name, platform::EventListener l) override {
    std::lock_guard g(m);
    listeners[name].push_back(std::move(l));
  }
  // The listener list is copied under the lock and called after it is released, so a listener may
  // call listen_event or emit_event without deadlocking on m.
  void emit_event(const std::string& name, const std::string& payload) override {
    std::vector<platform::EventListener> ls;
    {
      std::lock_guard g(m);
      ls = listeners[name];
    }
    for (auto& l : ls) l(payload);
  }
  Result<std::optional<std::vector<std::string>>> launch_links() override { return links; }
  void forward_launch_links(const std::vector<std::string>& args) override {
    if (args.size() != 2) return;
    auto url = platform::parse_url(args[1]);
    if (!url || url->scheme != "mix-riveter") return;
    links = std::optional<std::vector<std::string>>{std::vector<std::string>{url->text}};
    emit_event("deep-link://new-url", platform::Json::array({url->text}).dump());
  }
  std::vector<std::string> args() const override { return argv; }
  // The counter goes up before the throw, so a test that catches RestartCalled can still count
  // restarts.
  [[noreturn]] void restart() override {
    restarts++;
    throw RestartCalled{};
  }
  // Runs the task at once on the calling thread, which makes UI work synchronous in tests.
  void post_to_ui(std::function<void()> fn) override { fn(); }

  FakeWindow& window() { return *main; }
  FakeFolders& fake_folders() { return folders_; }
  FakeDialogs& fake_dialogs() { return dialogs_; }
  platform::AppContext& mutable_context() { return context_; }

  TempDir tmp;
  std::mutex m;
  std::shared_ptr<FakeWindow> main;
  bool has_main = true;
  std::optional<std::string> menu_error;
  std::vector<platform::Menu> menus;
  platform::MenuHandler menu_handler;
  std::map<std::string, std::vector<platform::EventListener>> listeners;
  // Starts as success with no launch links; a test may assign a failure here.
  Result<std::optional<std::vector<std::string>>> links = std::optional<std::vector<std::string>>{};
  std::vector<std::string> argv{"/opt/mix-riveter/mix-riveter"};
  std::atomic<int> restarts{0};

 private:
  platform::StateRegistry states_;
  platform::AppContext context_;
  FakeFolders folders_;
  FakeDialogs dialogs_;
  platform::TaskPool tasks_;
};

}  // namespace fakes
