#include "platform/gtk/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/gtk/deep_link.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/load_trace.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/page_bridge.h"
#include "platform/gtk/page_scheme.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/website_data.h"
#include "platform/gtk/window_icon.h"
#include "platform/gtk/wm_frame.h"
#include "platform/url.h"

namespace platform::gtk {

namespace {

Status closed() { return fail("the window is closed"); }

std::uint32_t physical(int logical, int scale) { return static_cast<std::uint32_t>(std::max(0, logical * scale)); }

GdkRGBA rgba(const std::uint8_t c[4]) { return GdkRGBA{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0}; }

// The window's own background, so nothing light shows before or around the page; the menu bar sits on it
// and gets light text to stay readable there.
void paint_background(GtkWidget* window, const std::uint8_t c[4]) {
  gtk_widget_set_name(window, "mix-riveter-main");
  char css[512];
  std::snprintf(css, sizeof css,
                "#mix-riveter-main { background-color: rgba(%u,%u,%u,%.3f); }\n"
                "#mix-riveter-main > box > menubar { background: transparent; border: none; }\n"
                "#mix-riveter-main > box > menubar > menuitem { color: #e8e8ea; }\n"
                "#mix-riveter-main > box > menubar > menuitem:hover { background-color: rgba(255,255,255,0.08); }\n",
                c[0], c[1], c[2], c[3] / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

WebKitWebView* new_webview(WindowHost& app, const WindowConfig& config) {
  WebKitWebContext* context = new_web_context(app);
  register_page_scheme(context, app.context().pages);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, app);
  WebKitSettings* settings = webkit_settings_new();
  // Software rendering: no GPU process memory, and it works the same under Xvfb.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Features the shell's pages never use, and smooth scrolling, whose animation is all on the CPU here.
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  GdkRGBA background = rgba(config.background_rgba);
  webkit_web_view_set_background_color(view, &background);
  return view;
}

// How long the fit waits for the window manager to frame the window before it reads what there is.
constexpr guint kPlacedBoundMs = 2000;
// How long a move waits for the window manager's answer to the resize before it goes ahead.
constexpr guint kMoveBoundMs = 500;

// The height a menu bar of this theme and font takes, measured before the real one exists, so that the
// window is mapped at its final size with the page area below the bar.
int menu_bar_height_estimate() {
  GtkWidget* bar = gtk_menu_bar_new();
  g_object_ref_sink(bar);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_mnemonic("_Songs"));
  // A hidden item takes no room.
  gtk_widget_show_all(bar);
  int natural = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &natural);
  gtk_widget_destroy(bar);
  g_object_unref(bar);
  return natural;
}

// Where a client cannot place its window (Wayland) nothing can move it onto the monitor later: it is made no
// larger than the work area from the start. Under X11 the fit does it once the frame is known.
void fit_within_monitor(GdkDisplay* display, int& width, int& height) {
  if (client_places_windows(display)) return;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  if (work.width > 0) width = std::min(width, work.width);
  if (work.height > 0) height = std::min(height, work.height);
}

// Whether a response is one to save rather than show: the webview cannot show it, or it asks to be saved.
bool is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  if (!headers) return false;
  char* disposition = nullptr;
  bool attachment = soup_message_headers_get_content_disposition(headers, &disposition, nullptr) && disposition &&
                    g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

}  // namespace

MainWindow::MainWindow(WindowHost& app, const WindowConfig& config) : app_(app), label_(config.label) {
  // The page load comes first: it starts WebKit's helper processes, which then start up while the window
  // is being built.
  webview_ = new_webview(app, config);
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webview_, "load-failed", G_CALLBACK(on_load_failed), this);
  trace_loads(webview_);
  link_schemes_ = deep_link_schemes(app.context());
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview_, "create", G_CALLBACK(on_create), this);
  save_downloads(webkit_web_view_get_context(webview_), &download_listener_);
  page_load_event(PageLoadEvent::Navigate);
  webkit_web_view_load_uri(webview_, page_url(config.url).c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  // The configured sizes are the page area's; the menu bar comes on top of them.
  menu_bar_height_ = menu_bar_height_estimate();
  int width = static_cast<int>(config.width), height = static_cast<int>(config.height) + menu_bar_height_;
  fit_within_monitor(gtk_widget_get_display(window_), width, height);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(webview_), static_cast<int>(config.min_width),
                              static_cast<int>(config.min_height));
  paint_background(window_, config.background_rgba);
  apply_window_icon(GTK_WINDOW(window_));

  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(webview_), TRUE, TRUE, 0);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  gtk_widget_add_events(window_, GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK);
  for (const char* signal : {"map-event", "configure-event", "property-notify-event"})
    g_signal_connect(window_, signal, G_CALLBACK(on_window_event), this);
  gtk_widget_show_all(box_);
}

Result<GdkWindow*> MainWindow::gdk_window() const {
  if (!window_) return fail("the window is closed");
  GdkWindow* w = gtk_widget_get_window(window_);
  if (!w) return fail("the window is not shown yet");
  return w;
}

Result<std::optional<MonitorInfo>> MainWindow::current_monitor() {
  return call_on_ui([&]() -> Result<std::optional<MonitorInfo>> {
    auto w = gdk_window();
    if (!w) return fail(w.error());
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(*w), *w);
    if (!monitor) return std::optional<MonitorInfo>{};
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    MonitorInfo info;
    info.work_area = {work.x * scale, work.y * scale, physical(work.width, scale), physical(work.height, scale)};
    return std::optional<MonitorInfo>(info);
  });
}

Result<PhysicalSize> MainWindow::outer_size() {
  return call_on_ui([&]() -> Result<PhysicalSize> {
    auto w = gdk_window();
    if (!w) return fail(w.error());
    GdkRectangle frame;
    gdk_window_get_frame_extents(*w, &frame);
    int scale = gdk_window_get_scale_factor(*w);
    return PhysicalSize{physical(frame.width, scale), physical(frame.height, scale)};
  });
}

Status MainWindow::set_outer_size(PhysicalSize size) {
  return call_on_ui([&]() -> Status {
    auto w = gdk_window();
    if (!w) return fail(w.error());
    int scale = std::max(1, gdk_window_get_scale_factor(*w));
    GdkRectangle frame;
    gdk_window_get_frame_extents(*w, &frame);
    // The frame (title bar and borders) is what the outer box has beyond the window itself.
    int extra_w = std::max(0, frame.width - gdk_window_get_width(*w));
    int extra_h = std::max(0, frame.height - gdk_window_get_height(*w));
    int width = std::max(1, static_cast<int>(size.width) / scale - extra_w);
    int height = std::max(1, static_cast<int>(size.height) / scale - extra_h);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    outer_asked_ = GdkRectangle{0, 0, (width + extra_w), (height + extra_h)};
    // A window manager that gives another size never answers this request: the wait for it is bounded.
    if (move_bound_) g_source_remove(move_bound_);
    move_bound_ = g_timeout_add(kMoveBoundMs, on_move_bound, this);
    return {};
  });
}

Status MainWindow::set_outer_position(PhysicalPosition pos) {
  return call_on_ui([&]() -> Status {
    auto w = gdk_window();
    if (!w) return fail(w.error());
    int scale = std::max(1, gdk_window_get_scale_factor(*w));
    placing_ = Placing{GdkPoint{pos.x / scale, pos.y / scale}, {}, {}, false, false};
    // A resize still on its way would carry the window's old position with it and undo the move: the move
    // waits until the window manager has answered the resize.
    if (!outer_asked_)
      move_frame(placing_->wanted);
    else if (!move_bound_)
      move_bound_ = g_timeout_add(kMoveBoundMs, on_move_bound, this);
    return {};
  });
}

gboolean MainWindow::on_move_bound(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->move_bound_ = 0;
  // The window manager gave the window another size than asked: the move goes ahead at that size.
  self->outer_asked_.reset();
  if (self->window_ && self->placing_ && !self->placing_->sent) self->move_frame(self->placing_->wanted);
  return G_SOURCE_REMOVE;
}

void MainWindow::move_frame(GdkPoint corner) {
  if (move_bound_) g_source_remove(move_bound_);
  move_bound_ = 0;
  GdkRectangle frame{};
  if (GdkWindow* w = gtk_widget_get_window(window_)) gdk_window_get_frame_extents(w, &frame);
  placing_->from = GdkPoint{frame.x, frame.y};
  // With the default north-west gravity this places the frame's top-left corner.
  gtk_window_move(GTK_WINDOW(window_), corner.x, corner.y);
  placing_->asked = corner;
  placing_->sent = true;
}

void MainWindow::check_placement() {
  if (!placing_ && !outer_asked_) return;
  GdkWindow* w = gtk_widget_get_window(window_);
  if (!w || !frame_known(w)) return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(w, &frame);
  if (outer_asked_) {
    // Frames of another size are answers to older requests.
    if (frame.width != outer_asked_->width || frame.height != outer_asked_->height) return;
    outer_asked_.reset();
  }
  if (!placing_) return;
  if (!placing_->sent) {
    move_frame(placing_->wanted);
    return;
  }
  if (frame.x == placing_->wanted.x && frame.y == placing_->wanted.y) {
    placing_.reset();
    return;
  }
  // Still where it was: the window manager has not answered the move yet.
  if (frame.x == placing_->from.x && frame.y == placing_->from.y) return;
  // A window manager that puts the frame elsewhere than asked does so by a fixed offset of its own: one move
  // by that offset puts it where it belongs.
  if (placing_->corrected) {
    placing_.reset();
    return;
  }
  placing_->corrected = true;
  move_frame(GdkPoint{placing_->asked.x + placing_->wanted.x - frame.x, placing_->asked.y + placing_->wanted.y - frame.y});
}

void MainWindow::when_placed(std::function<void()> fn) {
  call_on_ui([&] {
    if (!window_ || placed_) {
      fn();
      return;
    }
    when_placed_.push_back(std::move(fn));
    if (!placed_timeout_) placed_timeout_ = g_timeout_add(kPlacedBoundMs, on_placed_timeout, this);
    if (framed()) run_when_placed();
  });
}

bool MainWindow::framed() const {
  if (!window_ || !mapped_) return false;
  GdkWindow* w = gtk_widget_get_window(window_);
  return w && frame_known(w);
}

void MainWindow::run_when_placed() {
  placed_ = true;
  if (placed_timeout_) g_source_remove(placed_timeout_);
  placed_timeout_ = 0;
  auto fns = std::move(when_placed_);
  when_placed_.clear();
  for (auto& fn : fns) fn();
}

gboolean MainWindow::on_window_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->type == GDK_MAP) self->mapped_ = true;
  if (event->type == GDK_CONFIGURE || event->type == GDK_PROPERTY_NOTIFY) self->check_placement();
  if (!self->placed_ && !self->when_placed_.empty() && self->framed()) self->run_when_placed();
  return FALSE;
}

gboolean MainWindow::on_placed_timeout(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->placed_timeout_ = 0;
  self->run_when_placed();
  return G_SOURCE_REMOVE;
}

Status MainWindow::show() {
  return call_on_ui([&]() -> Status {
    if (!window_) return closed();
    gtk_widget_show(window_);
    return {};
  });
}

Status MainWindow::unminimize() {
  return call_on_ui([&]() -> Status {
    if (!window_) return closed();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Status MainWindow::focus() {
  return call_on_ui([&]() -> Status {
    if (!window_) return closed();
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  });
}

Result<std::string> MainWindow::current_url() {
  return call_on_ui([&]() -> Result<std::string> {
    if (!webview_) return fail("the window is closed");
    const char* uri = webkit_web_view_get_uri(webview_);
    if (!uri) return fail("the webview has no URL");
    return std::string(uri);
  });
}

Status MainWindow::eval_script(const std::string& script) {
  return call_on_ui([&]() -> Status {
    if (!webview_) return closed();
    if (page_load_.run_now_or_keep(script)) evaluate_now(script);
    return {};
  });
}

Status MainWindow::navigate_to(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return fail(parsed.error());
  return call_on_ui([&]() -> Status {
    if (!webview_) return closed();
    page_load_event(PageLoadEvent::Navigate);
    if (auto origin = web_origin(*parsed)) engine_origin_ = origin;
    webkit_web_view_load_uri(webview_, parsed->text.c_str());
    return {};
  });
}

Status MainWindow::set_menu_bar(const Menu& menu) {
  if (!window_) return closed();
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  // A fresh accelerator group, so no accelerator of the old bar stays active.
  gtk_window_remove_accel_group(GTK_WINDOW(window_), accel_group_);
  g_object_unref(accel_group_);
  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
  WindowHost* app = &app_;
  menu_bar_ = build_menu_bar(menu, accel_group_, [app](const std::string& id) { app->menu_activated(id); });
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
  // Keep the page area as it is when this bar is taller or shorter than the room kept for it.
  int height = 0;
  gtk_widget_get_preferred_height(menu_bar_, nullptr, &height);
  if (height != menu_bar_height_) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    gtk_window_resize(GTK_WINDOW(window_), w, std::max(1, h + height - menu_bar_height_));
    menu_bar_height_ = height;
  }
  return {};
}

void MainWindow::evaluate_now(const std::string& script) {
  if (!webview_) return;
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void MainWindow::page_load_event(PageLoadEvent event) {
  for (const auto& s : page_load_.on(event)) evaluate_now(s);
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->app_.page_changed();
    self->page_load_event(PageLoadEvent::Committed);
  }
  if (event == WEBKIT_LOAD_FINISHED) self->page_load_event(PageLoadEvent::Finished);
}

gboolean MainWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A load cancelled by a newer navigation: the waiting scripts belong to that newer page.
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  self->page_load_event(cancelled ? PageLoadEvent::FailedCancelled : PageLoadEvent::Failed);
  if (cancelled ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  // Another site that could not be reached (no network, say): the browser can say why, and the page stays
  // instead of giving way to an error page.
  if (uri && self->judge(uri, false) == NavigationVerdict::OpenInBrowser) {
    self->open_in_browser(uri);
    return TRUE;
  }
  return FALSE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Frames of the page keep WebKit's own handling.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    // Only here is it known that a navigation is the page's own, not a frame's: another site goes to the
    // browser before anything of it is shown.
    if (uri && self->judge(uri, false) == NavigationVerdict::OpenInBrowser) {
      webkit_policy_decision_ignore(decision);
      self->open_in_browser(uri);
      return TRUE;
    }
    if (is_download(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window is ever made: the request goes where it belongs, and WebKit then asks for no window.
    webkit_policy_decision_ignore(decision);
    self->steer_elsewhere(target);
    return TRUE;
  }
  bool back_forward = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  switch (self->judge(target, back_forward)) {
    case NavigationVerdict::Allow:
    case NavigationVerdict::OpenInBrowser:  // decided at the response, when a frame's own loads are told apart
      return FALSE;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case NavigationVerdict::OpenAsLink:
      webkit_policy_decision_ignore(decision);
      self->open_as_link(target);
      return TRUE;
  }
  return FALSE;
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  static_cast<MainWindow*>(data)->steer_elsewhere(uri ? uri : "");
  return nullptr;
}

NavigationVerdict MainWindow::judge(const std::string& uri, bool back_forward) const {
  return judge_navigation(uri, back_forward, link_schemes_, engine_origin_);
}

void MainWindow::steer_elsewhere(const std::string& uri) {
  switch (judge(uri, false)) {
    case NavigationVerdict::OpenInBrowser:
      open_in_browser(uri);
      return;
    case NavigationVerdict::OpenAsLink:
      open_as_link(uri);
      return;
    case NavigationVerdict::Allow:
      // The engine's own page asked for a window of its own: it opens here instead.
      if (webview_ && engine_origin_ && web_origin(uri) == engine_origin_) webkit_web_view_load_uri(webview_, uri.c_str());
      return;
    case NavigationVerdict::Refuse:
      return;
  }
}

void MainWindow::open_in_browser(const std::string& uri) {
  // Once WebKit is done deciding. Asynchronous, so that the UI thread never waits on the launch, and its
  // failure still reaches us (GTK's own call drops it when given a parent window).
  post_ui([this, uri] {
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(
        window_ ? gtk_widget_get_display(window_) : gdk_display_get_default());
    gdk_app_launch_context_set_timestamp(context, GDK_CURRENT_TIME);
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), G_APP_LAUNCH_CONTEXT(context), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            std::fprintf(stderr, "Couldn't open %s in the browser: %s\n", static_cast<char*>(data),
                         error && error->message ? error->message : "unknown error");
            g_clear_error(&error);
          }
          g_free(data);
        },
        g_strdup(uri.c_str()));
    g_object_unref(context);
  });
}

void MainWindow::open_as_link(const std::string& uri) {
  // As a launch of the program with this link would hand it over, once WebKit is done deciding.
  WindowHost* app = &app_;
  auto args = app->args();
  std::vector<std::string> launch{args.empty() ? std::string("mix-riveter") : args.front(), uri};
  post_ui([app, launch] { app->forward_launch_links(launch); });
}

gboolean MainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_MOD1_MASK || (event->keyval != GDK_KEY_Left && event->keyval != GDK_KEY_Right)) return FALSE;
  static_cast<MainWindow*>(data)->go_through_history(event->keyval == GDK_KEY_Left);
  return TRUE;
}

void MainWindow::go_through_history(bool back) {
  if (!webview_) return;
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(webview_);
  WebKitBackForwardListItem* item =
      back ? webkit_back_forward_list_get_back_item(list) : webkit_back_forward_list_get_forward_item(list);
  // Never back onto the start page: it would run the start-up again beside the running engine.
  if (item && judge(webkit_back_forward_list_item_get_uri(item), true) == NavigationVerdict::Allow)
    webkit_web_view_go_to_back_forward_list_item(webview_, item);
}

void MainWindow::on_download(std::function<void(const DownloadReport&)> listener) {
  call_on_ui([&] { download_listener_ = std::move(listener); });
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->move_bound_) g_source_remove(self->move_bound_);
  self->move_bound_ = 0;
  self->window_ = nullptr;
  self->webview_ = nullptr;
  self->menu_bar_ = nullptr;
  self->app_.window_closed();
}

}  // namespace platform::gtk
