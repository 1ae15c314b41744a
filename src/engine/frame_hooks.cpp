// Video hook libraries: loading, the "vhook" keyword, AddFrameHook and the
// hook list.
//
// Loading on Linux. A file name without a "/" is looked up by the system
// loader (LD_LIBRARY_PATH, the loader cache, the system folders), never in
// the working directory; "./hook.so" or a full path loads exactly that file.
// The working directory is not changed while a library loads (it belongs to
// the whole process, and other tasks run beside this one), and the loader's
// search path cannot change once the program runs: a hook that needs
// libraries of its own beside it is linked with the run path $ORIGIN (the
// example hook shows how in its CMakeLists.txt).
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "engine.h"
#include "frame_hooks.h"
#include "log_levels.h"

namespace vidmorph {

namespace {

struct ModuleCloser {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

// Loaded hook libraries by file name as given; kept until the program ends.
struct HookModules {
    std::mutex Lock;
    std::map<std::string, ModuleHandle> Modules;
};

HookModules& Modules() {
    static HookModules modules;
    return modules;
}

// A line of the library log at the engine's error level.
void LibraryLog(const char* format, const char* text) { av_log(nullptr, LibraryLogLevel(0), format, text); }

}  // namespace

void TFrameHookList::Process(VidmorphHookPicture& Picture, int PixelFormat, int Width, int Height, int64_t Pts) const {
    for (const FrameHookEntry& hook : entries_)
        if (hook.Process) hook.Process(hook.Context, &Picture, PixelFormat, Width, Height, Pts);
}

void TFrameHookList::Clear() {
    for (const FrameHookEntry& hook : entries_)
        if (hook.Release) hook.Release(hook.Context);
    entries_.clear();
}

std::vector<std::string> SplitHookValue(const std::string& Value) {
    const char separator = Value.find('|') != std::string::npos ? '|' : ' ';
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= Value.size()) {
        std::size_t end = Value.find(separator, start);
        if (end == std::string::npos) end = Value.size();
        if (end > start) words.push_back(Value.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

void* LoadHookModule(const std::string& FileName, std::string& Error) {
    HookModules& modules = Modules();
    std::lock_guard lock(modules.Lock);
    if (const auto known = modules.Modules.find(FileName); known != modules.Modules.end()) return known->second.get();
    ModuleHandle handle(dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* text = dlerror();
        Error = text ? text : "cannot load " + FileName;
        return nullptr;
    }
    void* module = handle.get();
    modules.Modules.emplace(FileName, std::move(handle));
    return module;
}

int TCustomFFmpeg::AddFrameHook(int argc, char* argv[]) {
    HookFailure.clear();
    if (argc <= 0 || !argv || !argv[0]) return HOOK_MISSING_ENTRY;
    // The reason goes to the library log and stays with the engine: the log
    // line is written on the thread that applies the option, which may
    // belong to no task.
    const auto fail = [this](int code, const char* format, const char* text) {
        LibraryLog(format, text);
        char line[1024];
        std::snprintf(line, sizeof line, format, text);
        HookFailure = line;
        while (!HookFailure.empty() && HookFailure.back() == '\n') HookFailure.pop_back();
        return code;
    };
    std::string error;
    void* module = LoadHookModule(argv[0], error);
    if (!module) return fail(HOOK_LOAD_FAILED, "%s\n", error.c_str());
    FrameHookEntry entry;
    entry.Configure = reinterpret_cast<VidmorphHookConfigure>(dlsym(module, "Configure"));
    entry.Process = reinterpret_cast<VidmorphHookProcess>(dlsym(module, "Process"));
    entry.Release = reinterpret_cast<VidmorphHookRelease>(dlsym(module, "Release"));
    if (!entry.Process) return fail(HOOK_MISSING_ENTRY, "Failed to find Process entrypoint in %s\n", argv[0]);
    if (!entry.Configure && argc > 1)
        return fail(HOOK_MISSING_ENTRY, "Failed to find Configure entrypoint in %s\n", argv[0]);
    if ((argc > 1 || entry.Configure) && entry.Configure(&entry.Context, argc, argv) != 0)
        return fail(HOOK_CONFIGURE_FAILED, "Failed to Configure %s\n", argv[0]);
    HookList.Append(entry);
    return 0;
}

void TCustomFFmpeg::ApplyVhook(const std::string& Value) {
    // Words live in one buffer for the hook's argv; Configure may keep the pointers.
    HookArguments.emplace_back();
    std::vector<std::vector<char>>& words = HookArguments.back();
    for (const std::string& word : SplitHookValue(Value)) {
        std::vector<char>& copy = words.emplace_back(word.begin(), word.end());
        copy.push_back('\0');
    }
    std::vector<char*> argv;
    for (std::vector<char>& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (AddFrameHook(static_cast<int>(words.size()), argv.data()) != 0)
        throw FFMpegException("Failed to add video hook function: " + Value +
                              (HookFailure.empty() ? "" : " (" + HookFailure + ")"));
    UsingVhook = true;
}

void TCustomFFmpeg::ProcessFrameHooks(VidmorphHookPicture& Picture, int PixelFormat, int Width, int Height,
                                      int64_t Pts) {
    HookList.Process(Picture, PixelFormat, Width, Height, Pts);
}

void TCustomFFmpeg::ReleaseFrameHooks() {
    HookList.Clear();
    HookArguments.clear();
}

}  // namespace vidmorph
