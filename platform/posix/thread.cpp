#include "platform/thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/process.h"

namespace platform {

namespace {
void* thread_entry(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}
}  // namespace

Result<std::thread> start_thread(std::function<void()> body, std::size_t stack_size) {
  if (stack_size == 0) {
    try {
      return std::thread(std::move(body));
    } catch (const std::system_error& e) {
      return fail(os_error_text(e.code().value()));
    }
  }
  // std::thread cannot take a stack size: start a pthread, and wrap it in a std::thread that joins it.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) {
    pthread_attr_destroy(&attr);
    return fail(os_error_text(rc));
  }
  auto* heap_body = new std::function<void()>(std::move(body));
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, thread_entry, heap_body);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap_body;
    return fail(os_error_text(rc));
  }
  try {
    return std::thread([tid] { pthread_join(tid, nullptr); });
  } catch (const std::system_error& e) {
    pthread_join(tid, nullptr);
    return fail(os_error_text(e.code().value()));
  }
}

void spawn_detached_or_die(std::function<void()> body) {
  // A body that throws ends its own thread only, with a line on standard error, never the whole process.
  auto guarded = [body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "thread panicked: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "thread panicked\n");
    }
  };
  auto t = start_thread(std::move(guarded), 0);
  if (!t) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", t.error().c_str());
    // Not std::exit: other threads run on and must not see static destructors.
    exit_process(101);
  }
  t->detach();
}

}  // namespace platform
