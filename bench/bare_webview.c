/* A bare WebKitGTK window for bench/startup.py: one GtkWindow holding one WebKitWebView with the same
 * acceleration policy and size as the program's window, loading the page given as a URI. It prints, as
 * wall-clock milliseconds on standard error, when the page finished loading and when it was first painted
 * (from the page's own paint timing), in the same form as the program does when it traces its load.
 *
 * Usage: bare_webview URI
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/first_paint_script.h"

static void on_first_paint(GObject* view, GAsyncResult* result, gpointer data) {
  (void)data;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    fprintf(stderr, "bare-webview: no paint timing: %s\n", error->message);
    g_error_free(error);
    return;
  }
  fprintf(stderr, "bare-webview: first-paint %.0f\n", jsc_value_to_double(value));
  g_object_unref(value);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  fprintf(stderr, "bare-webview: load-finished %lld %s\n", (long long)(g_get_real_time() / 1000),
          webkit_web_view_get_uri(view));
  webkit_web_view_call_async_javascript_function(view, MR_FIRST_PAINT_SCRIPT, -1, NULL, NULL, NULL, NULL,
                                                 on_first_paint, NULL);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s URI\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 920);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
