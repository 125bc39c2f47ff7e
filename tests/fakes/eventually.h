#pragma once
// Waits for something another thread or process brings about; false when it never happens within `limit`.
#include <chrono>
#include <thread>

namespace fakes {

template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace fakes
