#pragma once

#include <string>

namespace kestrova {

// The document the engine holds once a page has finished loading.
struct DocumentSnapshot {
    bool hasBody = true;    // false for documents without a body (SVG, XML)
    std::string bodyHtml;   // the markup inside the body as UTF-8, up to its first NUL
    std::string failure;    // the engine's description when the document could not be read
    std::string notLoaded;  // why the page could not be loaded, or empty: its body is then empty
};

}  // namespace kestrova
