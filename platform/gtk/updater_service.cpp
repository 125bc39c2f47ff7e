// The update client service. The update check reads its settings from the application context
// ("updater"); the service itself has nothing to prepare at start.
#include "platform/gtk/service.h"

namespace platform::gtk {

namespace {

class UpdaterService final : public Service {
 public:
  Status start(GtkApp&) override { return {}; }
};

}  // namespace

std::unique_ptr<Service> updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace platform::gtk
