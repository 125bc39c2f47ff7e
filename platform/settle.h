#pragma once
// The one way a body's outcome reaches whoever waits for it on another thread: its value, or the exception it
// threw, into a promise; and the one way it comes out again as a value, never as an exception.
#include <exception>
#include <expected>
#include <future>
#include <type_traits>

namespace platform {

// Runs `body` and sets `promise` to its value; when it throws, calls `on_throw` with the exception first (so
// that whatever it writes comes before the waiter wakes) and then sets the exception.
template <class T, class Body, class OnThrow>
void settle(std::promise<T>& promise, Body& body, OnThrow on_throw) {
  try {
    if constexpr (std::is_void_v<T>) {
      body();
      promise.set_value();
    } else {
      promise.set_value(body());
    }
  } catch (...) {
    on_throw(std::current_exception());
    promise.set_exception(std::current_exception());
  }
}

template <class T, class Body>
void settle(std::promise<T>& promise, Body& body) {
  settle(promise, body, [](std::exception_ptr) {});
}

// What `body` returns (a future's get, say), or `to_error` of the exception it threw in its place.
template <class T, class E, class Body, class ToError>
std::expected<T, E> outcome_of(Body&& body, ToError&& to_error) {
  try {
    if constexpr (std::is_void_v<T>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (...) {
    return std::unexpected(to_error(std::current_exception()));
  }
}

}  // namespace platform
