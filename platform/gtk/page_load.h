#pragma once
// Where window main's page load stands, and so whether a script runs now or waits for the new page: scripts
// evaluated right after a navigation of ours would otherwise run in the old document, which is still there.
#include <string>
#include <vector>

namespace platform::gtk {

enum class PageLoad {
  Shown,               // a page is there; scripts run on it now
  Loading,             // a navigation of ours has no page yet; scripts wait for it
  LoadingPastACancel,  // as Loading, but the load that ends next is the one the navigation cancelled
};

enum class PageLoadEvent {
  Navigate,         // the shell starts a navigation
  Committed,        // a new page is there (WEBKIT_LOAD_COMMITTED)
  Finished,         // a load ended (WEBKIT_LOAD_FINISHED), after a commit or a failure
  FailedCancelled,  // a load failed because a newer navigation cancelled it
  Failed,           // a load failed for any other reason
};

struct PageLoadStep {
  PageLoad next;
  bool run_waiting;  // the waiting scripts go to the page that is there now
};

// Every transition of the page load, in one table.
PageLoadStep page_load_step(PageLoad now, PageLoadEvent event);

// The state and the scripts waiting for the page. UI thread only, as the webview's signals are.
class PageLoadTracker {
 public:
  // Whether `script` may run now; if not, it is kept for the page to come.
  bool run_now_or_keep(const std::string& script);
  // The scripts to run now, after `event`.
  std::vector<std::string> on(PageLoadEvent event);

 private:
  PageLoad state_ = PageLoad::Shown;
  std::vector<std::string> waiting_;
};

}  // namespace platform::gtk
