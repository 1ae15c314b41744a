/*
 * Creates the temporary folders for first-pass statistics and later finds them again by name
 * alone. The process number written into the name is the only record of who owns a folder, so no
 * list is kept in memory. Both removal functions share one directory scan and differ just in the
 * test they apply to the owner.
 */
#include "pass_folders.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "exceptions.h"

namespace vidmorph {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "vidmorph-pass-";

// Uses the error_code overload, so an unusable temporary folder setting leads to /tmp instead of
// an exception.
fs::path TemporaryFolder(const std::string& AFolder) {
    if (!AFolder.empty()) return AFolder;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : base;
}

// The process a pass folder's name gives ("vidmorph-pass-PID-XXXXXX"), or 0.
pid_t OwnerOf(const std::string& AName) {
    if (AName.rfind(kPrefix, 0) != 0) return 0;
    const char* first = AName.data() + kPrefix.size();
    const char* last = AName.data() + AName.size();
    pid_t pid = 0;
    // Parsing stops at the first non-digit, which must be the dash: "vidmorph-pass-1234-abcdef"
    // gives 1234, "vidmorph-pass-1234" gives 0. Zero and negative numbers are refused because
    // kill() would take them as process groups.
    const auto [end, error] = std::from_chars(first, last, pid);
    return error == std::errc() && end != last && *end == '-' && pid > 0 ? pid : 0;
}

// Matches are collected first and deleted afterwards, since changing a directory during iteration
// makes its results unspecified. lstat does not follow links, so a symbolic link with a fitting
// name is left alone. Failures are not reported.
template <typename Condition>
void RemoveWhere(const fs::path& AFolder, Condition ARemoved) {
    std::error_code error;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(AFolder, error), stop; !error && it != stop; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = OwnerOf(name);
        struct stat status {};
        // Only folders of this user's (the temporary folder is shared).
        if (owner > 0 && ::lstat(it->path().c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == ::getuid() && ARemoved(owner))
            doomed.push_back(it->path());
    }
    for (const fs::path& folder : doomed) fs::remove_all(folder, error);
}

}  // namespace

std::string MakePassFolder() {
    const fs::path base = TemporaryFolder("");
    std::string name = (base / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp creates the folder and replaces the six X's in place, so name holds the final path
    // afterwards.
    if (!::mkdtemp(name.data()))
        throw FFMpegException("No folder for the first pass's statistics could be made in " + base.string() + ": " +
                              std::generic_category().message(errno));
    return name;
}

void RemovePassFoldersOf(pid_t APid) {
    RemoveWhere(TemporaryFolder(""), [APid](pid_t owner) { return owner == APid; });
}

void RemoveStalePassFolders(const std::string& AFolder) {
    // Signal 0 delivers nothing and only tests for the process. Just ESRCH counts as ended; EPERM
    // means it exists under another user, so its folder stays.
    RemoveWhere(TemporaryFolder(AFolder), [](pid_t owner) { return ::kill(owner, 0) != 0 && errno == ESRCH; });
}

}  // namespace vidmorph
