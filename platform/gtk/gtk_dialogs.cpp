#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "platform/gtk/ui_thread.h"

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

// UI thread.
GtkWidget* new_message_dialog(const MessageDialog& d, const std::string& default_title) {
  bool custom = d.ok_label || d.cancel_label;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(d.kind),
                                             custom ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", d.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.value_or(default_title).c_str());
  if (custom) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.value_or("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.value_or("OK").c_str(), GTK_RESPONSE_OK);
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
