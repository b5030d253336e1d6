#pragma once
// What the engine's sandbox needs of a D-Bus address: for every web process WebKit starts a
// D-Bus proxy under its sandbox, which binds the folder that holds the bus's socket; when that
// folder is gone, the proxy cannot start and WebKit ends the whole program.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The folder the sandbox binds for a bus at this address, read as WebKit reads it: the parent
// of the path of a `unix:` address with a `path=` key; none for any other address.
std::optional<std::string> SocketFolderOf(std::string_view address);

// Whether `folder` lies inside `runtimeFolder` (both absolute), read by its path alone.
bool IsInsideFolder(const std::string& folder, const std::string& runtimeFolder);

}  // namespace kestrova
