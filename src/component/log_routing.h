// Routing of the codec libraries' log output: the process-wide log callback
// keeps each thread's unfinished line and hands every finished line to the
// registered components, which give it to the task that owns the logging
// context (a codec or format context carries its task in `opaque`; the codec
// libraries' own threads log through copies of it) or else to the task whose
// thread logged it.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <list>
#include <memory>
#include <string>

namespace vidmorph {

class TCustomVexcoder;

struct TLogItem {
    pid_t ThreadId = 0;  // 0 = unused
    std::string Pending;
    const void* Owner = nullptr;  // owner of the context that began Pending
};

// Per-thread buffers of the unfinished last line.
class TLogList {
public:
    TLogItem& FindOrAdd(pid_t AThreadId);
    void Clear();
    // Frees the buffers that hold no unfinished line.
    void DropFinished();
    std::size_t Count() const { return items_.size(); }

private:
    std::list<TLogItem> items_{TLogItem{}};  // the first item is always there
};

class TLogRouting {
public:
    // Registration of a live component; Unregister waits until no line is
    // being delivered to it.
    static void Register(TCustomVexcoder& AComponent);
    static void Unregister(TCustomVexcoder& AComponent);
    // Frees the buffers holding no unfinished line; a line some thread is
    // still writing (of any component) is kept whole.
    static void ClearLineBuffers();
    // The owner recorded in the logging context (see above), or null.
    static const void* ContextOwner(void* AContext);
    // The callback installed into the codec library. Never throws.
    static void LibraryLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs);
};

}  // namespace vidmorph
