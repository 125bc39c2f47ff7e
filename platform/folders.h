#pragma once
// Standard folders, as the platform names them. Errors are the folder resolver's text.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace platform {

struct StandardFolders {
  // The running executable's folder (holds resources/).
  virtual Result<std::filesystem::path> resource_dir() const = 0;
  // $XDG_CONFIG_HOME/<identifier>, default ~/.config/<identifier>
  virtual Result<std::filesystem::path> app_config_dir() const = 0;
  // $XDG_DATA_HOME/<identifier>, default ~/.local/share/<identifier>
  virtual Result<std::filesystem::path> app_local_data_dir() const = 0;
  // $HOME, else the password database
  virtual Result<std::filesystem::path> home_dir() const = 0;
  virtual ~StandardFolders() = default;
};

// The real folders of this system for an application identifier.
class SystemFolders : public StandardFolders {
 public:
  explicit SystemFolders(std::string identifier) : identifier_(std::move(identifier)) {}
  Result<std::filesystem::path> resource_dir() const override;
  Result<std::filesystem::path> app_config_dir() const override;
  Result<std::filesystem::path> app_local_data_dir() const override;
  Result<std::filesystem::path> home_dir() const override;

 private:
  std::string identifier_;
};

}  // namespace platform
