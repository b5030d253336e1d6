/*
 * Resolves the name as text against the current directory, so the file need not exist.
 */
#include "platform/core/FileNames.h"

#include <filesystem>

namespace kestrova {

std::string AbsoluteFileName(const std::string& fileName) {
    return std::filesystem::absolute(std::filesystem::path(fileName)).lexically_normal().string();
}

}  // namespace kestrova
