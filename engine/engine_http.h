#pragma once
// The two HTTP exchanges with the engine: the readiness probe and the thank-you.
#include <cstdint>

#include "platform/app.h"

namespace engine {

platform::Status wait_for_engine(platform::App& app, std::uint16_t port);
bool post_flair(std::uint16_t port);
void flair_thread(platform::AppHandle app, std::uint16_t port);

}  // namespace engine
