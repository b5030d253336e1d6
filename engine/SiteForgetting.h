#pragma once
// Makes a view done with its page forget the page's site, so that it can serve another page as
// a new visitor's (engine/core/ForgetSiteRule.h decides): it asks whether the site registered a
// service worker, clears the window's name and the view's website data once the empty page is
// in, and asks the web process what it holds of its own then.

#include <functional>
#include <optional>

#include "engine/ViewQuestions.h"
#include "engine/core/ForgetSiteRule.h"
#include "engine/core/ReadTally.h"

namespace kestrova {

class SiteForgetting {
public:
    // The tally, if any, counts how long forgetting takes.
    SiteForgetting(ViewQuestions& questions, ReadTally* tally)
        : questions_(questions), tally_(tally) {}

    void OnLoad() { rule_.OnLoad(); }
    void OnCommitted() { rule_.OnCommitted(); }
    void OnRead() { Act(rule_.OnRead()); }
    void OnCompletedEmpty() { Act(rule_.OnCompletedEmpty()); }
    // `emptyPageComing`: the view loads the empty page in place of the one held.
    void OnRetire(bool emptyPageComing);
    void OnEmptyPageShown() { Act(rule_.OnEmptyPageShown()); }
    void OnProcessEnded() { Act(rule_.OnProcessEnded()); }

    bool Fresh() const { return rule_.Fresh(); }
    bool Forgetting(bool retired) const;
    bool KeepsSiteData() const { return rule_.KeepsSiteData(); }
    std::optional<unsigned long long> OwnMemoryAtRetire() const {
        return rule_.OwnMemoryAtRetire();
    }

    // Raised once a retired view has forgotten its site and is fresh again.
    std::function<void()> onFresh;
    // Raised once the view is found to keep what its site left.
    std::function<void()> onKeepsSiteData;
    // Raised once a retired view's web process has answered what it holds (or failed to).
    std::function<void()> onOwnMemory;

private:
    void Act(const ForgetSiteRule::Next& next);

    ViewQuestions& questions_;
    ReadTally* const tally_;
    ForgetSiteRule rule_;
};

}  // namespace kestrova
