// vidmorph-encoder-speed: how long the video and audio encoders a new output
// row may use take on this machine. Each case converts a synthetic clip
// through the conversion component (TVexcoder, its codec threads left at the
// default of one per core) in a child process of its own, and reports wall
// time, CPU time, peak memory and output size; the output is then read back
// with libavformat and decoded to the end (codec, profile, pixel format,
// pictures or samples decoded).
//
//   vidmorph-encoder-speed [--work DIR] [--limit SECONDS] [--clip 720p|1080p]... [--only TEXT]... [--grain]
//                          [--nice N]
//       defaults: --work $TMPDIR/vidmorph-encoder-speed (the source clips are cached there),
//       --limit 300 (a conversion still running then is stopped and reported "too slow"),
//       both clips, every case. --only keeps the cases whose name contains TEXT (repeatable);
//       --grain makes the clips with grain over the picture (content closer to camera footage).
//       --nice -10: the conversions run at this nice value, so that a build or test run beside
//       the benchmark takes little of the cores (lowering it takes root; 0 = unchanged). Each
//       case waits up to 30 s for other work to end, and reports the cores other processes
//       took meanwhile.
//   vidmorph-encoder-speed --list
//       the cases with their options.
//   vidmorph-encoder-speed --run CASE SOURCE DESTINATION LIMIT
//       one conversion and its read-back in this process (what the children run).
//
// Clips: 720p is 30 s of 1280x720, 1080p is 10 s of 1920x1080, both 30 fps
// H.264 + AAC 48 kHz stereo in MP4, from the test fixture maker. Video cases
// write the picture alone; audio cases write the sound of the 720p clip alone.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "media_fixture.h"
#include "option_records.h"
#include "self_exec.h"
#include "vexcoder.h"

namespace fs = std::filesystem;
using namespace vidmorph;

namespace {

constexpr int kFps = 30, kSampleRate = 48000;
// Exit code for a child whose libraries did not bind or that threw. RunChild goes by the reported
// status and mentions the exit code only for a child that reported none.
constexpr int kChildFailed = 2;
// Other processes using more than this many cores make a measurement "contended".
constexpr double kQuietLoad = 0.2;
constexpr int kQuietWaitSeconds = 30;

struct Clip {
    std::string name;  // "720p", "1080p"
    int width, height;
    double seconds;
};

// Built once and not changed afterwards, so the pointers that Driver and its results keep to the
// elements stay valid, and clips can be compared by address. Cases() works the same way.
const std::vector<Clip>& Clips() {
    static const std::vector<Clip> all{{"720p", 1280, 720, 30.0}, {"1080p", 1920, 1080, 10.0}};
    return all;
}

// One encoder setting measured.
struct Case {
    // Serves as the key: Driver passes it to the child after --run, FindCase looks it up there,
    // --only matches parts of it, and it becomes part of the output file name. With a duplicate,
    // FindCase would return the first.
    std::string name;       // short, unique: "x264-fast"
    std::string encoder;    // FFmpeg's encoder name
    std::string settings;   // for the table
    std::string extension;  // the output container, by the file's extension
    std::vector<std::string> options;  // "key=value" lines for TOutputOptions::ExtraOptions
    std::string videoTag;              // TOutputOptions::VideoTag, empty = the muxer's own
    int audioBitrate = -1;             // TOutputOptions::AudioBitrate for audio cases
    // Asks the linked libavcodec instead of storing a flag. A name it lacks gives false and is
    // handled as video until RunCase reports the encoder as missing.
    bool IsAudio() const {
        const AVCodec* c = avcodec_find_encoder_by_name(encoder.c_str());
        return c && c->type == AVMEDIA_TYPE_AUDIO;
    }
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> c;
        // One case per preset with the quality setting held fixed, so the rows differ in the speed
        // setting alone. "fast" gives the name x264-fast and the options preset=fast, crf=23 and
        // profile=high.
        for (const char* preset : {"veryfast", "faster", "fast", "medium"})
            c.push_back({std::string("x264-") + preset, "libx264", std::string("preset ") + preset + ", crf 23, High",
                         "mp4", {std::string("preset=") + preset, "crf=23", "profile=high"}, "", -1});
        for (const char* preset : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium"})
            c.push_back({std::string("x265-") + preset, "libx265", std::string("preset ") + preset + ", crf 28, hvc1",
                         "mp4", {std::string("preset=") + preset, "crf=28", "x265-params=log-level=error"}, "hvc1",
                         -1});
        // b=0 goes with crf: libvpx treats crf together with a zero bit rate as constant quality,
        // while a non-zero rate would act as a cap.
        for (const char* speed : {"2", "4", "5", "6"})
            c.push_back({std::string("vp9-good-") + speed, "libvpx-vp9",
                         std::string("good, cpu-used ") + speed + ", row-mt, crf 32", "webm",
                         {"deadline=good", std::string("cpu-used=") + speed, "row-mt=1", "crf=32", "b=0"}, "", -1});
        c.push_back({"vp9-realtime-8", "libvpx-vp9", "realtime, cpu-used 8, row-mt, crf 32", "webm",
                     {"deadline=realtime", "cpu-used=8", "row-mt=1", "crf=32", "b=0"}, "", -1});
        for (const char* speed : {"6", "8"})
            c.push_back({std::string("aom-") + speed, "libaom-av1",
                         std::string("good, cpu-used ") + speed + ", row-mt, crf 32", "mp4",
                         {std::string("cpu-used=") + speed, "row-mt=1", "crf=32", "b=0"}, "", -1});
        c.push_back({"aom-realtime-8", "libaom-av1", "realtime, cpu-used 8, row-mt, crf 32", "mp4",
                     {"usage=realtime", "cpu-used=8", "row-mt=1", "crf=32", "b=0"}, "", -1});
        for (const char* speed : {"8", "10"})
            c.push_back({std::string("rav1e-") + speed, "librav1e", std::string("speed ") + speed + ", qp 100", "mp4",
                         {std::string("speed=") + speed, "qp=100"}, "", -1});
        for (const char* preset : {"8", "10", "12"})
            c.push_back({std::string("svtav1-") + preset, "libsvtav1", std::string("preset ") + preset + ", crf 35",
                         "mp4", {std::string("preset=") + preset, "crf=35"}, "", -1});
        // Opus gets its rate through audioBitrate, Vorbis its quality through the option list, and
        // FLAC, being lossless, runs on its defaults.
        c.push_back({"opus-128k", "libopus", "128 kbit/s", "opus", {}, "", 128000});
        c.push_back({"vorbis-q5", "libvorbis", "quality 5", "ogg", {"aq=5"}, "", -1});
        c.push_back({"flac", "flac", "default (level 5)", "flac", {}, "", -1});
        return c;
    }();
    return all;
}

const Case* FindCase(const std::string& name) {
    for (const Case& c : Cases())
        if (c.name == name) return &c;
    return nullptr;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// CPU seconds the whole machine has been busy (all cores, all processes), from /proc/stat.
double MachineBusySeconds() {
    // The counters are clock ticks since boot; at 100 ticks a second, 1500 busy ticks are 15 s.
    // Callers use the difference between two calls. If the file cannot be read both calls give 0,
    // and the load computed from them is clamped to 0, so such a machine looks idle.
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return 0;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait,
                              &irq, &softirq, &steal);
    std::fclose(f);
    // idle and iowait are read to get to the fields behind them and left out of the sum. Seven
    // values are enough; if steal is absent from the line it stays 0.
    if (n < 7) return 0;
    return static_cast<double>(user + nice + system + irq + softirq + steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Cores that other processes kept busy over `seconds` of waiting.
double OthersLoad(double seconds) {
    // Takes the machine's busy time over the wait, subtracts this process's own share and divides
    // by the length: 1.0 s busy, none of it own, over 2 s is 0.5 cores. The two clocks differ in
    // resolution, so the difference can come out slightly negative and is clamped to 0.
    const double busy = MachineBusySeconds(), own = OwnCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return std::max(0.0, (MachineBusySeconds() - busy - (OwnCpuSeconds() - own)) / seconds);
}

// Report writes one line per key and RunChild splits at newlines, so a line break inside a value,
// such as a library message, would cut it short.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The child reports "@key=value" lines on stdout.
void Report(const char* key, const std::string& value) { std::printf("@%s=%s\n", key, OneLine(value).c_str()); }

// ---------------------------------------------------------------------------
// Child: read-back of an output.

// Opens the file, names its first stream, decodes it to the end. Reports
// read=ok only when it opens, has a stream and decodes without an error.
void ReadBack(const std::string& path, bool audio) {
    // Runs in the same child after a conversion that succeeded. A problem here goes into the read
    // field and leaves the status OK already reported, so the table can show the timing and the
    // read-back fault side by side.
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        Report("read", "FAIL: does not open");
        return;
    }
    // From here on smart pointers own the FFmpeg objects, so the early returns below free them.
    // The deleters are lambdas because the FFmpeg functions want the address of the pointer, which
    // they set to null.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmt(raw, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    if (avformat_find_stream_info(fmt.get(), nullptr) < 0) {
        Report("read", "FAIL: no stream information");
        return;
    }
    const AVMediaType kind = audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    const int index = av_find_best_stream(fmt.get(), kind, -1, -1, nullptr, 0);
    if (index < 0) {
        Report("read", std::string("FAIL: no ") + (audio ? "audio" : "video") + " stream");
        return;
    }
    const AVCodecParameters& par = *fmt->streams[index]->codecpar;
    std::string what = avcodec_get_name(par.codec_id);
    if (const char* profile = avcodec_profile_name(par.codec_id, par.profile)) what += std::string(" ") + profile;
    if (audio) {
        what += " " + std::to_string(par.sample_rate) + " Hz " + std::to_string(par.ch_layout.nb_channels) + " ch";
    } else {
        const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par.format));
        what += std::string(" ") + (pix ? pix : "?") + " " + std::to_string(par.width) + "x" + std::to_string(par.height);
    }
    // Tag 0 means there is none to show. For an MP4 output this tells whether the tag a case asked
    // for, such as hvc1, arrived in the file.
    if (par.codec_tag) {
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, par.codec_tag);
        what += std::string(" [") + tag + "]";
    }
    Report("stream", what);

    const AVCodec* decoder = avcodec_find_decoder(par.codec_id);
    if (!decoder) {
        Report("read", "FAIL: no decoder");
        return;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> dec(avcodec_alloc_context3(decoder),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!dec || avcodec_parameters_to_context(dec.get(), &par) < 0 || avcodec_open2(dec.get(), decoder, nullptr) < 0) {
        Report("read", std::string("FAIL: the ") + decoder->name + " decoder does not open");
        return;
    }
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    long long pictures = 0, samples = 0, errors = 0;
    const auto drain = [&] {
        for (;;) {
            // One packet may give no frame or several, so this is repeated until the decoder asks
            // for more input (EAGAIN) or has been emptied (EOF). Another error is counted and ends
            // this round, and decoding carries on with the next packet.
            const int r = avcodec_receive_frame(dec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                ++errors;
                return;
            }
            ++pictures;
            samples += frame->nb_samples;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(fmt.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // Draining after each packet keeps the decoder ready for the next one; without it,
            // sending would start to return EAGAIN and be counted as an error.
            if (avcodec_send_packet(dec.get(), packet.get()) < 0) ++errors;
            drain();
        }
        av_packet_unref(packet.get());
    }
    // A null packet puts the decoder into draining mode, in which the frames it held back for
    // reordering or delay come out. Without this the picture count would fall short.
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    Report("decoder", decoder->name);
    Report(audio ? "samples" : "pictures", std::to_string(audio ? samples : pictures));
    if (errors > 0)
        Report("read", "FAIL: " + std::to_string(errors) + " decoding errors");
    else if (pictures == 0)
        Report("read", "FAIL: nothing decodes");
    else
        Report("read", "ok");
}

// ---------------------------------------------------------------------------
// Child: one conversion through the component.

// Keeps every thread of this process at the nice value the process started
// with: the engine's worker sets its own (and so its codec threads') to that
// of the task's priority, 0 for normal.
class TNiceKeeper {
public:
    // At nice 0 no thread is started and the keeper does nothing. Otherwise the thread starts in
    // the constructor body, after the lock, flag and condition variable it uses have been
    // constructed.
    TNiceKeeper() : niceness_(getpriority(PRIO_PROCESS, 0)) {
        if (niceness_ != 0) thread_ = std::thread([this] { Run(); });
    }
    // The flag is set under the lock so that the wake-up cannot fall between Run's test of it and
    // its wait. The join makes sure the thread is gone before the members it uses are destroyed.
    ~TNiceKeeper() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    TNiceKeeper(const TNiceKeeper&) = delete;
    TNiceKeeper& operator=(const TNiceKeeper&) = delete;

private:
    void Run() {
        // Threads can appear or change their nice value at any moment, so the process's thread
        // list is walked again about every 50 ms. On Linux, setpriority with a thread id acts on
        // that thread alone. The lock is held except during the wait, so the destructor may block
        // for the length of one walk.
        std::unique_lock lock(m_);
        while (!stop_) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
                const id_t tid = static_cast<id_t>(std::atol(entry.path().filename().c_str()));
                // -1 is a legal nice value as well as getpriority's error result, so errno must be
                // cleared first and tested after. A thread that ended since the listing fails this
                // way and is skipped.
                errno = 0;
                const int now = getpriority(PRIO_PROCESS, tid);
                if (errno == 0 && now != niceness_) setpriority(PRIO_PROCESS, tid, niceness_);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    const int niceness_;
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Checks encoder and options, converts under a time limit, reports the figures, then reads the
// output back if the conversion succeeded. A failed or stopped conversion still returns 0, since
// the status field carries the result to the driver.
int RunCase(const Case& c, const std::string& source, const std::string& destination, double limitSeconds) {
    av_log_set_level(AV_LOG_ERROR);
    setenv("SVT_LOG", "1", 1);  // SVT-AV1 writes its own banner to stderr otherwise
    const bool audio = c.IsAudio();
    Report("case", c.name);

    // Options the chosen encoder does not know would be dropped without a word.
    const AVCodec* encoder = avcodec_find_encoder_by_name(c.encoder.c_str());
    if (!encoder) {
        Report("status", "FAIL");
        Report("why", "this libavcodec has no encoder " + c.encoder);
        return 0;
    }
    const AVClass* privateClass = encoder->priv_class;
    for (const std::string& line : c.options) {
        // Cut at the first '=', so "x265-params=log-level=error" gives the key x265-params.
        const std::string key = line.substr(0, line.find('='));
        const bool generic = key == "b" || key == "aq";
        // Private options are looked up on the encoder's class with the fake-object flag, which
        // needs no encoder context. b and aq are let through without a lookup, as this search
        // covers the private table alone.
        if (!generic &&
            !(privateClass && av_opt_find(&privateClass, key.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))) {
            Report("status", "FAIL");
            Report("why", c.encoder + " has no option " + key);
            return 0;
        }
    }

    // An output left by an earlier run must not be measured or read back as this one's. A file
    // that does not exist is no error here.
    std::error_code ignored;
    fs::remove(destination, ignored);

    TVexcoder v;
    if (!v.LoadCodecLibraries("", true)) {
        Report("status", "FAIL");
        Report("why", "binding the codec libraries: " + v.LastError());
        return kChildFailed;
    }
    v.SetLogLevel(llError);

    // State shared between the component's callbacks and this function: m guards it, and `ended`
    // is signalled once OnTerminate has set `terminated` and the outcome.
    std::mutex m;
    std::condition_variable ended;
    bool terminated = false, finished = false, failed = false;
    std::string message;
    int frames = 0;
    std::deque<std::string> errors;  // the last error lines of the libraries and the engine
    auto terminatedAt = std::chrono::steady_clock::now();
    v.OnLog = [&](int, TLogLevel level, const std::string& text) {
        if (level > llError) return;
        std::fprintf(stderr, "  [%s] %s\n", c.name.c_str(), OneLine(text).c_str());
        std::lock_guard lock(m);
        errors.push_back(OneLine(text));
        if (errors.size() > 3) errors.pop_front();
    };
    v.OnProgress = [&](int, int frame, int, int, float, float, int64_t, int) {
        std::lock_guard lock(m);
        frames = frame;
    };
    v.OnTerminate = [&](int index, bool isFinished, bool isFailed, const std::string& text, TEndReason) {
        if (index < 0) return;
        std::lock_guard lock(m);
        // Taken inside the callback, so the measured time does not include the waiting function's
        // wake-up.
        terminatedAt = std::chrono::steady_clock::now();
        terminated = true;
        finished = isFinished;
        failed = isFailed;
        message = text;
        ended.notify_all();
    };

    TOutputOptions out;
    InitOutputOptions(out);
    // The other kind of stream is switched off, so its encoding does not add to the time of the
    // encoder under test.
    if (audio) {
        out.DisableVideo = true;
        out.AudioCodec = c.encoder;
        out.AudioBitrate = c.audioBitrate;
    } else {
        out.DisableAudio = true;
        out.VideoCodec = c.encoder;
        out.VideoTag = c.videoTag;
    }
    for (const std::string& line : c.options) out.ExtraOptions += line + "\n";

    // Has to exist before StartTasks, so that worker threads are brought back to the starting nice
    // value soon after they change it. Declared after v, it is also destroyed before it.
    const TNiceKeeper keeper;
    // Starting values of the CPU counters, taken with the clock just before the input is added.
    // Library loading is thus left out of time and CPU, though peak memory, a mark for the whole
    // process, includes it.
    const double busyAtStart = MachineBusySeconds(), ownAtStart = OwnCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int task = v.AddInput(source);
    if (task < 0) {
        Report("status", "FAIL");
        Report("why", "input: " + v.LastError());
        return 0;
    }
    if (!v.AddOutput(task, destination, &out)) {
        Report("status", "FAIL");
        Report("why", "output: " + v.LastError());
        return 0;
    }
    v.StartTasks(1);

    bool tooSlow = false;
    {
        std::unique_lock lock(m);
        const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(limitSeconds));
        if (!ended.wait_until(lock, deadline, [&] { return terminated; })) {
            tooSlow = true;
            // Stopping must happen without the lock: OnTerminate takes it to set `terminated`, and
            // StopTasks could otherwise wait for a callback that waits for this thread. The second
            // wait has no limit of its own; the driver kills the child if it lasts too long.
            lock.unlock();
            v.StopTasks();
            lock.lock();
            ended.wait(lock, [&] { return terminated; });
        }
    }
    // Read before the read-back, so decoding the output does not count towards the encoder. With
    // 40 s busy machine-wide, 30 s of them own, and 20 s of wall time, `others` becomes (40 - 30)
    // / 20 = 0.5 cores.
    const double busy = MachineBusySeconds() - busyAtStart, own = OwnCpuSeconds() - ownAtStart;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double wall = Seconds(terminatedAt - start);
    Report("seconds", std::to_string(wall));
    Report("cpu", std::to_string(own));
    // What other processes took of the machine meanwhile (a build beside the benchmark).
    Report("others", std::to_string(wall > 0 ? std::max(0.0, busy - own) / wall : 0.0));
    Report("peakmb", std::to_string(static_cast<double>(usage.ru_maxrss) / 1024.0));
    Report("frames", std::to_string(frames));
    // Tested before `finished`, as a stopped conversion could otherwise be reported as a failure.
    // Its figures were already sent above and cover the time until it stopped.
    if (tooSlow) {
        Report("status", "TOO_SLOW");
        Report("why", "stopped after " + std::to_string(static_cast<int>(limitSeconds)) + " s at frame " +
                          std::to_string(frames));
        return 0;
    }
    if (!finished || failed) {
        std::string why = message.empty() ? std::string("the conversion did not finish") : message;
        for (const std::string& e : errors) why += " | " + e;
        Report("status", "FAIL");
        Report("why", why);
        return 0;
    }
    std::error_code ec;
    const auto bytes = fs::file_size(destination, ec);
    Report("bytes", ec ? std::string("0") : std::to_string(bytes));
    Report("status", "OK");
    ReadBack(destination, audio);
    return 0;
}

// ---------------------------------------------------------------------------
// Driver.

using Fields = std::map<std::string, std::string>;

// Runs this program again with `args`, stopped with SIGKILL when it has not
// ended `hardLimit` seconds after it started; returns its "@key=value" lines.
// niceness: the child's nice value (0 = as this process).
Fields RunChild(const std::vector<std::string>& args, double hardLimit, int niceness) {
    // Reads the child's lines until end of file or the hard limit, reaps it and then settles the
    // status. The result has a status field on every path: the child's own, or one set here for a
    // failed pipe or fork, a kill, a crash or silence.
    Fields fields;
    int fds[2];
    if (pipe(fds) != 0) {
        fields["status"] = "FAIL";
        fields["why"] = std::string("pipe: ") + std::strerror(errno);
        return fields;
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        fields["status"] = "FAIL";
        fields["why"] = std::string("fork: ") + std::strerror(errno);
        return fields;
    }
    // The nice value is set before the exec, which keeps it, so TNiceKeeper finds it as the
    // process's starting value. If the system refuses, that is printed and the case runs at the
    // old value.
    if (pid == 0) {
        // Threads the conversion starts later inherit it.
        if (niceness != 0 && setpriority(PRIO_PROCESS, 0, niceness) != 0)
            std::fprintf(stderr, "setpriority(%d): %s\n", niceness, std::strerror(errno));
        vidmorph::bench::ExecSelf(fds[1], fds[0], "vidmorph-encoder-speed", args);
    }
    // With the parent's copy of the write end open, end of file would not arrive when the child
    // exits.
    close(fds[1]);
    std::string output;
    bool killed = false;
    for (;;) {
        // Recomputed on each pass, so output from the child does not extend its time. What was
        // read before a kill is still parsed and its figures kept, but the status is overwritten
        // below.
        const double left = hardLimit - Seconds(std::chrono::steady_clock::now() - start);
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits about 5 s at most per call. The extra millisecond keeps the timeout from being cut
        // to 0: with 0.0004 s left it is 0 + 1 = 1 ms, not a busy loop.
        const int ready = poll(&p, 1, static_cast<int>(std::min(left, 5.0) * 1000) + 1);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::size_t pos = 0;
    while (pos < output.size()) {
        // find returns npos, the largest size, when the last line has no newline; min turns that
        // into the end of the text, so an unfinished last line is taken too.
        const std::size_t end = std::min(output.find('\n', pos), output.size());
        const std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = line.find('=');
        // "@cpu=1.5" has its '=' at index 4 and gives the key cpu and the value 1.5. Further '='
        // signs stay in the value, and a repeated key keeps the last value.
        if (line.size() > 1 && line[0] == '@' && eq != std::string::npos)
            fields[line.substr(1, eq - 1)] = line.substr(eq + 1);
    }
    // The order matters: a child killed here has also ended by a signal and would otherwise be
    // reported as crashed. A crash replaces even a status of OK, as it may strike during the
    // read-back.
    if (killed) {
        fields["status"] = "TOO_SLOW";
        fields["why"] = "killed: did not stop within " + std::to_string(static_cast<int>(hardLimit)) + " s";
    } else if (WIFSIGNALED(status)) {
        fields["status"] = "FAIL";
        fields["why"] = "crashed with signal " + std::to_string(WTERMSIG(status)) +
                        (fields.count("why") ? " after: " + fields["why"] : std::string());
    } else if (!fields.count("status")) {
        fields["status"] = "FAIL";
        fields["why"] = "the child reported nothing (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return fields;
}

// An absent key gives an empty string, which GetNumber turns into 0, so fields a failed child did
// not report need no test of their own.
std::string Get(const Fields& f, const char* key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

double GetNumber(const Fields& f, const char* key) { return std::atof(Get(f, key).c_str()); }

std::string Format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string SizeText(double bytes) {
    if (bytes >= 1e6) return Format("%.2f MB", bytes / 1e6);
    return Format("%.0f kB", bytes / 1e3);
}

void MakeSource(const Clip& clip, bool grain, const std::string& path) {
    fixtures::MediaSpec spec;
    spec.container = "mp4";
    spec.videoCodec = "libx264";
    spec.width = clip.width;
    spec.height = clip.height;
    spec.frameRate = {kFps, 1};
    spec.audioCodec = "aac";
    spec.sampleRate = kSampleRate;
    spec.channels = 2;
    spec.seconds = clip.seconds;
    spec.noise = grain;
    av_log_set_level(AV_LOG_ERROR);
    // Renamed when complete, because Driver takes an existing file as a finished clip.
    const std::string partial = path + ".partial.mp4";
    fixtures::MakeMediaFile(partial, spec);
    fs::rename(partial, path);
}

void Usage() {
    std::fprintf(stderr,
                 "usage: vidmorph-encoder-speed [--work DIR] [--limit SECONDS] [--clip 720p|1080p]... [--only TEXT]... "
                 "[--grain] [--nice N]\n"
                 "       vidmorph-encoder-speed --list\n"
                 "       vidmorph-encoder-speed --run CASE SOURCE DESTINATION LIMIT\n");
}

struct Measured {
    const Case* c;
    const Clip* clip;
    Fields f;
};

// One cell group of the table for a case on a clip: wall s, x realtime, cores, size.
std::string Cells(const Measured* m) {
    // The string holds three separators and the caller adds the closing one, which makes the four
    // columns the header gives a clip. A null pointer stands for an audio case on a clip it was
    // not run on, and leaves the cells blank.
    if (!m) return " | | | ";
    const std::string status = Get(m->f, "status");
    if (status == "TOO_SLOW") return "too slow (" + Get(m->f, "why") + ") | | | ";
    if (status != "OK") return "failed | | | ";
    const double wall = GetNumber(m->f, "seconds");
    // For a 30 s clip, 12 s of wall time are 2.50× realtime, and 36 s of CPU time in those 12 s
    // are 3.00 cores.
    const double cpu = GetNumber(m->f, "cpu");
    return Format("%.1f", wall) + " | " + Format("%.2f×", m->clip->seconds / wall) + " | " +
           Format("%.2f", wall > 0 ? cpu / wall : 0) + " | " + SizeText(GetNumber(m->f, "bytes"));
}

// Runs the clips in the outer loop and the cases in the inner one, one child at a time, printing a
// line after each and keeping the results for the Markdown table. Failed cases show in the output
// and not in the exit code, which is 64 for bad arguments, 1 for a source clip that could not be
// made and 0 after measuring.
int Driver(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "vidmorph-encoder-speed";
    double limit = 300;
    int niceness = -10;
    bool grain = false;
    std::vector<const Clip*> clips;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--work" && hasValue) {
            work = argv[++i];
        } else if (arg == "--limit" && hasValue) {
            limit = std::atof(argv[++i]);
            if (!(limit > 0)) {
                Usage();
                return 64;
            }
        } else if (arg == "--clip" && hasValue) {
            const std::string name = argv[++i];
            const auto it = std::find_if(Clips().begin(), Clips().end(), [&](const Clip& c) { return c.name == name; });
            if (it == Clips().end()) {
                Usage();
                return 64;
            }
            clips.push_back(&*it);
        } else if (arg == "--only" && hasValue) {
            only.emplace_back(argv[++i]);
        } else if (arg == "--nice" && hasValue) {
            niceness = std::atoi(argv[++i]);
        } else if (arg == "--grain") {
            grain = true;
        } else {
            Usage();
            return 64;
        }
    }
    if (clips.empty())
        for (const Clip& c : Clips()) clips.push_back(&c);
    // Several --only texts are alternatives: "x264" and "opus" together keep the cases containing
    // either.
    std::vector<const Case*> cases;
    for (const Case& c : Cases())
        if (only.empty() || std::any_of(only.begin(), only.end(),
                                        [&](const std::string& t) { return c.name.find(t) != std::string::npos; }))
            cases.push_back(&c);
    fs::create_directories(work / "out");

    std::printf("%s on %u core(s), codec threads: the component's default (one per core); limit %.0f s a case; "
                "nice %d\n",
                LIBAVCODEC_IDENT, std::thread::hardware_concurrency(), limit, niceness);
    std::map<std::string, std::string> sources;
    for (const Clip* clip : clips) {
        // The name carries what defines the clip, so the version with grain is cached beside the
        // plain one: source-720p-30fps-30s-grain.mp4 and source-720p-30fps-30s.mp4.
        const std::string path = (work / ("source-" + clip->name + "-" + std::to_string(kFps) + "fps-" +
                                          Format("%g", clip->seconds) + "s" + (grain ? "-grain" : "") + ".mp4"))
                                     .string();
        if (!fs::exists(path)) {
            std::printf("making %s ...\n", path.c_str());
            std::fflush(stdout);
            try {
                MakeSource(*clip, grain, path);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "making the source clip failed: %s\n", e.what());
                return 1;
            }
        }
        sources[clip->name] = path;
    }
    // The sound of the 720p clip (or of the first clip asked for) for the audio cases.
    const Clip* audioClip = clips.front();
    for (const Clip* clip : clips)
        if (clip->name == "720p") audioClip = clip;

    std::vector<Measured> results;
    const auto overall = std::chrono::steady_clock::now();
    for (const Clip* clip : clips) {
        for (const Case* c : cases) {
            // An audio case writes no picture, so it is measured on one clip and not repeated for
            // each picture size.
            if (c->IsAudio() && clip != audioClip) continue;
            const std::string destination =
                (work / "out" / (clip->name + (grain ? "-grain-" : "-") + c->name + "." + c->extension)).string();
            // Other work on the machine (a build, say) takes cores from the encoder: wait a while for it to end.
            double before = OthersLoad(2.0);
            // After a first look of 2 s this waits in steps of 5 s while others use more than 0.2
            // cores, six steps at most, so about 32 s in all. The case then runs regardless, and
            // its own `others` figure tells whether the load persisted.
            for (int waited = 0; before > kQuietLoad && waited < kQuietWaitSeconds; waited += 5) before = OthersLoad(5.0);
            // The child gets the plain limit and stops itself. The 120 s on top leave room for
            // stopping and the read-back, so the kill in RunChild is the last resort for a child
            // that hangs.
            Fields f = RunChild({"--run", c->name, sources[clip->name], destination, Format("%g", limit)}, limit + 120,
                                niceness);
            const std::string status = Get(f, "status");
            std::printf("%-6s %-16s %-9s", clip->name.c_str(), c->name.c_str(), status.c_str());
            if (status == "OK")
                std::printf(" %7.1f s  %5.2fx realtime  %4.2f cores  %6.0f MB peak  %9s  read %s: %s, %s %s",
                            GetNumber(f, "seconds"), clip->seconds / GetNumber(f, "seconds"),
                            GetNumber(f, "cpu") / std::max(1e-9, GetNumber(f, "seconds")), GetNumber(f, "peakmb"),
                            SizeText(GetNumber(f, "bytes")).c_str(), Get(f, "read").c_str(), Get(f, "stream").c_str(),
                            Get(f, c->IsAudio() ? "samples" : "pictures").c_str(),
                            c->IsAudio() ? "samples" : "pictures");
            if (GetNumber(f, "others") > kQuietLoad)
                std::printf("  (other processes used %.2f cores meanwhile)", GetNumber(f, "others"));
            else
                std::printf(" %s", Get(f, "why").c_str());
            std::printf("\n");
            std::fflush(stdout);
            results.push_back({c, clip, std::move(f)});
        }
    }
    std::printf("\nall measurements: %.0f s\n\n", Seconds(std::chrono::steady_clock::now() - overall));

    // The Markdown table: one row per case, a group of cells per clip.
    const auto find = [&](const Case* c, const Clip* clip) -> const Measured* {
        for (const Measured& m : results)
            if (m.c == c && m.clip == clip) return &m;
        return nullptr;
    };
    std::printf("| encoder | settings |");
    for (const Clip* clip : clips)
        std::printf(" %s %gs: wall s | × realtime | cores | size |", clip->name.c_str(), clip->seconds);
    std::printf(" read back |\n|---|---|");
    for (std::size_t i = 0; i < clips.size(); ++i) std::printf("---:|---:|---:|---:|");
    std::printf("---|\n");
    for (const Case* c : cases) {
        std::printf("| %s | %s |", c->encoder.c_str(), c->settings.c_str());
        std::string readBack, notes;
        for (const Clip* clip : clips) {
            const Measured* m = c->IsAudio() && clip != audioClip ? nullptr : find(c, clip);
            std::printf(" %s |", Cells(m).c_str());
            if (!m) continue;
            const std::string status = Get(m->f, "status");
            if (status == "FAIL") {
                if (notes.find(Get(m->f, "why")) == std::string::npos)
                    notes += (notes.empty() ? "" : "; ") + Get(m->f, "why");
            } else if (status == "OK") {
                const std::string read = Get(m->f, "read");
                const std::string count = Get(m->f, c->IsAudio() ? "samples" : "pictures");
                if (readBack.empty()) readBack = Get(m->f, "stream");
                if (read != "ok") notes += (notes.empty() ? "" : "; ") + clip->name + " read " + read;
                if (GetNumber(m->f, "others") > kQuietLoad)
                    notes += (notes.empty() ? "" : "; ") + clip->name + Format(" contended: others used %.2f cores",
                                                                                GetNumber(m->f, "others"));
                // The 0.5 makes the cast round: 10 s at 30 fps is 300.5, cut to 300. Another
                // decoded count is added to the row's notes.
                if (!c->IsAudio() &&
                    std::atoll(count.c_str()) != static_cast<long long>(clip->seconds * kFps + 0.5))
                    notes += (notes.empty() ? "" : "; ") + clip->name + " " + count + " pictures";
            }
        }
        std::printf(" %s%s%s |\n", readBack.c_str(), notes.empty() ? "" : " — ", notes.c_str());
    }
    return 0;
}

}  // namespace

// --list prints the cases, --run makes this process the child for one of them, and other arguments
// go to Driver. In the child an exception is turned into status and why fields, so the driver gets
// the reason and not just an exit code.
int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const Case& c : Cases()) {
            std::printf("%-16s %-11s %s:", c.name.c_str(), c.encoder.c_str(), c.extension.c_str());
            for (const std::string& o : c.options) std::printf(" %s", o.c_str());
            if (!c.videoTag.empty()) std::printf(" (tag %s)", c.videoTag.c_str());
            if (c.audioBitrate > 0) std::printf(" (%d bit/s)", c.audioBitrate);
            std::printf("\n");
        }
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--run") {
        if (argc != 6) {
            Usage();
            return 64;
        }
        const Case* c = FindCase(argv[2]);
        if (!c) {
            std::fprintf(stderr, "unknown case %s (see --list)\n", argv[2]);
            return 64;
        }
        try {
            return RunCase(*c, argv[3], argv[4], std::atof(argv[5]));
        } catch (const std::exception& e) {
            Report("status", "FAIL");
            Report("why", e.what());
            return kChildFailed;
        }
    }
    return Driver(argc, argv);
}
