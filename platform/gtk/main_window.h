#pragma once
// Window main: a GtkWindow holding the menu bar and the webview. Every method may be called from any
// thread; each is served on the UI thread (directly when called there).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_context.h"
#include "platform/menu.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/page_load.h"
#include "platform/gtk/window_host.h"
#include "platform/window.h"

namespace platform::gtk {


class MainWindow final : public Window {
 public:
  // UI thread: creates the window and its webview on the start page, hidden until show().
  MainWindow(WindowHost& app, const WindowConfig& config);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  std::string label() const override { return label_; }
  Result<std::optional<MonitorInfo>> current_monitor() override;
  Result<PhysicalSize> outer_size() override;
  Status set_outer_size(PhysicalSize size) override;
  Status set_outer_position(PhysicalPosition pos) override;
  void when_placed(std::function<void()> fn) override;
  Status show() override;
  Status unminimize() override;
  Status focus() override;
  Result<std::string> current_url() override;
  Status eval_script(const std::string& script) override;
  Status navigate_to(const std::string& url) override;
  void on_download(std::function<void(const DownloadReport&)> listener) override;

  // Replaces the menu bar (UI thread).
  Status set_menu_bar(const Menu& menu);
  // Runs a script in the page now, no result awaited (UI thread).
  void evaluate_now(const std::string& script);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_window_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_placed_timeout(gpointer self);
  void page_load_event(PageLoadEvent event);
  NavigationVerdict judge(const std::string& uri, bool back_forward) const;
  // What a request for a page this window does not load becomes: the browser, the link handling, or the
  // engine's own page loaded here.
  void steer_elsewhere(const std::string& uri);
  void open_in_browser(const std::string& uri);
  void open_as_link(const std::string& uri);
  void go_through_history(bool back);
  Result<GdkWindow*> gdk_window() const;
  bool framed() const;
  void run_when_placed();
  void check_placement();
  void move_frame(GdkPoint corner);
  static gboolean on_move_bound(gpointer self);

  WindowHost& app_;
  std::string label_;
  // UI thread only.
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  PageLoadTracker page_load_;
  std::vector<std::string> link_schemes_;
  // The origin of the engine's interface, once the shell has navigated there.
  std::optional<std::string> engine_origin_;
  std::function<void(const DownloadReport&)> download_listener_;
  // The height kept for the menu bar above the page area.
  int menu_bar_height_ = 0;
  bool mapped_ = false;
  bool placed_ = false;
  guint placed_timeout_ = 0;
  std::vector<std::function<void()>> when_placed_;
  // A move of the frame not yet seen done: the corner wanted, the corner last asked for and where the frame
  // was then, whether it was asked for yet, and whether that was already a correction.
  struct Placing {
    GdkPoint wanted, asked, from;
    bool sent, corrected;
  };
  std::optional<Placing> placing_;
  std::optional<GdkRectangle> outer_asked_;  // the frame size last asked for (logical pixels)
  guint move_bound_ = 0;
};

}  // namespace platform::gtk
