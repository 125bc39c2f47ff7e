/*
 * Tests PageLoadTracker, which holds scripts back while a navigation is between its start and the
 * commit of the new page, then hands them out in the order they came. feed turns a step's text
 * into a webview event by its name, or else offers it as a script, which either runs at once or is
 * kept. Each case drives a fresh tracker and compares, step by step, what was released.
 */
#include "platform/gtk/page_load.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::gtk::PageLoad;
using platform::gtk::PageLoadEvent;
using platform::gtk::PageLoadTracker;
using enum PageLoadEvent;

// What the webview reports, in the order it reports it, with scripts evaluated between the reports; which
// scripts run at once and which run after which report.
struct Step {
  // An event name as name() spells it, or otherwise the script itself.
  std::string script_or_event;
  std::vector<std::string> runs;
};

const char* name(PageLoadEvent e) {
  switch (e) {
    case Navigate: return "navigate";
    case Committed: return "committed";
    case Finished: return "finished";
    case FailedCancelled: return "failed:cancelled";
    case Failed: return "failed";
  }
  return "?";
}

// A script spelled like an event would be fed as that event, so the cases give scripts other
// names.
std::vector<std::string> feed(PageLoadTracker& t, const std::string& what) {
  for (auto e : {Navigate, Committed, Finished, FailedCancelled, Failed})
    if (what == name(e)) return t.on(e);
  if (t.run_now_or_keep(what)) return {what};
  return {};
}

TEST(PageLoad, ScriptsWaitForTheNewPageOfANavigationOfOurs) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // In the third case the load fails before a commit, so the kept a and b wait for its finish and
  // then run for the page that stayed; in the fourth, the cancelled load's finish releases nothing
  // and only the newer commit does.
  const std::vector<Case> cases = {
      {"a shown page runs scripts at once", {{"a", {"a"}}, {"committed", {}}, {"b", {"b"}}}},
      {"scripts wait for the commit, in order",
       {{"navigate", {}}, {"a", {}}, {"b", {}}, {"committed", {"a", "b"}}, {"c", {"c"}}, {"finished", {}}}},
      {"a load that fails before a commit gives the scripts to the page that stays",
       {{"navigate", {}}, {"a", {}}, {"failed", {}}, {"b", {}}, {"finished", {"a", "b"}}, {"c", {"c"}}}},
      {"the end of the load a newer navigation cancelled is not the newer page's",
       {{"navigate", {}},
        {"a", {}},
        {"navigate", {}},
        {"failed:cancelled", {}},
        {"finished", {}},
        {"b", {}},
        {"committed", {"a", "b"}},
        {"finished", {}},
        {"c", {"c"}}}},
      {"the newer navigation failing after the cancel still gives the scripts back",
       {{"navigate", {}},
        {"a", {}},
        {"navigate", {}},
        {"failed:cancelled", {}},
        {"finished", {}},
        {"failed", {}},
        {"finished", {"a"}}}},
      {"a cancel while a page is shown does not hold the next navigation's end",
       {{"failed:cancelled", {}}, {"finished", {}}, {"navigate", {}}, {"a", {}}, {"failed", {}}, {"finished", {"a"}}}},
      {"a navigation started while the last one's scripts wait keeps them all for the new page",
       {{"navigate", {}}, {"a", {}}, {"navigate", {}}, {"b", {}}, {"committed", {"a", "b"}}}},
  };
  for (const auto& c : cases) {
    PageLoadTracker t;
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(feed(t, c.steps[i].script_or_event), c.steps[i].runs) << c.what << ", step " << i;
  }
}

}  // namespace
