// Inputs that nothing may read: a pipe, a device or a folder named as a
// media file would block a reader or make no sense as one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vidmorph::cli {

// Why APath cannot be an input, or nullopt: a regular file (through links)
// or a name that does not exist (the reader's own message says so).
inline std::optional<std::string> RefusedInput(const std::string& APath) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(APath, ec);
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return std::nullopt;
    if (std::filesystem::is_directory(status)) return "a folder, not a media file";
    return "not a regular file (a pipe, socket or device); nothing was read from it";
}

}  // namespace vidmorph::cli
