// Placeholder until the update check lands.
#include "update/update_check.h"

namespace update {

void run_update_check(platform::AppHandle) {}

}  // namespace update
