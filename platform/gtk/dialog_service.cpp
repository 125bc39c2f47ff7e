/*
 * A service whose start gives the app GTK dialogs in place of its default ones, which show nothing
 * and answer every question no.
 */
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/service.h"

namespace platform::gtk {

namespace {

class DialogService final : public Service {
 public:
  Status start(GtkApp& app) override {
    app.set_dialogs(std::make_unique<GtkDialogs>(app.context().product_name));
    return {};
  }
};

}  // namespace

std::unique_ptr<Service> dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace platform::gtk
