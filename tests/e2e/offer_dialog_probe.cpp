// Shows the update offer as the update check builds it, in the program's own GTK dialog, with release
// notes of a given shape, and prints the answer ("install" or "later") once it closes.
//   offer_dialog_probe no-breaks|lines|short
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/ui_thread.h"
#include "update/update_check.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  platform::gtk::mark_ui_thread();
  const std::string shape = argc > 1 ? argv[1] : "short";
  std::string notes = "Faster separation.";
  std::string version = "1.2.0";
  if (shape == "no-breaks") {
    notes = std::string(4000, 'W');  // the widest letter, and no point to break a line at
    version = "1.2.0+" + std::string(100000, 'M');
  } else if (shape == "lines") {
    notes.clear();
    for (int i = 1; i <= 2000; ++i) notes += "Fix " + std::to_string(i) + "\n";
  }
  const std::string message = "mix-riveter " + version + " is available (you have 1.1.7).";

  platform::gtk::GtkDialogs dialogs("mix-riveter");
  bool accepted = false;
  std::thread asker([&] {
    accepted = dialogs.ask(update::offer_dialog(message, notes, "Update available", "Install and restart", "Later"));
    platform::gtk::post_ui([] { gtk_main_quit(); });
  });
  gtk_main();
  asker.join();
  std::printf("%s\n", accepted ? "install" : "later");
  return 0;
}
