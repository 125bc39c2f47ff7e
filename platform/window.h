#pragma once
// A window and its webview. Callable from any thread: the real window serves each call on the UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct WorkArea {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};
struct MonitorInfo {
  WorkArea work_area;
};

// How a download of the page ended: saved as `name` in `folder` (display texts), or not, and why.
struct DownloadReport {
  std::string name;
  std::string folder;
  std::optional<std::string> error;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  // The outer size (frame and title bar included) becomes `size`.
  virtual Status set_outer_size(PhysicalSize size) = 0;
  virtual Status set_outer_position(PhysicalPosition pos) = 0;
  // Runs `fn` on the UI thread once the window manager has placed and framed the window, so that the outer
  // size and position are the real ones; at once where there is nothing to wait for. The wait is bounded.
  virtual void when_placed(std::function<void()> fn) { fn(); }
  virtual Status show() = 0;
  virtual Status unminimize() = 0;
  virtual Status focus() = 0;
  virtual Result<std::string> current_url() = 0;
  // Queue a script in the page; no result awaited. A script queued during a navigation runs in the new page.
  virtual Status eval_script(const std::string& script) = 0;
  virtual Status navigate_to(const std::string& url) = 0;
  // Every later download of the page is saved in the user's download folder and reported here, on the UI
  // thread, so that the application can tell the user in its own words.
  virtual void on_download(std::function<void(const DownloadReport&)> listener) { (void)listener; }
};

}  // namespace platform
