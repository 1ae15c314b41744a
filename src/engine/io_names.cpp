/*
 * Tells network addresses from local paths, prefixes local ones for opening, and puts the given
 * name back on an opened context.
 */
#include "io_names.h"

#include <cctype>
#include <filesystem>

namespace vidmorph {

bool IsNetworkAddress(const std::string& AName) {
    const std::size_t colon = AName.find("://");
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(AName[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = AName[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    std::error_code ec;
    const std::filesystem::path path(AName);
    // symlink_status does not follow links, so a dangling link still counts as a local name.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
    return !std::filesystem::is_directory(path.parent_path(), ec);
}

std::string IoUrl(const std::string& AName) { return IsNetworkAddress(AName) ? AName : "file:" + AName; }

void KeepNameAsGiven(AVFormatContext& AContext, const std::string& AName) {
    // The context owns its url, so the old one is freed; if the copy fails, it stays.
    if (char* name = av_strdup(AName.c_str())) {
        av_free(AContext.url);
        AContext.url = name;
    }
}

}  // namespace vidmorph
