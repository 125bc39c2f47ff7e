// Placeholder until the HTTP exchanges land.
#include "engine/engine_http.h"

namespace engine {

platform::Status wait_for_engine(platform::App&, std::uint16_t) { return platform::fail("not built yet"); }
bool post_flair(std::uint16_t) { return false; }
void flair_thread(platform::AppHandle, std::uint16_t) {}

}  // namespace engine
