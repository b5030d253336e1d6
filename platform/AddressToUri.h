#pragma once

#include <string>

namespace kestrova {

// What the engine loads for a site entry: an address without a scheme is read as a browser's
// address bar reads it ("example.com/x" and "localhost:8080" become http addresses); any other
// address is passed as it stands. An empty entry loads an empty page.
std::string AddressToUri(const std::string& address);

}  // namespace kestrova
