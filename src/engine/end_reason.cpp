/*
 * Keeps the reason codes and their text names in one table, searched in both directions, and sorts
 * FFmpeg-style negative error codes into those reasons, separately for outputs and inputs.
 */
#include "end_reason.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <utility>

extern "C" {
#include <libavutil/error.h>
}

namespace vidmorph {

namespace {

// The size must match the entries: with fewer than 16, the rest become {Done, ""}, and an empty
// name would then be read as Done.
constexpr std::array<std::pair<TEndReason, std::string_view>, 16> kNames = {{
    {TEndReason::Done, "done"},
    {TEndReason::Stopped, "stopped"},
    {TEndReason::NotStarted, "not-started"},
    {TEndReason::InputMissing, "input-missing"},
    {TEndReason::InputEmpty, "input-empty"},
    {TEndReason::InputUnreadable, "input-unreadable"},
    {TEndReason::OutputExists, "output-exists"},
    {TEndReason::OutputNotWritable, "output-not-writable"},
    {TEndReason::NoSpace, "no-space"},
    {TEndReason::EncoderFailed, "encoder-failed"},
    {TEndReason::JobRefused, "job-refused"},
    {TEndReason::LibrariesMissing, "libraries-missing"},
    {TEndReason::Crashed, "crashed"},
    {TEndReason::NoProgress, "no-progress"},
    {TEndReason::OutOfMemory, "out-of-memory"},
    {TEndReason::Failed, "failed"},
}};

}  // namespace

std::string_view EndReasonName(TEndReason AReason) {
    for (const auto& [reason, name] : kNames)
        if (reason == AReason) return name;
    // A value without a table entry reads as "failed", so converting that name back gives Failed,
    // not the original value.
    return "failed";
}

std::optional<TEndReason> EndReasonOfName(std::string_view AName) {
    for (const auto& [reason, name] : kNames)
        if (name == AName) return reason;
    return std::nullopt;
}

TEndReason OutputErrorReason(int AError) {
    switch (AError) {
        case AVERROR(ENOSPC):
        case AVERROR(EDQUOT):
            return TEndReason::NoSpace;
        case AVERROR(EEXIST):
            return TEndReason::OutputExists;
        case AVERROR(EACCES):
        case AVERROR(EPERM):
        case AVERROR(EROFS):
        // On an output, ENOENT means no place to create the file; InputErrorReason maps the same
        // code to InputMissing.
        case AVERROR(ENOENT):
        case AVERROR(ENOTDIR):
        case AVERROR(EISDIR):
            return TEndReason::OutputNotWritable;
        default:
            return TEndReason::Failed;
    }
}

TEndReason InputErrorReason(const std::string& AFileName, int AError) {
    std::error_code ec;
    if (AError == AVERROR(ENOENT) || AError == AVERROR(ENOTDIR)) return TEndReason::InputMissing;
    // The size is asked only of regular files, so a directory ends as InputUnreadable. A failed
    // size query sets ec and also falls through to that.
    if (std::filesystem::is_regular_file(AFileName, ec) && std::filesystem::file_size(AFileName, ec) == 0 && !ec)
        return TEndReason::InputEmpty;
    return TEndReason::InputUnreadable;
}

}  // namespace vidmorph
