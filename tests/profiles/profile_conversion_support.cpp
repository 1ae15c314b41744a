/*
 * Runs a single conversion through the component and blocks until it ends, and separately reads a
 * written file's container with libavformat. The component's callbacks pass the outcome to the
 * waiting caller through locals guarded by one mutex, which also guards the log text.
 */
#include "profile_conversion_support.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "vexcoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vidmorph::testing {

std::string Convert(const std::string& input, const TOutputOptions& output, std::string* ALog) {
    // As the application does: one task through the component, one file at a time.
    TVexcoder vexcoder;
    std::mutex m;
    if (ALog) {
        vexcoder.SetLogLevel(llInfo);
        vexcoder.OnLog = [&m, ALog](int, TLogLevel, const std::string& text) {
            std::lock_guard lock(m);
            *ALog += text + "\n";
        };
    }
    std::condition_variable allDone;
    bool done = false, finished = false, failed = false;
    std::string message;
    // A call with an index of 0 or more only records that task's result; a negative index ends the
    // wait.
    vexcoder.OnTerminate = [&](int index, bool taskFinished, bool exception, const std::string& text, TEndReason) {
        std::lock_guard lock(m);
        if (index >= 0) {
            finished = taskFinished;
            failed = exception;
            message = text;
        } else {
            done = true;
            allDone.notify_all();
        }
    };
    TInputOptions in;
    InitInputOptions(in);
    TOutputOptions out = output;
    const int task = vexcoder.AddInput(input, &in);
    if (task < 0) return "input: " + vexcoder.LastError();
    if (!vexcoder.AddOutput(task, out.FileName, &out)) return "output: " + vexcoder.LastError();
    vexcoder.StartTasks(1);
    // Locked only after the start, since a callback made on this thread during StartTasks takes
    // the same mutex. The predicate covers a run that ended before the wait.
    std::unique_lock lock(m);
    if (!allDone.wait_for(lock, std::chrono::minutes(2), [&] { return done; })) return "no termination";
    // The prefix keeps the reason non-empty even when the message is empty.
    if (!finished || failed) return "run: " + message;
    return {};
}

Container ContainerOf(const std::string& path) {
    AVFormatContext* raw = nullptr;
    // A failed open frees the context itself, so nothing is left to close.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> ctx(raw, [](AVFormatContext* c) {
        avformat_close_input(&c);
    });
    avformat_find_stream_info(ctx.get(), nullptr);
    Container c{ctx->iformat->name};
    // An MP4 may thus give "isom" instead of the demuxer's "mov,mp4,m4a,3gp,3g2,mj2".
    if (const AVDictionaryEntry* brand = av_dict_get(ctx->metadata, "major_brand", nullptr, 0)) c.name = brand->value;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            c.fps = av_q2d(ctx->streams[i]->avg_frame_rate);
            break;
        }
    return c;
}

}  // namespace vidmorph::testing
