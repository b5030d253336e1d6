#pragma once

#include <string>

namespace kestrova {

// What the engine loads for a site entry, read as a browser's address bar reads it: leading and
// trailing blanks and control characters do not count, and an address without a scheme
// ("example.com/x", "localhost:8080") is an http address; any other address is passed as it
// stands, but for bytes that are not UTF-8, which are percent-encoded one by one. An empty entry
// loads an empty page.
std::string AddressToUri(const std::string& address);

}  // namespace kestrova
