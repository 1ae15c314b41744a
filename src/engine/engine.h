// The transcoding engine object: its settings (settings.h), option keywords,
// run-time state, handlers and run lifecycle.
//
// Calling order for one task: construction, Prepare, options, input opening,
// output creation, handlers, Start (and Resume of the returned thread for a
// threaded start). Stop, Pause and Resume may come from any thread at any time;
// destruction too (it stops the run and waits until the worker has left the
// engine, unless it runs on that worker itself, e.g. from TerminateHandler).
// Options are applied on the configuring thread before the start; the settings
// are not locked.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "exceptions.h"
#include "frame_hooks.h"
#include "hook_bitmap.h"
#include "output_target.h"
#include "settings.h"
#include "stream_state.h"
#include "worker_thread.h"

namespace vidmorph {

// Whether AKeyword is one of the engine's own option keywords (those with a
// handler of the engine's: hooks, files, streams, passes, ...), as opposed to
// a library option the generic path hands on.
bool IsEngineKeyword(std::string_view AKeyword);

// Drops what output creation noted about an output's file (its name while it
// is written); call before the output is freed.
void ForgetOwnFile(const AVFormatContext* AOutput);

class TCustomFFmpeg;
class TFFmpegThread;

// Handlers (the engine's method pointers). Each runs on the thread that
// raises it: the worker for a threaded run.
using TLogHandler = std::function<void(TCustomFFmpeg& Sender, int Level, const std::string& Text)>;
using TProgressHandler =
    std::function<void(TCustomFFmpeg& Sender, int FrameNumber, int FPS, int CurrentDuration, float Quality,
                       float BitRate, int64_t CurrentSize, int TotalDuration)>;
using TTerminateHandler = std::function<void(TCustomFFmpeg& Sender)>;

// Frame hooks: what to do with the picture at a timestamp, and the custom
// hook that may draw on a 24-bit BGR bitmap of it (hook_bitmap.h).
enum THookAction { haContinue, haIgnore, haStop };
// A time range (microseconds) in which the frame hooks run.
struct THookRange {
    int64_t Start = 0;
    int64_t End = 0;
    bool operator==(const THookRange&) const = default;
};
using TBeforeHookHandler = std::function<void(TCustomFFmpeg& Sender, int64_t PTS, THookAction& AHookAction)>;
using TCustomHookHandler = std::function<void(TCustomFFmpeg& Sender, TBitmap& ABitmap, int AFrameNumber, int64_t APTS,
                                              bool& AUpdate, bool& AStopHook)>;

// The quantiser histogram, shared by all engines.
inline constexpr int QP_HISTOGRAM_SIZE = 52;
extern std::array<std::atomic<int>, QP_HISTOGRAM_SIZE> QpCounts;

class TCustomFFmpeg : public TFFmpegSettings {
public:
    TCustomFFmpeg();
    virtual ~TCustomFFmpeg();
    TCustomFFmpeg(const TCustomFFmpeg&) = delete;
    TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

    // ---- what a run tells (the component's view; the run's own state is
    // the engine's) -----------------------------------------------------------
    // A run is going on (started and not yet ended), a stop was asked for,
    // the termination was delivered.
    bool IsRunning() const { return Running; }
    bool IsStopRequested() const { return StopRequested; }
    bool IsTerminated() const { return Terminated; }
    // How the last run ended: written whole, or failed with its words and
    // reason (neither: stopped, or not run).
    struct TRunOutcome {
        bool Finished = false, Failed = false;
        std::string FailureMessage{};
        TEndReason FailureReason = TEndReason::Failed;
    };
    TRunOutcome Outcome() const { return {Finished, Failed, FailureMessage, FailureReason}; }
    // Why the last OpenInputFile or OpenOutputFile failed.
    const std::string& OpenError() const { return LastOpenError; }
    TEndReason OpenReason() const { return LastOpenReason; }
    // Microseconds between progress reports.
    void SetReportInterval(int64_t AMicroseconds) { ReportInterval = AMicroseconds; }
    int64_t ReportIntervalUs() const { return ReportInterval; }
    // Sets `opaque` of every codec and format context the engine holds
    // (log lines of the libraries then find their owner).
    void TagContexts(void* AOwner);
    // The frame hooks added.
    std::size_t HookCount() const { return HookList.Count(); }

    // The thread running the engine; empty when none (never started,
    // synchronous, or terminated).
    std::shared_ptr<TFFmpegThread> WorkerThread() const;

    // ---- handlers ---------------------------------------------------------
    TLogHandler LogHandler;
    TProgressHandler ProgressHandler;
    TTerminateHandler TerminateHandler;
    TBeforeHookHandler BeforeHookHandler;
    TCustomHookHandler CustomHookHandler;
    void SetHookRanges(std::vector<THookRange> Ranges);

    // ---- frame hooks (frame_hooks.cpp, picture_preprocess.cpp) --------------
    // A hook library with its arguments: -1 it could not be loaded, -2 no
    // arguments or no "Process" (or no "Configure" while it has arguments),
    // -22 Configure failed; the reason goes to the library log and to
    // HookFailure. 0 added.
    int AddFrameHook(int argc, char* argv[]);
    std::string HookFailure;  // why the last AddFrameHook failed, one line
    // The "vhook" keyword: the library's file name and its arguments, "|" or
    // blank separated. Raises "Failed to add video hook function: <value>"
    // followed by the reason in parentheses.
    void ApplyVhook(const std::string& Value);
    void ProcessFrameHooks(VidmorphHookPicture& Picture, int PixelFormat, int Width, int Height, int64_t Pts);
    // Release of every hook with its context; the list becomes empty.
    void ReleaseFrameHooks();

    // ---- lifecycle --------------------------------------------------------
    // Releases everything, restores the defaults and creates the default
    // option contexts. Does nothing while the codec libraries are not bound.
    void Prepare();
    // Returns the suspended worker thread (threaded; the caller resumes it) or
    // nullptr (synchronous run finished, start refused, or start checks failed).
    std::shared_ptr<TFFmpegThread> Start(bool AThreaded, TThreadPriority APriority);
    // The run itself; never throws what the conversion raised (it becomes
    // Failed/FailureMessage), only what a handler raised.
    void Run();
    void SignalTerminated();
    void Stop();
    void Abort();
    void Pause();
    void Resume();
    void ResetSettings();
    // Releases files, contexts and option memory; may run any number of times.
    // An output not kept by its run loses what the engine created for it.
    void ReleaseAll();

    // Stops the run and waits until no thread uses the engine any more, then
    // releases everything. The destructor does this; a class deriving from
    // the engine calls it first in its own destructor, so the worker never
    // sees a half-destroyed object. Does not wait when called on the worker.
    void AbortAndWait();

    static std::string ErrorText(const std::string& Name, int Code);
    // An output failure's text: ErrorText, followed by the system's reason
    // (": No space left on device", ": Permission denied") when the code is
    // a system error the templates do not name.
    static std::string OutputErrorText(const std::string& Name, int Code);
    // The system's reason of a code that is a system error ("Permission
    // denied"), empty for the library's own codes.
    static std::string SystemReason(int Code);
    // Size in bytes of a regular file, -1 when there is none.
    static int64_t FileSizeOf(const std::string& FileName);

    // ---- files and streams ----------------------------------------------
    // Opens an input with the current settings and adds it to InputFiles;
    // false with LastOpenError set when it cannot be opened. Raises
    // FFMpegException "invalid codec_type" for a stream of no known kind.
    bool OpenInputFile(const std::string& FileName);
    // Codec id of an encoder or decoder name of the given media kind; an
    // empty name gives AV_CODEC_ID_NONE. False with LastOpenError set.
    bool FindCodecId(const std::string& Name, AVMediaType Kind, bool Encoder, AVCodecID& Id);
    // Creates an output with its streams; false with LastOpenError set.
    bool OpenOutputFile(const std::string& FileName);
    // Add one stream to an output; raise FFMpegException on failure.
    void NewVideoStream(AVFormatContext& Output, std::vector<TOutputCodec>& Codecs);
    void NewAudioStream(AVFormatContext& Output, std::vector<TOutputCodec>& Codecs);
    void NewSubtitleStream(AVFormatContext& Output, std::vector<TOutputCodec>& Codecs);
    // Index into InputStreamTable of the first still-discarded stream of the
    // kind in a program with id ProgramID, or -1.
    int FindProgramStream(AVMediaType Kind) const;
    void ReleaseStreamTables();
    // The first phase of a run: tables, stream mapping, codec parameters,
    // codecs opened, headers written. Raises (after ReleaseStreamTables).
    void TranscodeSetup();

    // ---- options ----------------------------------------------------------
    // Runs the handler of a keyword; unknown keywords go to the generic path
    // and are ignored when no library context takes them. Raises on bad values.
    void ApplyOption(const std::string& Keyword, const std::string& Value);
    // Why the last ApplyOption left its option unapplied ("no such option,
    // or a value it does not take", "not a bit rate"); empty when it took it.
    std::string IgnoredOptionReason;
    bool SetGenericOption(const std::string& Name, const std::string& Value);
    bool SetGenericOptionInt(const std::string& Name, int64_t Value);
    // Copies every generic option set so far from `source` (a defaults
    // context) into `target` when the option's flags contain all of `flags`.
    void CopyGenericOptions(void* target, void* source, int flags) const;
    // The private options a muxer or encoder with this class knows, for
    // opening it (the caller frees the dictionary).
    AVDictionary* PrivateOptionsFor(const AVClass* privateClass) const;

    void SetInputFormat(const std::string& Name);
    void SetOutputFormat(const std::string& Name);
    void SetFormat(const std::string& Name);

    // Handlers that option records call directly with typed values.
    void SetAudioSampleRate(int Value);
    void SetAudioChannels(int Value);
    void SetVideoCodec(const std::string& Value);
    void SetAudioCodec(const std::string& Value);
    void SetSubtitleCodec(const std::string& Value);
    void SetVideoTag(const std::string& Value);
    void SetAudioTag(const std::string& Value);
    void SetFrameRate(const std::string& Value);
    void SetMaxFrameRate(const std::string& Value);
    void SetFrameSize(const std::string& Value);
    void SetFrameAspectRatio(const std::string& Value);
    void SetCropTop(int Value);
    void SetCropBottom(int Value);
    void SetCropLeft(int Value);
    void SetCropRight(int Value);
    void SetPadTop(int Value);
    void SetPadBottom(int Value);
    void SetPadLeft(int Value);
    void SetPadRight(int Value);
    void SetQScale(double Value);
    void SetPassNumber(int Value);
    // Milliseconds; > 0 sets RecordingTime and TotalDuration.
    void SetRecordingTimeMs(int64_t Milliseconds);
    void SetTitle(const std::string& Value);
    void SetAuthor(const std::string& Value);
    void SetCopyright(const std::string& Value);
    void SetComment(const std::string& Value);
    void SetGenre(const std::string& Value);
    void SetAlbum(const std::string& Value);
    void SetVerbosity(int Value);
    // A disc or camcorder preset: Type "vcd", "svcd", "dvd", "dv" or "dv50";
    // Norm "pal", "ntsc", "film" or anything else for automatic; FallbackNorm
    // when the automatic norm finds nothing ("film", "ntsc", else PAL).
    void ApplyTarget(const std::string& Type, const std::string& Norm, const std::string& FallbackNorm);
    // The "target" keyword: an optional "pal-", "ntsc-" or "film-" prefix.
    void ApplyTargetKeyword(const std::string& Value);
    // Pad colour from an RGB value (red in the lowest byte).
    void SetPadColor(int Color);
    // "hdr": "keep" or "sdr"; anything else raises.
    void SetHdrOutput(const std::string& Value);
    // The stream numbers of "audio_streams" and "subtitle_streams": of the
    // first input, comma separated ("1,3"); raises for anything else.
    static std::vector<int> StreamNumbers(const std::string& Keyword, const std::string& Value);
    // "intra_matrix"/"inter_matrix": 64 comma-separated coefficients.
    void ParseMatrix(const std::string& Value, TQuantMatrix& Matrix);

protected:
    // ---- the run's own state ----------------------------------------------
    std::atomic<bool> Running{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> Finished{false};
    std::atomic<bool> Terminated{false};
    bool Failed = false;
    std::string FailureMessage;
    TEndReason FailureReason = TEndReason::Failed;  // with Failed: why
    int TotalDuration = -1;  // ms, -1 unknown
    std::string LastOpenError;
    TEndReason LastOpenReason = TEndReason::Failed;  // why, beside LastOpenError
    int64_t ReportInterval = 500000;  // us
    // Codecs open right now (the holders live in InputCodecs/OutputCodecs),
    // newest first; whatever is listed when a run ends is closed by it.
    std::list<TOutputCodec*> OpenEncoders;
    std::list<CodecContextPtr*> OpenDecoders;
    int64_t VideoBytes = 0, AudioBytes = 0, HeaderBytes = 0;
    int DupCount = 0, DropCount = 0;
    // Output seconds no stream of the run goes past: its sources' longest
    // stream as their files state it (not a guess from the bit rate), with a
    // margin; -1 when a source's length is not known. Damaged files hold more
    // sound or pictures than their clocks span (a broken sample table,
    // repeated pages): the rest is cut (LengthLimit, log line once a stream).
    double LengthLimit = -1;
    int64_t StartClock = 0;
    double ReportedTime = 0;  // s, the output time last reported (reports never go back)
    int64_t LastReportTime = 0;  // us, wall clock of the last progress report
    // What the last progress report told (Heartbeat tells it again); frame
    // -1: no picture yet.
    struct TLastProgress {
        int Frame = -1, Fps = -1, DurationMs = 0;
        float Quality = -1, Bitrate = 0;
        int64_t Size = 0;
    } LastProgress;
    CFilePtr VstatsFile;
    // Audio and subtitle buffers of the engine, created on first use.
    std::vector<uint8_t> DecodeBuffer;    // decoded audio, as the sound path takes it
    std::vector<uint8_t> ResampleBuffer;  // resampler output, one encoder frame
    std::vector<uint8_t> SilenceBuffer;   // silence followed by an input block
    std::vector<uint8_t> SubtitleBuffer;  // one encoded subtitle
    PacketPtr EncodedPacket;  // reused for every packet an encoder gives
    PacketPtr CopiedPacket;   // reused for every packet a stream copy writes
    // Per input file and stream: the decoder contexts made at opening.
    std::array<std::vector<TInputCodec>, MAX_FILES> InputCodecs;
    // Per output file and stream: the encoder contexts made at creation.
    std::array<std::vector<TOutputCodec>, MAX_FILES> OutputCodecs;
    // Per output file: where its bytes go and what becomes of them when it is
    // released (kept, replacing the original, or removed).
    std::array<TOutputTarget, MAX_FILES> OutputTargets;
    // Per output file: audio and video packets handed to its muxer.
    std::array<int64_t, MAX_FILES> MediaPackets{};
    // The run's tables (made by the transcode setup, freed by ReleaseStreamTables).
    std::vector<InputFileState> InputFileTable;
    std::vector<std::unique_ptr<InputStreamState>> InputStreamTable;
    std::vector<std::unique_ptr<OutputStreamState>> OutputStreamTable;

    // Frame hook ranges, sorted by their ends; the search for a picture's
    // range starts at CurrentHookRange.
    std::vector<THookRange> HookRanges;
    int CurrentHookRange = 0;
    // Frame hooks.
    TFrameHookList HookList;  // the hook libraries added, in order
    std::vector<std::vector<std::vector<char>>> HookArguments;  // each hook's words, alive while it is
    FramePtr HookPicture;  // the work picture, in the decoder's format
    int HookPixelFormat = AV_PIX_FMT_BGR24;  // what the custom hook sees
    std::unique_ptr<TBitmap> HookBitmap;  // made on first use, the first picture's size
    FramePtr RgbPicture;  // the work picture in HookPixelFormat
    ScalerPtr ToRgbContext, FromRgbContext;
    int HookFrameCount = 0;  // pictures pre-processed in this run
    THookAction HookState = haContinue;

    // Maps streams, opens codecs and runs the packet loop. Raises on failure.
    virtual void Transcode();
    // Log line to LogHandler (when assigned). On the worker it first waits
    // while the run is paused, so no handler runs while paused.
    void Log(int Level, const std::string& Text);
    // Waits while paused; called by the worker between steps.
    void CheckPaused();

    // ---- the pipeline (run on the worker) ----------------------------------
    void PacketLoop();
    void EndOfRun();
    // Decodes (or copies) one packet of an input stream and feeds the output
    // streams it maps to; nullptr drains the stream's decoder at the end of
    // its input (EndOfRun then flushes the encoders).
    // -1 when decoding failed.
    int OutputPacket(InputStreamState& ist, AVPacket* pkt);
    void WritePacket(OutputStreamState& ost, AVPacket& pkt);
    void SubtitleOut(OutputStreamState& ost, InputStreamState& ist, const AVSubtitle& sub, int64_t pts);
    // A subtitle starting at AStart, shown for ADuration, within the part
    // (RecordingTime): false when it starts at or past the part's end; a
    // longer one is cut at the end. AStart in AStartBase, ADuration in
    // ADurationBase (one time base: the first form).
    bool SubtitleWithinPart(int64_t AStart, int64_t& ADuration, AVRational ATimeBase) const;
    bool SubtitleWithinPart(int64_t AStart, int64_t& ADuration, AVRational AStartBase, AVRational ADurationBase) const;
    // The video road for one decoded picture and one output: sync (how many
    // times it is encoded), format (crop, scale, pad), encode and write.
    void VideoOut(OutputStreamState& ost, InputStreamState& ist, AVFrame& picture);
    // Video sync: how many times the picture goes to the encoder (0 drops it).
    int SyncPicture(OutputStreamState& ost, const InputStreamState& ist);
    // The same for an output whose pictures keep their times (KeepsTiming):
    // 1 with SyncOpts at the picture's time, or 0.
    int SyncKeptTime(OutputStreamState& ost, const InputStreamState& ist, double syncTime);
    // `delta`, the encoder ticks between a picture's time and where the
    // output expects it (`expected`, `frame` ticks a picture), mended for a
    // clock that jumped further than any pause or runs ahead of the sound
    // (SyncShift takes the jump, later pictures keep the new distance).
    double MendPictureClock(OutputStreamState& ost, const InputStreamState& ist, double delta, double expected,
                            double frame);
    // Crop, scale and pad: the picture the encoder takes, nullptr when it
    // cannot be made (logged).
    const AVFrame* FormatPicture(OutputStreamState& ost, const AVFrame& picture);
    // Turning (display matrix), fitting a turned picture into the output's
    // shape, and HDR to SDR: the picture itself when there is nothing to do.
    // Raises when the libraries cannot make or run the chain.
    const AVFrame* TurnAndToneMap(OutputStreamState& ost, const AVFrame& picture);
    // The output's colour, the tone mapping and the encoder's tags, when
    // an encoded video stream is set up.
    void PlanPictureColour(OutputStreamState& ost, const InputStreamState& ist);
    // Whether an encoded video stream keeps its pictures' times
    // (KeepSourceTiming and a source at varying steps): then its encoder's
    // fine time base and LeastStep.
    void PlanKeptTiming(OutputStreamState& ost, const InputStreamState& ist);
    // A QuickTime-family muxer writes its streams' colour ('colr') too: the
    // only place an MPEG-4 Part 2 stream's colour can be said.
    static void AskForColourBoxes(const AVFormatContext& Output, AVDictionary*& Options);
    // The source's title, dates and other descriptive tags (a location only
    // with KeepLocation) where the output has none of its own, and its
    // chapters moved by where the source was opened (`StartedAt`, µs) and cut
    // to RecordingTime.
    void CarrySourceMetadata(const AVFormatContext& Source, int64_t StartedAt, AVFormatContext& Output) const;
    // Deinterlacing and frame hooks on a decoded picture, once per picture
    // before it goes to the outputs; the picture then refers to the work
    // picture. Never raises for a hook: failures are logged and degrade.
    void PreprocessPicture(InputStreamState& ist, AVFrame& picture);
    // The hook decision for a picture at `Pts`: the before-hook, else the ranges.
    void DecideHookState(int64_t Pts);
    // The custom hook on the work picture through HookBitmap.
    void RunCustomHook(AVFrame& work, int64_t pts);
    void AudioOut(OutputStreamState& ost, InputStreamState& ist, const uint8_t* data, int size);
    // The end of a run's audio path: what the sample fifo still holds
    // (DrainResampler first), with silence up to `endSeconds` of output time
    // when the audio ends before it (< 0: none). The encoder is drained after.
    void FinishAudioPath(OutputStreamState& ost, double endSeconds = -1);
    // The end of a run's video path: repeats the last picture up to
    // `endSeconds` of output time when the video ends before it (< 0: none;
    // constant-rate outputs only). The encoder is drained after.
    void FinishVideoPath(OutputStreamState& ost, double endSeconds = -1);
    // Output time in seconds where the source's longest encoded stream ends,
    // when the whole input was read; -1 otherwise (a stop, a limit).
    double SourceEndTime() const;
    // Whether the video path of `enc` drops and repeats pictures to keep a
    // constant rate (VideoSyncMethod and the encoder's time base).
    bool VideoSyncActive(const AVCodecContext& enc) const;
    // Encodes `final` `count` times at SyncOpts, SyncOpts + 1, ...; `picture`
    // is the decoded picture it was made from (interlacing marks).
    void EncodePicture(OutputStreamState& ost, const InputStreamState& ist, const AVFrame& final,
                       const AVFrame& picture, int count);
    // Rebuilds the scaler when a picture's size or format differs from what
    // the video path was built for; false when it cannot be used at all.
    bool AdaptVideoPath(OutputStreamState& ost, const AVFrame& picture);
    // Seconds: a longer gap between an input's pictures is a discontinuity,
    // which the video path skips instead of filling with copies.
    double LongestPictureGap(const InputStreamState& ist) const;
    // Seconds of sound from input file AFileIndex converted so far (on the
    // output's clock); -1 when no sound of that file is converted.
    double SoundConverted(int AFileIndex) const;
    // The units (samples, or pictures of the encoder's time base) of
    // `wanted` that a stream which has `written` of them, at `perSecond` a
    // second, may still add within LengthLimit and the part's end
    // (RecordingTime); the first cut at LengthLimit is logged.
    int64_t WithinLength(OutputStreamState& ost, int64_t written, int64_t wanted, double perSecond);
    // LengthLimit for the run's inputs.
    double StatedLength() const;
    // Seconds of sound an audio output stream has taken (encoded and
    // queued), on the output's clock; -1 for other streams.
    static double SoundSeconds(const OutputStreamState& ost);
    // How far the pictures may run ahead of the sound converted with them.
    static constexpr double kPicturesAheadOfSound = 1.0;
    void Report(bool LastReport);
    // The last progress again once ReportInterval has passed, while nothing
    // new can be told: decoding up to the start time before the first
    // picture, the muxer rewriting its file at the end (the index moved to
    // the front). A watcher sees the run is alive; the values do not change.
    void Heartbeat();
    void TellLastProgress();
    // One line of per-frame statistics for a coded picture: its frame number,
    // its size and its timestamp in the encoder's time base.
    void WriteVideoStats(OutputStreamState& ost, int FrameSize, int FrameNumber, int64_t Pts);

private:
    friend class TFFmpegThread;
    friend class TDoTerminateThread;
    friend struct OptionTable;

    void CloseOpenCodecs();
    // Closes the outputs of a run that finished or was stopped and keeps
    // them: a finished output takes its place (replacing an existing file);
    // a stopped one keeps what the engine created when it holds audio or
    // video, and an existing file its old bytes. Raises when a finished
    // output got no audio or video, or cannot take its place.
    void KeepOutputs();
    // An output with audio or video streams that got no packet for them.
    bool LacksMedia(int OutputIndex) const;
    // Waits until no thread of this engine's still uses it.
    void WaitForUsers();
    void ApplyCrop(int Value, int& Crop, int& FrameSide, const char* side, const char* direction);
    void ApplyPad(int Value, int& Pad, const char* side);
    void ParseDurationOrDate(const std::string& Keyword, const std::string& Value, bool IsDuration, int64_t& Out);
    void ApplyBitrate(const std::string& Keyword, const std::string& Value);
    void ApplyMap(const std::string& Value);
    void ApplyMetadataMap(const std::string& Value);
    void ApplyTsScale(const std::string& Value);
    void ApplyPixelFormat(const std::string& Value);
    void ApplyVstats();
    void NewStream(const std::string& Keyword);
    void ClearInputSettings();
    void SetupStreamCopy(OutputStreamState& ost, InputStreamState& ist);
    void SetupEncoding(OutputStreamState& ost, InputStreamState& ist);
    void OpenPassLog(OutputStreamState& ost, int index);
    void OpenCodecs();
    void OpenDecoder(InputStreamState& ist);
    void CopyPacket(OutputStreamState& ost, InputStreamState& ist, const AVPacket& pkt);
    void HandleDecodedAudio(InputStreamState& ist, AVFrame& frame);
    void HandleDecodedVideo(InputStreamState& ist, AVFrame& frame);
    // Sends a frame (nullptr drains) and writes every packet the encoder gives.
    // Returns the bytes written.
    void EncodeAndWrite(OutputStreamState& ost, const AVFrame* frame, int64_t& bytes);
    void EncodeAudioBlock(OutputStreamState& ost, const uint8_t* samples, int count);
    // 16-bit interleaved samples at the encoder's rate and channels: into the
    // sample fifo, or straight to an encoder without a frame size.
    void WriteSamples(OutputStreamState& ost, const uint8_t* samples, int count);
    // Takes what the resampler still holds, as many samples as its input
    // makes at the output rate.
    void DrainResampler(OutputStreamState& ost);

    mutable std::mutex threadMutex_;
    std::shared_ptr<TFFmpegThread> workerThread_;
    // Threads that run on this engine (its run, a pending termination); kept
    // after termination so destruction can wait until they have left.
    std::shared_ptr<TThread> runThread_;
    std::shared_ptr<TThread> terminateThread_;
    std::atomic<bool> terminationPending_{false};
};

// Runs one engine's Run on its own thread.
class TFFmpegThread : public TThread {
public:
    static std::shared_ptr<TFFmpegThread> Create(TCustomFFmpeg& engine, TThreadPriority priority);

protected:
    explicit TFFmpegThread(TCustomFFmpeg& engine) : engine_(&engine) {}
    void Execute() override;

private:
    TCustomFFmpeg* engine_;  // not owned
};

// Delivers the termination of an engine that was stopped before it ran.
class TDoTerminateThread : public TThread {
public:
    static std::shared_ptr<TDoTerminateThread> Create(TCustomFFmpeg& engine);

protected:
    explicit TDoTerminateThread(TCustomFFmpeg& engine) : engine_(&engine) {}
    void Execute() override;

private:
    TCustomFFmpeg* engine_;  // not owned
};

}  // namespace vidmorph
