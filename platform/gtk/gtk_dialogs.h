#pragma once
// Message dialogs and the folder picker with GTK. No dialog has a parent window.
#include <string>

#include "platform/dialogs.h"

namespace platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // `product_name` is the title of a dialog given none.
  explicit GtkDialogs(std::string product_name) : product_name_(std::move(product_name)) {}
  bool ask(const MessageDialog& d) override;
  void show(const MessageDialog& d) override;
  std::optional<PickedLocation> pick_folder(const std::string& title,
                                            const std::optional<std::filesystem::path>& start) override;

 private:
  std::string product_name_;
};

}  // namespace platform::gtk
