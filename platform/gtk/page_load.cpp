#include "platform/gtk/page_load.h"

#include <utility>

namespace platform::gtk {

PageLoadStep page_load_step(PageLoad now, PageLoadEvent event) {
  using enum PageLoad;
  switch (event) {
    case PageLoadEvent::Navigate:
      return {Loading, false};
    case PageLoadEvent::Committed:
      return {Shown, true};
    case PageLoadEvent::Finished:
      // Finished without a commit: the load failed and the old page stays, so the scripts go to it. The load
      // a newer navigation cancelled also finishes; its end is not the newer page's.
      if (now == LoadingPastACancel) return {now, false};
      return {Shown, now == Loading};
    case PageLoadEvent::FailedCancelled:
      return {now == Shown ? Shown : LoadingPastACancel, false};
    case PageLoadEvent::Failed:
      return {now == Shown ? Shown : Loading, false};
  }
  return {now, false};
}

bool PageLoadTracker::run_now_or_keep(const std::string& script) {
  if (state_ == PageLoad::Shown) return true;
  waiting_.push_back(script);
  return false;
}

std::vector<std::string> PageLoadTracker::on(PageLoadEvent event) {
  auto step = page_load_step(state_, event);
  state_ = step.next;
  if (!step.run_waiting) return {};
  return std::exchange(waiting_, {});
}

}  // namespace platform::gtk
