#pragma once

#include <string>

namespace kestrova {

// The document the engine holds once a page has finished loading, and how its load ended.
struct DocumentSnapshot {
    bool hasBody = true;      // false for documents without a body (SVG, XML)
    std::string bodyHtml;     // the markup inside the body as UTF-8, up to its first NUL
    std::string failure;      // the engine's description when the document could not be read
    std::string notLoaded;    // why the page could not be loaded (its body is then empty), or empty
    unsigned httpStatus = 0;  // the main document's HTTP status, 0 where it has none
};

// Why the rows of a completed page are no answer about the site, in words for the user, or
// empty when they are: the page could not be loaded, or its server answered with an error.
std::string PageProblem(const DocumentSnapshot& snapshot);

}  // namespace kestrova
