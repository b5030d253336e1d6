// The check run: Start Check asks for the first site; every completed page records one row per
// term and asks for the next site, while Stop Check is enabled.

#include "app/Unit1.h"
#include "check/core/RunProgress.h"
#include "check/core/SiteRows.h"
#include "platform/core/Errors.h"

namespace {

TListItem::Mark MarkShown(kestrova::RowMark mark) {
    switch (mark) {
        case kestrova::RowMark::Good:
            return TListItem::Mark::Good;
        case kestrova::RowMark::Problem:
            return TListItem::Mark::Problem;
        case kestrova::RowMark::None:
            break;
    }
    return TListItem::Mark::None;
}

}  // namespace

void TForm1::SpeedButton10Click(TObject*) {
    if (ListBox1.Count() == 0 || ListBox2.Count() == 0) {
        ShowError("You must have a site or search term added");
        return;
    }
    SiteIndex = 0;
    WebBrowser1.Navigate(std::string(ListBox1.Item(0)),
                         kestrova::EntriesAfter(ListBox1.Items(), 0, WebBrowser1.LookAhead()));
    SpeedButton10.SetEnabled(false);
    SpeedButton11.SetEnabled(true);
    sitesDone_ = 0;
    sitesNotLoaded_ = 0;
    sitesWithError_ = 0;
    ShowProgress();
}

void TForm1::SpeedButton11Click(TObject*) {
    WebBrowser1.Stop();
    SpeedButton10.SetEnabled(true);
    SpeedButton11.SetEnabled(false);
}

void TForm1::WebBrowser1DocumentComplete(TObject*, const std::string&) {
    Memo1.SetText(WebBrowser1.GetDocument().body().innerHTML());

    const int termCount = ListBox2.Count();
    const std::string problem = WebBrowser1.PageProblem();
    if (termCount > 0) {
        // Taken before the first row, so that a missing site leaves no half-made row behind.
        const auto site = std::make_shared<const TListItem::Site>(
            TListItem::Site{std::string(ListBox1.Item(SiteIndex)), problem});
        const kestrova::LineList& terms = ListBox2.Items();
        const kestrova::SiteRows rows =
            kestrova::RowsOfSite(kestrova::TermSearch(terms), Memo1.Text(), problem);
        for (TermIndex = 0; TermIndex < termCount; ++TermIndex) {
            ListView1.Add(TListItem(
                site, {std::string(terms[TermIndex]), kestrova::StatusText(rows.found[TermIndex])},
                MarkShown(rows.MarkOf(TermIndex))));
        }
    }

    // The progress box follows the table: a page read after Stop Check counts as well.
    if (SiteIndex + 1 > sitesDone_) {
        sitesDone_ = SiteIndex + 1;
        if (!WebBrowser1.PageLoaded()) {
            ++sitesNotLoaded_;
        } else if (!problem.empty()) {
            ++sitesWithError_;
        }
        ShowProgress();
    }
    if (SpeedButton11.Enabled()) {
        if (SiteIndex < ListBox1.Count() - 1) {
            ++SiteIndex;
            WebBrowser1.Navigate(
                std::string(ListBox1.Item(SiteIndex)),
                kestrova::EntriesAfter(ListBox1.Items(), SiteIndex, WebBrowser1.LookAhead()));
        } else {
            SpeedButton10.SetEnabled(true);
            SpeedButton11.SetEnabled(false);
        }
    }
}

void TForm1::WebBrowser1RunRefused(TObject*, const std::string& why) {
    // Nothing was loaded: the buttons are as before Start Check, and the reason is reported as
    // any failed action's.
    SpeedButton10.SetEnabled(true);
    SpeedButton11.SetEnabled(false);
    throw kestrova::EOleError(why);
}

void TForm1::ShowProgress() {
    const kestrova::ProgressText shown =
        kestrova::TextOf({sitesDone_, ListBox1.Count(), sitesNotLoaded_, sitesWithError_});
    Bevel1.SetText(shown.text, shown.tooltip);
}
