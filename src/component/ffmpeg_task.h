// TFFmpeg: one conversion task of the component: an engine with the task's
// place in the list, the thread that runs it and copies of its two records.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

#include "engine.h"
#include "option_records.h"

namespace vidmorph {

class TFFmpeg : public TCustomFFmpeg {
public:
    TFFmpeg() {
        InitInputOptions(InputOptions);
        InitOutputOptions(OutputOptions);
    }
    ~TFFmpeg() override;

    int TaskIndex = -1;                // position in the task list; -1 until added
    std::atomic<pid_t> ThreadId{0};    // OS id of the thread that runs it; 0 until started
    TInputOptions InputOptions;
    TOutputOptions OutputOptions;
    // Set when the component is about to free the task: its pending events
    // may then be dropped instead of waiting for a busy component lock.
    std::atomic<bool> Abandoned{false};
    // Set when it was removed from inside its own run (one of its events):
    // the component frees it once that run has ended.
    std::atomic<bool> FreeWhenRunEnds{false};
    // Its place in the component's current batch (kept under the component's
    // lock): not in it, waiting to start, started (its termination is
    // expected), or ended.
    enum TBatchState { bsNone, bsPending, bsStarted, bsEnded } BatchState = bsNone;

    // A task of two passes (TOutputOptions::Passes 2): makes the private
    // folder the first pass leaves its statistics in and returns the option
    // lines that make the task's own run the second pass. Raises when the
    // folder cannot be made.
    std::string BeginTwoPass(const std::string& AVideoCodec);

protected:
    // With two passes, the first runs here (on the task's worker, its
    // progress the first part of the task's), then the task's own run.
    void Transcode() override;

private:
    void RunFirstPass();
    std::string passFolder_;  // removed with the task
};

}  // namespace vidmorph
