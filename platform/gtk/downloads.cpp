#include "platform/gtk/downloads.h"

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/download_name.h"
#include "platform/fs.h"

namespace platform::gtk {

namespace {

// One download from its start to its end.
struct Transfer {
  const std::function<void(const DownloadReport&)>* report = nullptr;
  std::string name;                  // as saved, or as suggested until then
  std::filesystem::path folder;
  std::optional<std::filesystem::path> path;  // the file reserved for it
  std::optional<std::string> error;  // set once it failed
};

Transfer* transfer_of(WebKitDownload* download) {
  return static_cast<Transfer*>(g_object_get_data(G_OBJECT(download), "mix-riveter-transfer"));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Transfer* t = transfer_of(download);
  t->name = safe_download_name(suggested ? suggested : "");
  auto folder = download_folder();
  if (!folder) {
    t->error = folder.error();
    webkit_download_cancel(download);
    return TRUE;
  }
  t->folder = *folder;
  auto path = reserve_download_path(*folder, t->name);
  if (!path) {
    t->error = path.error();
    webkit_download_cancel(download);
    return TRUE;
  }
  t->path = *path;
  t->name = path->filename().string();
  // The file there is the empty one just made for this download, and no one else's.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path->c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  if (!t->error) t->error = error && error->message ? error->message : "the download failed";
}

void on_finished(WebKitDownload* download, gpointer) {
  Transfer* t = transfer_of(download);
  if (t->error && t->path) remove_file(*t->path);
  // Failed before a name was chosen: name it after the last part of its address.
  if (t->name.empty()) {
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::string_view text = uri ? uri : "";
    t->name = safe_download_name(text.substr(0, text.find_first_of("?#")));
  }
  // The name is a safe download name already: valid UTF-8.
  if (*t->report) (*t->report)(DownloadReport{t->name, display_text(t->folder), t->error});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* t = new Transfer;
  t->report = static_cast<const std::function<void(const DownloadReport&)>*>(data);
  g_object_set_data_full(G_OBJECT(download), "mix-riveter-transfer", t,
                         [](gpointer p) { delete static_cast<Transfer*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), t);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

Result<std::filesystem::path> download_folder() {
  std::filesystem::path folder;
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
    folder = configured;
  else
    folder = std::filesystem::path(g_get_home_dir()) / "Downloads";
  if (auto made = create_folders(folder); !made) return fail(display_text(folder) + ": " + made.error());
  return folder;
}

void save_downloads(WebKitWebContext* context, const std::function<void(const DownloadReport&)>* report) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), const_cast<void*>(
                                                                                  static_cast<const void*>(report)));
}

}  // namespace platform::gtk
