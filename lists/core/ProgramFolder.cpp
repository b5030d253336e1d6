/*
 * Takes the parent folder of Linux's /proc/self/exe link; read_symlink throws if that fails.
 */
#include "lists/core/ProgramFolder.h"

#include <filesystem>

namespace kestrova {

std::string ProgramFolder() {
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    return program.parent_path().string() + "/";
}

}  // namespace kestrova
