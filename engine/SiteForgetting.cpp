#include "engine/SiteForgetting.h"

#include <glib.h>

#include "engine/EngineSetup.h"
#include "engine/PendingWorkMessage.h"

namespace kestrova {

void SiteForgetting::OnRetire(bool emptyPageComing) {
    rule_.OnRetire(emptyPageComing, g_get_monotonic_time());
}

bool SiteForgetting::Forgetting(bool retired) const {
    return rule_.Forgetting(retired, g_get_monotonic_time());
}

void SiteForgetting::Act(const ForgetSiteRule::Next& next) {
    const Tickets::Ticket visit = rule_.Visit();
    if (next.countWorkers) {
        // Asked of the page read, from our own script world: reading the registrations changes
        // nothing the page can see.
        questions_.Call(kCountWorkersFunction, [this, visit](ScriptResult result) {
            std::optional<int> workers;
            if (!result.error && result.value != nullptr && jsc_value_is_number(result.value.get()))
                workers = jsc_value_to_int32(result.value.get());
            Act(rule_.OnWorkersCounted(visit, workers));
        });
    }
    if (next.askOwnMemory) {
        questions_.Send(kOwnMemoryMessage, [this, visit](MessageResult result) {
            // Without the web process's library (or with a process that has gone), nothing is
            // known.
            std::optional<unsigned long long> own;
            if (GVariant* parameters = result.Parameters("(t)")) {
                guint64 bytes = 0;
                g_variant_get(parameters, "(t)", &bytes);
                own = bytes;
            }
            Act(rule_.OnOwnMemory(visit, own));
        });
    }
    if (next.clear) {
        // The window's name outlives the pages shown in it; our own script world sees the same
        // one.
        questions_.Evaluate("window.name = ''", [this, visit](ScriptResult result) {
            Act(rule_.OnForgotten(visit, !result.error));
        });
        // The scripts and styles kept in the web process's memory may stay: a page cannot tell
        // them from a fresh fetch.
        constexpr auto kSiteData = static_cast<WebKitWebsiteDataTypes>(
            WEBKIT_WEBSITE_DATA_ALL & ~WEBKIT_WEBSITE_DATA_MEMORY_CACHE);
        questions_.Clear(kSiteData,
                         [this, visit](bool cleared) { Act(rule_.OnForgotten(visit, cleared)); });
    }
    if (next.ownMemoryKnown && onOwnMemory) onOwnMemory();
    // The engine lets go of such a view from the main loop, not while it is on the stack.
    if (next.keepsSiteData && onKeepsSiteData) onKeepsSiteData();
    if (next.fresh) {
        if (tally_ != nullptr)
            tally_->times.forgetting += g_get_monotonic_time() - rule_.RetiredAt();
        if (onFresh) onFresh();
    }
}

}  // namespace kestrova
