// Engine object lifecycle: construction, Prepare, Start, Run, termination,
// stop/pause/resume, release.
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "encoder_close.h"
#include "library_binding.h"

namespace vidmorph {

std::array<std::atomic<int>, QP_HISTOGRAM_SIZE> QpCounts{};

EAssertionFailed::EAssertionFailed(const std::string& message, std::source_location where)
    : Exception(message + " (" + std::filesystem::path(where.file_name()).filename().string() + ", line " +
                std::to_string(where.line()) + ")") {}

TEndReason ReasonOfException(const std::exception& AError, TEndReason AOther) {
    if (const auto* engine = dynamic_cast<const FFMpegException*>(&AError)) return engine->Reason();
    if (dynamic_cast<const std::bad_alloc*>(&AError)) return TEndReason::OutOfMemory;
    return AOther;
}

// ---- threads ---------------------------------------------------------------

std::shared_ptr<TFFmpegThread> TFFmpegThread::Create(TCustomFFmpeg& engine, TThreadPriority priority) {
    // The constructor is protected, so std::make_shared could not call it.
    std::shared_ptr<TFFmpegThread> thread(new TFFmpegThread(engine));
    CreateSuspended(thread, priority);
    return thread;
}

// The pointer stays valid during Run because the engine's destructor waits for this thread, unless
// it is called on this very thread.
void TFFmpegThread::Execute() {
    if (engine_) engine_->Run();
}

std::shared_ptr<TDoTerminateThread> TDoTerminateThread::Create(TCustomFFmpeg& engine) {
    std::shared_ptr<TDoTerminateThread> thread(new TDoTerminateThread(engine));
    CreateSuspended(thread, tpIdle);
    return thread;
}

void TDoTerminateThread::Execute() {
    if (engine_) engine_->SignalTerminated();
}

// ---- construction and settings -------------------------------------------------

TCustomFFmpeg::TCustomFFmpeg() { ResetSettings(); }

TCustomFFmpeg::~TCustomFFmpeg() { AbortAndWait(); }

void TCustomFFmpeg::AbortAndWait() {
    Abort();
    // Never free what the worker still uses: wait until it has left the engine.
    WaitForUsers();
    // The codecs go first: the lists of open ones point into tables that ReleaseAll clears.
    CloseOpenCodecs();
    ReleaseStreamTables();
    ReleaseAll();
}

// The thread pointers are copied under the lock, but the waiting is done without it.
// SignalTerminated takes the same lock on the worker, so holding it here would block both threads
// for good.
void TCustomFFmpeg::WaitForUsers() {
    std::shared_ptr<TThread> run, terminate;
    {
        std::lock_guard lock(threadMutex_);
        run = runThread_;
        terminate = terminateThread_;
    }
    for (const auto& t : {run, terminate}) {
        // When TerminateHandler destroys the engine, this runs on the worker itself, which cannot
        // wait for its own end.
        if (!t || t->IsCurrentThread()) continue;
        if (t->Suspended()) t->Resume();  // a never-started worker runs and sees the stop request
        t->WaitFor();
    }
}

// Returns a shared copy, so the thread object outlives a SignalTerminated that clears the member
// while the caller still uses it.
std::shared_ptr<TFFmpegThread> TCustomFFmpeg::WorkerThread() const {
    std::lock_guard lock(threadMutex_);
    return workerThread_;
}

void TCustomFFmpeg::ResetSettings() {
    // Assigns the settings base class only. Handlers and hook ranges survive, and the run-time
    // members that must start afresh are reset one by one below.
    static_cast<TFFmpegSettings&>(*this) = TFFmpegSettings{};
    VideoBytes = AudioBytes = HeaderBytes = 0;
    DupCount = DropCount = 0;
    {
        std::lock_guard lock(threadMutex_);
        workerThread_.reset();
    }
    TotalDuration = -1;
    Failed = false;
    HookPixelFormat = AV_PIX_FMT_BGR24;
    HookFrameCount = 0;
    HookState = haContinue;
    CurrentHookRange = 0;
}

void TCustomFFmpeg::Prepare() {
    if (!LibrariesBound()) return;
    // Comes before ResetSettings, while the file counts still tell what there is to free.
    ReleaseAll();
    ResetSettings();
    Running = false;
    StopRequested = false;
    Finished = false;
    Terminated = false;
    terminationPending_ = false;
    TotalDuration = -1;
    // The index is the AVMediaType value itself, so each kind of stream finds its defaults by its
    // codec_type.
    for (int kind = 0; kind < CODEC_KIND_COUNT; ++kind) {
        CodecDefaults[kind].reset(avcodec_alloc_context3(nullptr));
        if (!CodecDefaults[kind]) throw std::bad_alloc();
        CodecDefaults[kind]->codec_type = static_cast<AVMediaType>(kind);
    }
    FormatDefaults.reset(avformat_alloc_context());
    ScalerDefaults.reset(
        sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P, SwsFlags, nullptr, nullptr, nullptr));
    if (!FormatDefaults || !ScalerDefaults) throw std::bad_alloc();
}

void TCustomFFmpeg::ReleaseAll() {
    ReleaseFrameHooks();
    HookPicture.reset();
    RgbPicture.reset();
    HookBitmap.reset();
    ToRgbContext.reset();
    FromRgbContext.reset();
    for (auto& c : CodecDefaults) c.reset();
    FormatDefaults.reset();
    ScalerDefaults.reset();

    for (auto& codecs : InputCodecs) codecs.clear();
    for (auto& codecs : OutputCodecs) {
        for (TOutputCodec& c : codecs)
            if (c.Codec) av_freep(&c.Codec->stats_in);
        codecs.clear();
    }
    for (int i = 0; i < OutputFileCount; ++i) {
        ForgetOwnFile(OutputFiles[i].get());
        OutputFiles[i].reset();  // closes its file
        OutputTargets[i].Discard();  // an output no run kept: what the engine created for it goes
    }
    OutputFileCount = 0;
    for (int i = 0; i < InputFileCount; ++i) InputFiles[i].reset();
    InputFileCount = 0;

    IntraMatrix.reset();
    InterMatrix.reset();
    VstatsFile.reset();
    VstatsFileName.Release();
    GenericOptionNames.clear();
    PrivateOptions.clear();
    VideoCodecName.Release();
    AudioCodecName.Release();
    SubtitleCodecName.Release();
    VideoStandard.Release();
    RcOverride.Release();
    AudioLanguage.clear();
    AudioSourceStreams.clear();
    SubtitleSourceStreams.clear();
    SubtitleLanguage.clear();

}

// ---- run ---------------------------------------------------------------------

std::shared_ptr<TFFmpegThread> TCustomFFmpeg::Start(bool AThreaded, TThreadPriority APriority) {
    if (Running || Terminated || terminationPending_) return nullptr;
    // A start refused here ends as a failed run: released, one termination.
    const auto refuse = [this](const std::string& failure, TEndReason reason) {
        ReleaseAll();
        Failed = true;
        FailureMessage = failure;
        FailureReason = reason;
        Log(-1, failure);
        SignalTerminated();  // may free this engine; touch nothing afterwards
    };
    const char* failure = OutputFileCount == 0  ? "Must supply at least one output file"
                          : InputFileCount == 0 ? "Must supply at least one input file"
                                                : nullptr;
    if (failure) {
        refuse(failure, TEndReason::JobRefused);
        return nullptr;
    }
    Running = true;
    StopRequested = false;
    Finished = false;
    Terminated = false;
    if (!AThreaded) {
        Run();  // may free this engine through TerminateHandler
        return nullptr;
    }
    std::shared_ptr<TFFmpegThread> thread;
    try {
        thread = TFFmpegThread::Create(*this, APriority);
    } catch (const std::exception& e) {
        // No thread to run on (the system's limit of threads reached, say).
        Running = false;
        refuse(std::string("The conversion could not be started: ") + e.what(), TEndReason::Failed);
        return nullptr;
    }
    std::lock_guard lock(threadMutex_);
    workerThread_ = thread;
    runThread_ = thread;
    return thread;
}

void TCustomFFmpeg::Run() {
    Finished = false;
    if (StopRequested) {
        // Stopped before it began (a worker resumed only to be freed): no
        // file is touched, the termination still comes.
        ReleaseAll();
        SignalTerminated();
        return;
    }
    // Whatever happens in the conversion, the open codecs are closed, the
    // engine is released and the termination is signalled exactly once. An
    // exception a handler raises is passed on after that.
    std::exception_ptr handlerFailure;
    try {
        try {
            Transcode();
            KeepOutputs();
        } catch (const std::exception& e) {
            Finished = false;
            Failed = true;
            FailureMessage = e.what();
            FailureReason = ReasonOfException(e, TEndReason::Failed);
            Log(-1, FailureMessage);
        } catch (...) {
            Finished = false;
            Failed = true;
            FailureMessage = "Unknown failure";
            FailureReason = TEndReason::Failed;
            Log(-1, FailureMessage);
        }
    } catch (...) {
        handlerFailure = std::current_exception();
    }
    CloseOpenCodecs();
    ReleaseStreamTables();
    ReleaseAll();
    if (handlerFailure) {
        try {
            SignalTerminated();
        } catch (...) {
        }
        std::rethrow_exception(handlerFailure);
    }
    SignalTerminated();  // may free this engine; touch nothing afterwards
}

bool TCustomFFmpeg::LacksMedia(int OutputIndex) const {
    if (MediaPackets[OutputIndex] > 0) return false;
    const AVFormatContext& output = *OutputFiles[OutputIndex];
    // An output with only subtitle or data streams lacks nothing, so it can be kept with no media
    // packets counted.
    for (unsigned s = 0; s < output.nb_streams; ++s) {
        const AVMediaType kind = output.streams[s]->codecpar->codec_type;
        if (kind == AVMEDIA_TYPE_AUDIO || kind == AVMEDIA_TYPE_VIDEO) return true;
    }
    return false;
}

void TCustomFFmpeg::KeepOutputs() {
    // A run that neither finished nor was stopped keeps nothing here; ReleaseAll then discards its
    // outputs.
    if (!Finished && !StopRequested) return;
    // A finished output without a single sample or picture is no result.
    for (int i = 0; Finished && i < OutputFileCount; ++i)
        if (LacksMedia(i))
            throw FFMpegException(std::string(OutputFiles[i]->url) +
                                  ": No audio or video data was written: nothing in the input could be converted");
    for (int i = 0; i < OutputFileCount; ++i) {
        // Read before the reset below, since LacksMedia looks at the streams of the open context.
        const bool lacksMedia = LacksMedia(i);
        ForgetOwnFile(OutputFiles[i].get());
        OutputFiles[i].reset();  // closes its file
        // A stopped output without media matches neither branch and is left for ReleaseAll to
        // discard.
        if (Finished)
            OutputTargets[i].Keep();
        else if (!lacksMedia)
            OutputTargets[i].KeepPartial();
    }
}

// Both lists hold bare pointers to holders in OutputCodecs and InputCodecs, so this must run
// before those vectors are cleared. The lists end up empty, which makes a second call harmless.
void TCustomFFmpeg::CloseOpenCodecs() {
    for (TOutputCodec* encoder : OpenEncoders) CloseEncoder(*encoder);
    OpenEncoders.clear();
    for (CodecContextPtr* holder : OpenDecoders) holder->reset();
    OpenDecoders.clear();
}

void TCustomFFmpeg::SignalTerminated() {
    // Terminated first: a Stop arriving now must not take the engine for one
    // that never ran and deliver a second termination.
    Terminated = true;
    Running = false;
    {
        std::lock_guard lock(threadMutex_);
        workerThread_.reset();
    }
    // The handler may free this engine (and with it the handler object), so
    // it runs from a copy and nothing is touched afterwards.
    if (const TTerminateHandler handler = TerminateHandler) handler(*this);
}

void TCustomFFmpeg::Stop() {
    if (Running) {
        StopRequested = true;
        // A paused worker would not notice the request until it is woken.
        if (auto t = WorkerThread(); t && t->Suspended()) t->Resume();
        return;
    }
    // The exchange lets just one of several simultaneous calls through, so a single termination
    // thread is made. The flag also makes Start refuse until the next Prepare.
    if (Terminated || terminationPending_.exchange(true)) return;
    // Never started: its termination comes from a short-lived thread.
    auto thread = TDoTerminateThread::Create(*this);
    {
        std::lock_guard lock(threadMutex_);
        terminateThread_ = thread;
    }
    // Resumed only after terminateThread_ is stored, so that WaitForUsers can find it. Its handler
    // may free the engine, so nothing may follow this line.
    thread->Resume();
}

// Unlike Stop, this delivers no termination for an engine that never ran.
void TCustomFFmpeg::Abort() {
    StopRequested = true;
    if (auto t = WorkerThread(); t && t->Suspended()) t->Resume();
}

void TCustomFFmpeg::Pause() {
    if (auto t = WorkerThread(); t && !t->Suspended()) t->Suspend();
}

void TCustomFFmpeg::Resume() {
    if (auto t = WorkerThread(); t && t->Suspended()) t->Resume();
}

// Only the worker waits here. Calls from other threads pass straight through, as do those of a
// synchronous run, which has no worker thread.
void TCustomFFmpeg::CheckPaused() {
    if (auto t = WorkerThread(); t && t->IsCurrentThread()) t->CheckSuspended();
}

void TCustomFFmpeg::Log(int Level, const std::string& Text) {
    if (!LogHandler) return;
    CheckPaused();
    LogHandler(*this, Level, Text);
}

void TCustomFFmpeg::TagContexts(void* AOwner) {
    for (const auto& codecs : InputCodecs)
        for (const TInputCodec& c : codecs)
            if (c.Codec) c.Codec->opaque = AOwner;
    for (const auto& codecs : OutputCodecs)
        for (const TOutputCodec& c : codecs)
            if (c.Codec) c.Codec->opaque = AOwner;
    for (const auto& file : InputFiles)
        if (file) file->opaque = AOwner;
    for (const auto& file : OutputFiles)
        if (file) file->opaque = AOwner;
}

void TCustomFFmpeg::SetHookRanges(std::vector<THookRange> Ranges) {
    // Ranges with equal ends keep the order in which they were given.
    std::stable_sort(Ranges.begin(), Ranges.end(), [](const THookRange& a, const THookRange& b) { return a.End < b.End; });
    HookRanges = std::move(Ranges);
    // The old index refers to the previous list, so the search starts over.
    CurrentHookRange = 0;
}

// ---- helpers -----------------------------------------------------------------

namespace {

// The text an error code of the libraries has after a file's name; nullptr
// for a code no text names (the generic ": Error while opening file").
const char* NamedErrorTail(int Code) {
    const char* tail = nullptr;
    switch (Code) {
        case AVERROR(EILSEQ):
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_MUXER_NOT_FOUND:
        case AVERROR_PROTOCOL_NOT_FOUND:
            tail = ": Unknown format";
            break;
        case AVERROR(EDOM):
            tail = ": Incorrect image filename syntax.\r\n"
                   "Use '%d' to specify the image number:\r\n"
                   "  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n"
                   "  for img001.jpg, img002.jpg, ..., use 'img%03d.jpg'.";
            break;
        case AVERROR(EINVAL):
        case AVERROR_INVALIDDATA:
            tail = ": Error while parsing header";
            break;
        case AVERROR(ENOMEM):
            tail = ": memory allocation error occurred";
            break;
        case AVERROR(EIO):
        case AVERROR_EOF:
            tail = ": I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted.";
            break;
        case AVERROR(ENOENT):
            tail = ": no such file or directory";
            break;
        default:
            break;
    }
    return tail;
}

}  // namespace

std::string TCustomFFmpeg::ErrorText(const std::string& Name, int Code) {
    const char* tail = NamedErrorTail(Code);
    return Name + (tail ? tail : ": Error while opening file");
}

std::string TCustomFFmpeg::SystemReason(int Code) {
    // Library codes are tags far below the range of negated errno values.
    if (Code >= 0 || Code <= -4096) return {};
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means that no description was found for the code, and the generic text is
    // not passed on.
    if (av_strerror(Code, reason, sizeof reason) < 0) return {};
    return reason;
}

std::string TCustomFFmpeg::OutputErrorText(const std::string& Name, int Code) {
    std::string text = ErrorText(Name, Code);
    // The system's reason where no text of the libraries names the code.
    if (const std::string reason = SystemReason(Code); !reason.empty() && !NamedErrorTail(Code)) text += ": " + reason;
    return text;
}

// The error_code overloads keep this from throwing. A directory gives -1, and so does a file that
// disappears between the two calls.
int64_t TCustomFFmpeg::FileSizeOf(const std::string& FileName) {
    std::error_code ec;
    const std::filesystem::path path(FileName);
    if (!std::filesystem::is_regular_file(path, ec)) return -1;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace vidmorph
