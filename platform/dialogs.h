#pragma once
// The dialog service. No dialog has a parent window. Blocking calls are never made on the UI thread.
// Every text is cut for display to a length that keeps the dialog within the screen.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

enum class DialogKind { Info, Warning, Error };

struct MessageDialog {
  std::string text;
  // A longer text shown below `text` in a scrolled area of bounded height (release notes); empty: none.
  std::string details;
  std::optional<std::string> title;  // none: the product name
  DialogKind kind = DialogKind::Info;
  // Custom OK and Cancel labels; none: a single OK button.
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

// What a folder picker reports: a path, or a location as a URL.
struct PickedLocation {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> url;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Blocks until the dialog closes; true only for the OK button.
  virtual bool ask(const MessageDialog& d) = 0;
  // Shows the dialog without waiting.
  virtual void show(const MessageDialog& d) = 0;
  // Blocks until the picker closes; none when cancelled.
  virtual std::optional<PickedLocation> pick_folder(const std::string& title,
                                                    const std::optional<std::filesystem::path>& start) = 0;
};

}  // namespace platform
