#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "platform/gtk/ui_thread.h"
#include "platform/text_cut.h"

namespace platform::gtk {

namespace {

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::Error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Bounds for the texts of a dialog. The message wraps at kTextWidth characters, long words included, so
// the width is bounded too; the details scroll within a third of the work area's height.
constexpr std::size_t kMaxTitleCharacters = 80;
constexpr std::size_t kMaxTextCharacters = 400;
constexpr std::size_t kMaxTextLines = 12;
constexpr std::size_t kMaxButtonCharacters = 40;
constexpr std::size_t kMaxDetailsCharacters = 8000;
constexpr int kTextWidth = 60;

// Wraps a label at kTextWidth characters, between words where it can and anywhere in a word too long.
void wrap_label(GtkWidget* label) {
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidth);
}

// The height the details may take: a third of the work area of the screen the dialog opens on.
int details_height() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return 200;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return std::max(100, area.height / 3);
}

// The details in a scrolled area below the message: as tall as they need up to details_height().
GtkWidget* details_area(const std::string& details) {
  GtkWidget* label = gtk_label_new(cut_text(details, kMaxDetailsCharacters).c_str());
  wrap_label(label);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), details_height());
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  // A scroll bar that is always drawn when there is more: an overlay one shows only under the pointer.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_container_add(GTK_CONTAINER(scroller), label);
  gtk_widget_show_all(scroller);
  return scroller;
}

// UI thread.
GtkWidget* new_message_dialog(const MessageDialog& d, const std::string& default_title) {
  bool custom = d.ok_label || d.cancel_label;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(d.kind),
                                             custom ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                             cut_text(d.text, kMaxTextCharacters, kMaxTextLines).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), cut_text(d.title.value_or(default_title), kMaxTitleCharacters).c_str());
  GtkWidget* message_area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(message_area));
  for (GList* child = children; child; child = child->next)
    if (GTK_IS_LABEL(child->data)) wrap_label(GTK_WIDGET(child->data));
  g_list_free(children);
  if (!d.details.empty()) gtk_box_pack_start(GTK_BOX(message_area), details_area(d.details), TRUE, TRUE, 0);
  if (custom) {
    auto label = [](const std::optional<std::string>& text, const char* fallback) {
      return cut_text(text.value_or(fallback), kMaxButtonCharacters);
    };
    gtk_dialog_add_button(GTK_DIALOG(dialog), label(d.cancel_label, "Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), label(d.ok_label, "OK").c_str(), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return dialog;
}

// Shows `dialog` and calls `done` with its response once it closes (Escape and the close box give
// GTK_RESPONSE_DELETE_EVENT); the dialog is destroyed afterwards. UI thread.
void run_dialog(GtkWidget* dialog, std::function<void(GtkWidget*, int)> done) {
  auto* heap = new std::function<void(GtkWidget*, int)>(std::move(done));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
        auto* fn = static_cast<std::function<void(GtkWidget*, int)>*>(data);
        if (*fn) std::exchange(*fn, nullptr)(GTK_WIDGET(self), response);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      heap, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(GtkWidget*, int)>*>(data); },
      GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

// Blocks the calling worker thread until the dialog made by `make` closes. On the UI thread (which must
// not block) it falls back to a nested main loop.
template <class T>
T wait_for_dialog(std::function<GtkWidget*()> make, std::function<T(GtkWidget*, int)> read) {
  if (on_ui_thread()) {
    GtkWidget* dialog = make();
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    T value = read(dialog, response);
    gtk_widget_destroy(dialog);
    return value;
  }
  auto answer = std::make_shared<std::promise<T>>();
  auto result = answer->get_future();
  post_ui([make = std::move(make), read = std::move(read), answer] {
    run_dialog(make(), [read, answer](GtkWidget* dialog, int response) { answer->set_value(read(dialog, response)); });
  });
  return result.get();
}

}  // namespace

bool GtkDialogs::ask(const MessageDialog& d) {
  return wait_for_dialog<bool>([d, title = product_name_] { return new_message_dialog(d, title); },
                               [](GtkWidget*, int response) { return response == GTK_RESPONSE_OK; });
}

void GtkDialogs::show(const MessageDialog& d) {
  post_ui([d, title = product_name_] { run_dialog(new_message_dialog(d, title), nullptr); });
}

std::optional<PickedLocation> GtkDialogs::pick_folder(const std::string& title,
                                                      const std::optional<std::filesystem::path>& start) {
  auto make = [title, start]() {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                     nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
    return chooser;
  };
  auto read = [](GtkWidget* chooser, int response) -> std::optional<PickedLocation> {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    PickedLocation picked;
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      picked.path = std::filesystem::path(file);
      g_free(file);
    } else if (char* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser))) {
      picked.url = std::string(uri);
      g_free(uri);
    } else {
      return std::nullopt;
    }
    return picked;
  };
  return wait_for_dialog<std::optional<PickedLocation>>(make, read);
}

}  // namespace platform::gtk
