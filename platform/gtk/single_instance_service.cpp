// The single-instance guard. Until the lock-file guard lands every launch counts as the first; the
// callback is kept for the second-launch handover.
#include "platform/gtk/service.h"

namespace platform::gtk {

namespace {

class SingleInstanceService final : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback cb) : on_second_launch_(std::move(cb)) {}
  Status start(GtkApp&) override { return {}; }

 private:
  SecondInstanceCallback on_second_launch_;
};

}  // namespace

std::unique_ptr<Service> single_instance_service(SecondInstanceCallback on_second_launch) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_launch));
}

}  // namespace platform::gtk
