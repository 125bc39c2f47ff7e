#pragma once
// Private folders in the system's temporary folder that never outlive the program by accident: each is removed
// when its owner drops it, and every one still held is removed when the process ends through exit_process or
// a restart (a killed process leaves them). An owner may keep its folder for good, which it does once a
// program it started from there runs on.
#include <filesystem>
#include <functional>

#include "platform/result.h"

namespace platform {

class TemporaryFolder {
 public:
  TemporaryFolder() = default;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  // Removes the folder unless it was kept.
  ~TemporaryFolder();

  // Makes a new folder (mode 0700) named `prefix` and six random characters. Refused once the process has
  // begun to end.
  Status create(const std::string& prefix);
  const std::filesystem::path& path() const { return path_; }
  // Runs `start` while the process cannot remove the folder on its way out; when `start` succeeds the folder is
  // kept for good. Refused, without running `start`, once the process has begun to end.
  Status keep_if(const std::function<Status()>& start);

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// The exit's part: removes every folder still held, and refuses new ones from then on. Called by exit_process
// and before a restart's exec; other threads may still be writing into the folders.
void remove_temporary_folders();

}  // namespace platform
