#pragma once
// A window-shell service: started during the build, in the order the services were registered.
#include <memory>

#include "platform/app_builder.h"
#include "platform/result.h"

namespace platform::gtk {

class GtkApp;

class Service {
 public:
  virtual ~Service() = default;
  // Runs on the main thread before the event loop; an error fails the build. A service may end the
  // process here (the single-instance guard does for a second launch).
  virtual Status start(GtkApp& app) = 0;
};

std::unique_ptr<Service> single_instance_service(SecondInstanceCallback on_second_launch);
std::unique_ptr<Service> deep_link_service();
std::unique_ptr<Service> dialog_service();

}  // namespace platform::gtk
