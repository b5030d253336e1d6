/*
 * Works on text alone and never touches the file system, so links are not followed and the folders
 * need not exist.
 */
#include "engine/core/BusAddress.h"

#include <filesystem>

namespace kestrova {

std::optional<std::string> SocketFolderOf(std::string_view address) {
    if (!address.starts_with("unix:")) return std::nullopt;
    const std::size_t key = address.find("path=");
    if (key == std::string_view::npos) return std::nullopt;
    std::string_view path = address.substr(key + 5);
    // Further keys follow a comma: "unix:path=/run/user/1000/bus,guid=ab" leaves
    // "/run/user/1000/bus", whose parent is "/run/user/1000".
    path = path.substr(0, path.find(','));
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;  // no parent to bind
    return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

bool IsInsideFolder(const std::string& folder, const std::string& runtimeFolder) {
    const std::filesystem::path inner = std::filesystem::path(folder).lexically_normal();
    const std::filesystem::path outer = std::filesystem::path(runtimeFolder).lexically_normal();
    if (!inner.is_absolute() || !outer.is_absolute()) return false;
    const std::filesystem::path relative = inner.lexically_relative(outer);
    // Compared by whole components: "/run/user/1000" against "/run/user/10" gives "../1000", which
    // is outside. The folder itself gives "." and does not count as inside.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace kestrova
