// Video hook libraries ("vhook"): the hooks of one engine and the
// process-wide list of loaded libraries.
#pragma once

#include <string>
#include <vector>

#include "frame_hook_api.h"

namespace vidmorph {

// One added hook: its entry points (each possibly none) and the context its
// Configure made.
struct FrameHookEntry {
    VidmorphHookConfigure Configure = nullptr;
    VidmorphHookProcess Process = nullptr;
    VidmorphHookRelease Release = nullptr;
    void* Context = nullptr;
};

// The hooks of one engine in the order they were added. Releasing (or
// destroying) the list calls each hook's Release with its context.
class TFrameHookList {
public:
    TFrameHookList() = default;
    ~TFrameHookList() { Clear(); }
    TFrameHookList(const TFrameHookList&) = delete;
    TFrameHookList& operator=(const TFrameHookList&) = delete;

    void Append(const FrameHookEntry& Entry) { entries_.push_back(Entry); }
    // Process of every hook, in list order.
    void Process(VidmorphHookPicture& Picture, int PixelFormat, int Width, int Height, int64_t Pts) const;
    void Clear();
    bool Empty() const { return entries_.empty(); }
    std::size_t Count() const { return entries_.size(); }

private:
    std::vector<FrameHookEntry> entries_;
};

// AddFrameHook's results.
inline constexpr int HOOK_LOAD_FAILED = -1;        // the library could not be loaded
inline constexpr int HOOK_MISSING_ENTRY = -2;      // no arguments, or a missing entry point
inline constexpr int HOOK_NO_MEMORY = -12;
inline constexpr int HOOK_CONFIGURE_FAILED = -22;  // Configure did not return 0

// The words of a "vhook" value: separated by "|" when it holds one, by
// spaces otherwise; empty words are skipped. The first is the library.
std::vector<std::string> SplitHookValue(const std::string& Value);

// Loads a hook library once per process (a name given again gets the module
// already loaded) and looks up a symbol in it. The loader's error text goes
// to `Error` when the library cannot be loaded.
void* LoadHookModule(const std::string& FileName, std::string& Error);

}  // namespace vidmorph
