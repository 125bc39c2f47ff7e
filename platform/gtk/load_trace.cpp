/*
 * While tracing is on, each finished load of the view prints the wall-clock time and its URI. It
 * then runs the shared first-paint script, whose resolved value is printed when the call
 * completes.
 */
#include "platform/gtk/load_trace.h"

#include <cstdio>

#include "platform/environment.h"
#include "platform/gtk/first_paint_script.h"

namespace platform::gtk {

namespace {

void on_first_paint(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A failed call returns no value and sets error, whose message is printed before it is freed.
  if (!value) {
    std::fprintf(stderr, "mix-riveter: no paint timing: %s\n", error->message);
    g_error_free(error);
    return;
  }
  std::fprintf(stderr, "mix-riveter: first-paint %.0f\n", jsc_value_to_double(value));
  g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // g_get_real_time counts microseconds, so dividing by 1000 gives the same milliseconds as the
  // paint time: 5000000 µs prints 5000.
  std::fprintf(stderr, "mix-riveter: load-finished %lld %s\n", static_cast<long long>(g_get_real_time() / 1000),
               webkit_web_view_get_uri(view));
  webkit_web_view_call_async_javascript_function(view, MR_FIRST_PAINT_SCRIPT, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_first_paint, nullptr);
}

}  // namespace

void trace_loads(WebKitWebView* view) {
  if (env_var("MIX_RIVETER_TRACE_LOAD"))
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace platform::gtk
