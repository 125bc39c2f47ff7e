#pragma once
// Once cell: the first reader runs the init routine; readers that come meanwhile wait; the value never changes.
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

template <class T>
class OnceCell {
 public:
  const T& get_or_init(const std::function<T()>& init) {
    std::call_once(flag_, [&] { value_.emplace(init()); });
    return *value_;
  }

 private:
  std::once_flag flag_;
  std::optional<T> value_;
};

}  // namespace platform
