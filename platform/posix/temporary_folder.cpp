#include "platform/temporary_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace platform {

namespace {

// The folders held now. Never destroyed: the exit runs while other threads may still use it.
class Held {
 public:
  static Held& instance() {
    static Held* held = new Held();
    return *held;
  }
  std::mutex mutex;
  std::set<std::filesystem::path> folders;
  bool ending = false;  // the exit has removed them: no new folder, no start
};

void remove_now(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

constexpr const char* kEnding = "the application is ending";

}  // namespace

Status TemporaryFolder::create(const std::string& prefix) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  std::string tmpl = (base / (prefix + "XXXXXX")).string();
  auto& held = Held::instance();
  std::lock_guard l(held.mutex);
  if (held.ending) return fail(kEnding);
  if (!mkdtemp(tmpl.data())) return fail(os_error_text(errno));
  path_ = tmpl;
  held.folders.insert(path_);
  return {};
}

Status TemporaryFolder::keep_if(const std::function<Status()>& start) {
  auto& held = Held::instance();
  std::lock_guard l(held.mutex);
  if (held.ending) return fail(kEnding);
  if (auto started = start(); !started) return started;
  held.folders.erase(path_);
  kept_ = true;
  return {};
}

TemporaryFolder::~TemporaryFolder() {
  if (kept_ || path_.empty()) return;
  auto& held = Held::instance();
  std::lock_guard l(held.mutex);
  // After the exit's removal the name may belong to someone else's new folder.
  if (held.folders.erase(path_) == 1) remove_now(path_);
}

void remove_temporary_folders() {
  auto& held = Held::instance();
  std::lock_guard l(held.mutex);
  held.ending = true;
  for (const auto& folder : held.folders) remove_now(folder);
  held.folders.clear();
}

}  // namespace platform
