/*
 * Turns the codec library's log messages, which may hold part of a line or several, into whole
 * lines and delivers them to the registered components. The callback works in two phases: under
 * the registry mutex it joins the message to the thread's pending text, cuts out finished lines
 * and copies the list of handles; after releasing it, it delivers under each handle's own gate. A
 * component must be registered before it can receive lines, and once its unregistering has
 * returned no delivery reaches it.
 */
#include "log_routing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "log_levels.h"
#include "vexcoder.h"
#include "worker_thread.h"

namespace vidmorph {

// A registered component, kept alive while a line is delivered to it.
struct TCustomVexcoder::RegistryHandle {
    std::shared_mutex gate;  // shared while delivering, exclusive to retire
    // Not owned; to be used only while the gate is held and alive is true.
    TCustomVexcoder* component = nullptr;
    // Written under the exclusive gate and read under the shared one, so it cannot change during a
    // delivery.
    bool alive = true;
};

namespace {

struct Registry {
    // Guards both the component list and the line buffers.
    std::mutex m;
    std::vector<std::shared_ptr<TCustomVexcoder::RegistryHandle>> components;  // in creation order
    TLogList lines;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Includes the terminating zero, so a buffered line has at most 2047 characters.
constexpr std::size_t kLineBuffer = 2048;

}  // namespace

// The caller must hold the registry mutex while it uses the returned reference. An item with
// thread id 0 exists only as the sole item, so claiming it cannot create a second buffer for the
// same thread.
TLogItem& TLogList::FindOrAdd(pid_t AThreadId) {
    TLogItem& first = items_.front();
    if (first.ThreadId == 0 || first.ThreadId == AThreadId) {
        first.ThreadId = AThreadId;
        return first;
    }
    for (TLogItem& item : items_)
        if (item.ThreadId == AThreadId) return item;
    return *items_.insert(std::next(items_.begin()), TLogItem{AThreadId, {}});
}

void TLogList::Clear() {
    items_.erase(std::next(items_.begin()), items_.end());
    items_.front() = TLogItem{};
}

void TLogList::DropFinished() {
    // This may also remove the first item, so an unused one is put back when nothing is left;
    // FindOrAdd calls front() without checking.
    items_.remove_if([](const TLogItem& item) { return item.Pending.empty(); });
    if (items_.empty()) items_.emplace_back();
}

void TLogRouting::Register(TCustomVexcoder& AComponent) {
    auto handle = std::make_shared<TCustomVexcoder::RegistryHandle>();
    handle->component = &AComponent;
    AComponent.registryHandle_ = handle;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.m);
    r.components.push_back(std::move(handle));
}

void TLogRouting::Unregister(TCustomVexcoder& AComponent) {
    const auto handle = AComponent.registryHandle_;
    if (!handle) return;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.m);
        // Leaving the list first keeps new messages from picking up this handle. A callback that
        // copied it earlier is dealt with by the gate below.
        std::erase(r.components, handle);
    }
    // Waits for running deliveries to end. A thread that must not wait for itself may not come
    // here from within a delivery to this component.
    std::unique_lock retire(handle->gate);
    handle->alive = false;
}

void TLogRouting::ClearLineBuffers() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.m);
    r.lines.DropFinished();
}

const void* TLogRouting::ContextOwner(void* AContext) {
    // A context without an owner of its own may name a parent context.
    for (int depth = 0; AContext && depth < 4; ++depth) {
        // The libraries' logging convention puts an AVClass pointer first in every context, so it
        // can be read before the context's real type is known.
        const AVClass* cls = *static_cast<const AVClass**>(AContext);
        if (!cls) return nullptr;
        if (cls == avcodec_get_class()) return static_cast<AVCodecContext*>(AContext)->opaque;
        if (cls == avformat_get_class()) return static_cast<AVFormatContext*>(AContext)->opaque;
        if (cls->parent_log_context_offset <= 0) return nullptr;
        AContext = *reinterpret_cast<void**>(static_cast<uint8_t*>(AContext) + cls->parent_log_context_offset);
    }
    return nullptr;
}

void TLogRouting::LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs) {
    try {
        const int level = EngineLogLevel(ALevel);
        // Messages too detailed for the current level leave here, before any lock or buffer is
        // touched.
        if (CachedLogLevel.load() < level) return;
        const pid_t thread = CurrentThreadId();
        const void* const owner = ContextOwner(AContext);
        std::vector<std::pair<std::string, const void*>> lines;  // with the owner of each
        std::vector<std::shared_ptr<TCustomVexcoder::RegistryHandle>> targets;
        {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.m);
            TLogItem& item = r.lines.FindOrAdd(thread);
            if (item.Pending.size() >= kLineBuffer - 1) {
                // A line that filled the buffer without ending goes out as it is.
                lines.emplace_back(std::move(item.Pending), item.Owner);
                // A moved-from string has no guaranteed content; it must be empty here so that the
                // message starts a new line with its own prefix and owner.
                item.Pending.clear();
            }
            char buffer[kLineBuffer] = {};
            std::size_t used = 0;
            // Only a message that starts a line gets the context prefix; a continuation is
            // appended to the pending text.
            if (!item.Pending.empty()) {
                used = item.Pending.copy(buffer, kLineBuffer - 1);
            } else if (AContext && *static_cast<AVClass**>(AContext)) {
                const AVClass* cls = *static_cast<AVClass**>(AContext);
                const int n = std::snprintf(buffer, kLineBuffer, "[%s @ %08" PRIXPTR "]",
                                            cls->item_name ? cls->item_name(AContext) : "?",
                                            reinterpret_cast<uintptr_t>(cls));
                used = n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), kLineBuffer - 1) : 0;
            }
            if (used < kLineBuffer - 1) {
                const int n = std::vsnprintf(buffer + used, kLineBuffer - used, AFormat, AArgs);
                // A message cut at the buffer's end keeps its line end.
                const std::size_t length = std::strlen(AFormat);
                // With 2040 characters used and 20 more to write, the text is cut after 2047; the
                // last one, at index 2046, becomes the line end, so the line is finished now
                // instead of staying pending.
                if (n >= 0 && used + static_cast<std::size_t>(n) >= kLineBuffer - 1 && length > 0 &&
                    AFormat[length - 1] == '\n')
                    buffer[kLineBuffer - 2] = '\n';
            }
            // A line continued from an earlier call belongs to the context that began it.
            const void* lineOwner = item.Pending.empty() ? owner : item.Owner;
            std::string text(buffer);
            std::size_t start = 0;
            // With "x" pending, the message "a\nb" yields the line "xa" for the old owner and
            // leaves "b" pending for the current one.
            for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
                lines.emplace_back(text.substr(start, lf - start), lineOwner);
                lineOwner = owner;
            }
            item.Pending = text.substr(start);
            item.Owner = lineOwner;
            // The copied shared pointers keep the handles, and so their gates, valid after the
            // mutex is released.
            if (!lines.empty()) targets = r.components;
        }
        // Delivered without the registry lock, so that a component busy in an
        // event (holding its own lock) can itself log without a deadlock.
        for (const auto& [line, lineOwner] : lines) {
            for (const auto& handle : targets) {
                std::shared_lock deliver(handle->gate);
                if (handle->alive) handle->component->DeliverLogLine(thread, lineOwner, level, line);
            }
        }
    } catch (...) {
        // Nothing may pass back through the codec library.
    }
}

}  // namespace vidmorph
