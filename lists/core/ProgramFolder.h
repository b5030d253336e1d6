#pragma once

#include <string>

namespace kestrova {

// The folder that holds the running program file, ending with its separator.
std::string ProgramFolder();

}  // namespace kestrova
