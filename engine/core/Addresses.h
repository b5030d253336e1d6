#pragma once
// What an address says about itself, as the engine's rules need it.

#include <string>
#include <string_view>

namespace kestrova {

// The empty page: of a new tab, and what a view done with its page shows; its web process is
// asked what it holds once it is in (nothing of a site runs there).
inline constexpr const char* kBlankPage = "about:blank";

std::string_view WithoutFragment(std::string_view uri);

// Addresses with nothing to fetch: a script (never run in the page held) and the engine's own
// pages, which are no site and may never finish loading.
bool IsNoSiteAddress(std::string_view uri);

// Whether a page at `next` may find what the page at `previous` left in the view's memory cache
// (scripts, styles, images, validators, redirects): only when it is another page of the same
// site, as browsers keep a cache for each top-level site (here: the same scheme and host). The
// same page asked for again is fetched again, as by a new visitor.
bool MayShareMemoryCache(std::string_view previous, std::string_view next);

// Why the engine loaded nothing for an address it refused without a word: the port, when it is
// one that browsers never use (the Fetch standard's "bad ports"), or else that it was refused.
std::string RefusedAddressReason(std::string_view uri);

}  // namespace kestrova
