#pragma once
// Managed states: one value per type, each behind its own lock, looked up by type for the whole run.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace platform {

template <class T>
class Locked {
 public:
  Locked(std::mutex& m, T& v) : lock_(m), value_(v) {}
  T* operator->() { return &value_; }
  T& operator*() { return value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T& value_;
};

template <class T>
class Managed {
 public:
  explicit Managed(T initial) : value_(std::move(initial)) {}
  // Hold the returned guard only briefly: never across a process wait, a network exchange or a dialog.
  Locked<T> lock() { return Locked<T>(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

class StateRegistry {
 public:
  template <class T>
  void manage(T initial) {
    auto inserted = states_.emplace(std::type_index(typeid(T)), std::make_shared<Managed<T>>(std::move(initial))).second;
    if (!inserted) fail("is managed twice", typeid(T).name());
  }

  template <class T>
  Managed<T>& get() {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) fail("was never managed", typeid(T).name());
    return *static_cast<Managed<T>*>(it->second.get());
  }

  template <class T>
  bool has() const { return states_.count(std::type_index(typeid(T))) != 0; }

 private:
  // A wiring fault in the program itself, in every build type: going on would use a state that is not there.
  [[noreturn]] static void fail(const char* what, const char* type) {
    std::fprintf(stderr, "managed state %s %s\n", type, what);
    std::abort();
  }

  // Filled before the event loop starts; only looked up afterwards.
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace platform
