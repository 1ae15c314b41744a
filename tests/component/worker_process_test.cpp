// A file converting in a worker process: it converts as in process, and a
// worker that crashes, aborts, exits, hangs or is killed ends its file with
// a reason and leaves no half-written output; a stop ends it "Abort".
#include "worker_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <signal.h>
#include <thread>

#include "media_check.h"
#include "pass_folders.h"
#include "worker_protocol.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::MediaSpec;
using fixtures::TempDir;

class WorkerProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Faults end the worker as they would without the sanitizers.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":handle_segv=0:handle_abort=0").c_str(), 1);
        dir = new TempDir();
        fixtures::MakeMediaFile(dir->File("clip.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 320, .height = 240,
                                                                 .audioCodec = "pcm_s16le", .seconds = 2.0});
        fixtures::MakeMediaFile(dir->File("long.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                                 .audioCodec = "pcm_s16le", .seconds = 20.0});
    }
    static void TearDownTestSuite() { delete dir; }

    TWorkerJob Job(const std::string& output, const std::string& hookMode = "") const {
        TWorkerJob job;
        InitInputOptions(job.Input);
        job.Input.FileName = dir->File("clip.avi");
        InitOutputOptions(job.Output);
        job.Output.FileName = output;
        job.Output.VideoCodec = "mpeg4";
        job.Output.AudioCodec = "mp2";
        if (!hookMode.empty()) job.Output.ExtraOptions = std::string("vhook=") + VIDMORPH_FAULT_HOOK + "|" + hookMode;
        job.ProgressIntervalMs = 100;
        job.CodecThreads = 1;
        return job;
    }
    // Runs the worker to its end; the events in order.
    std::vector<TWorkerEvent> Run(TWorkerProcess& worker, const TWorkerJob& job,
                                  const std::function<void(TWorkerProcess&, const TWorkerEvent&)>& during = {}) {
        // Shared with the reader thread, which may outlive a failed wait.
        struct Seen {
            std::mutex m;
            std::vector<TWorkerEvent> events;
        };
        const auto seen = std::make_shared<Seen>();
        EXPECT_TRUE(worker.Start(job, [seen, during, &worker](const TWorkerEvent& e) {
            {
                std::lock_guard lock(seen->m);
                seen->events.push_back(e);
            }
            if (during) during(worker, e);
        })) << worker.LastError();
        EXPECT_TRUE(worker.WaitEnded(120s));
        std::lock_guard lock(seen->m);
        return seen->events;
    }

    static TempDir* dir;
    TempDir out;
};
TempDir* WorkerProcess::dir = nullptr;

TEST_F(WorkerProcess, ConvertsAsInProcessWithItsEvents) {
    TWorkerProcess worker(VIDMORPH_WORKER);
    const std::string output = out.File("clip.avi");
    const auto events = Run(worker, Job(output));
    ASSERT_FALSE(events.empty());
    const TWorkerEvent& end = events.back();
    EXPECT_EQ(end.Kind, TWorkerEvent::End);
    EXPECT_TRUE(end.Finished()) << end.Text;
    EXPECT_FALSE(end.Failed());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.Kind == TWorkerEvent::End; }),
              1);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.Kind == TWorkerEvent::Progress && e.Frame > 0; }));
    const auto info = fixtures::ProbeMediaFile(output);
    EXPECT_NEAR(info.seconds, 2.0, 0.2);
}

TEST_F(WorkerProcess, AFaultEndsItsFileWithTheReasonAndNothingHalfWritten) {
    const struct {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"segv", "The conversion stopped unexpectedly (segmentation fault)"},
        {"abort", "The conversion stopped unexpectedly (aborted)"},
        {"exit", "The conversion stopped unexpectedly (exit status 3)"},
        {"hang", "No progress for 2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TWorkerProcess worker(VIDMORPH_WORKER, 2s);
        const std::string output = out.File(std::string(c.mode) + ".avi");
        const auto events = Run(worker, Job(output, c.mode));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().Kind, TWorkerEvent::End);
        EXPECT_TRUE(events.back().Failed());
        EXPECT_EQ(events.back().Text, c.reason);
        EXPECT_FALSE(fs::exists(output));
    }
    // A file that was there before is never removed.
    const std::string kept = out.File("kept.avi");
    fixtures::MakeMediaFile(kept, MediaSpec{.audioCodec = "pcm_s16le", .seconds = 0.2});
    const auto before = fs::file_size(kept);
    TWorkerJob job = Job(kept, "segv");
    job.Output.ExtraOptions += "\nn";  // as the front ends ask: a name taken is not written over
    TWorkerProcess worker(VIDMORPH_WORKER);
    Run(worker, job);
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(fs::file_size(kept), before);
}

// The pass folders in the temporary folder of process PID.
std::vector<fs::path> PassFoldersOf(pid_t pid) {
    std::vector<fs::path> found;
    const std::string prefix = "vidmorph-pass-" + std::to_string(pid) + "-";
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

TEST_F(WorkerProcess, KilledFromOutsideOrStopped) {
    {
        // Killed in a two-pass conversion: the first pass's statistics go too.
        TWorkerProcess worker(VIDMORPH_WORKER);
        const std::string output = out.File("killed.avi");
        TWorkerJob job = Job(output, "hang");
        job.Output.Passes = 2;
        std::once_flag once;
        pid_t pid = 0;
        const auto events = Run(worker, job, [&](TWorkerProcess& w, const TWorkerEvent&) {
            std::call_once(once, [&] {
                pid = w.Pid();
                while (PassFoldersOf(pid).empty()) std::this_thread::sleep_for(5ms);
                kill(pid, SIGKILL);
            });
        });
        EXPECT_EQ(events.back().Text, "The conversion stopped unexpectedly (killed)");
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(PassFoldersOf(pid).empty());
    }
    {
        // Paused past the watchdog's limit: no stall; then stopped: "Abort".
        TWorkerProcess worker(VIDMORPH_WORKER, 1s);
        const std::string output = out.File("stopped.avi");
        std::once_flag once;
        TWorkerJob job = Job(output);
        job.Input.FileName = dir->File("long.avi");
        const auto events = Run(worker, job, [&](TWorkerProcess& w, const TWorkerEvent& e) {
            if (e.Kind != TWorkerEvent::Progress) return;
            std::call_once(once, [&] {
                w.Pause();
                std::this_thread::sleep_for(1500ms);
                w.Resume();
                w.Stop();
            });
        });
        const TWorkerEvent& end = events.back();
        EXPECT_EQ(end.Kind, TWorkerEvent::End);
        EXPECT_FALSE(end.Finished());
        EXPECT_FALSE(end.Failed()) << end.Text;
        EXPECT_TRUE(fs::exists(output)) << "a stop keeps what was written, as in process";
    }
    {
        // Stuck in a library call that no signal ends: stopped all the same
        // (killed after its grace), "Abort", nothing half written left.
        TWorkerProcess worker(VIDMORPH_WORKER);
        const std::string output = out.File("stuck.avi"), mark = out.File("stuck-now");
        std::once_flag once;
        const auto events = Run(worker, Job(output, "stuck|" + mark), [&](TWorkerProcess& w, const TWorkerEvent&) {
            std::call_once(once, [&] {
                while (!fs::exists(mark)) std::this_thread::sleep_for(5ms);
                w.Stop();
            });
        });
        const TWorkerEvent& end = events.back();
        EXPECT_EQ(end.Kind, TWorkerEvent::End);
        EXPECT_FALSE(end.Failed()) << end.Text;
        EXPECT_EQ(end.Text, "Stopped: the worker did not end within 5 s");
        EXPECT_FALSE(fs::exists(output));
    }
}

// A worker whose parent is killed stops itself, even one hanging in a
// library, and leaves no half-written output.
TEST_F(WorkerProcess, AWorkerWhoseParentIsKilledEndsItself) {
    const std::string jobFile = out.File("job.json"), pidFile = out.File("worker.pid");
    const std::string output = out.File("orphan.avi");
    std::ofstream(jobFile) << JobLine(Job(output, "hang"));
    // The parent: a shell that starts the worker and waits for it.
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        execl("/bin/sh", "sh", "-c", "\"$0\" < \"$1\" > /dev/null 2>&1 & echo $! > \"$2\"; wait", VIDMORPH_WORKER,
              jobFile.c_str(), pidFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_t worker = 0;
    for (int i = 0; i < 200 && worker <= 0; ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream(pidFile) >> worker;
    }
    ASSERT_GT(worker, 0);
    std::this_thread::sleep_for(1s);  // converting (and hanging) by now
    kill(shell, SIGKILL);
    waitpid(shell, nullptr, 0);
    // Gone: no process, or only its zombie for whoever reaps orphans here.
    const auto running = [worker] {
        std::ifstream stat("/proc/" + std::to_string(worker) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    };
    for (int i = 0; i < 300 && running(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(running());
    EXPECT_FALSE(fs::exists(output));
}

// An end's reason crosses the pipe as its name; a worker of before the
// reasons (finished and failed only) still reads as done, failed or stopped.
TEST(WorkerProtocol, AnEndCarriesItsReason) {
    for (int r = 0; r <= static_cast<int>(TEndReason::Failed); ++r) {
        const auto reason = static_cast<TEndReason>(r);
        const std::optional<TWorkerEvent> read = ParseEventLine(EventLine(EndEvent(reason, "why")));
        ASSERT_TRUE(read) << EndReasonName(reason);
        EXPECT_EQ(read->Reason, reason);
        EXPECT_EQ(EndReasonOfName(EndReasonName(reason)), reason);
        EXPECT_EQ(read->Finished(), reason == TEndReason::Done);
        EXPECT_EQ(read->Text, "why");
    }
    const struct {
        const char* line;
        TEndReason reason;
    } older[] = {
        {R"({"event":"end","finished":true,"failed":false,"message":""})", TEndReason::Done},
        {R"({"event":"end","finished":false,"failed":true,"message":"x"})", TEndReason::Failed},
        {R"({"event":"end","finished":false,"failed":false,"message":""})", TEndReason::Stopped},
        {R"({"event":"end","finished":false,"failed":true,"reason":"no-such-reason","message":"x"})", TEndReason::Failed},
    };
    for (const auto& o : older) {
        const std::optional<TWorkerEvent> read = ParseEventLine(o.line);
        ASSERT_TRUE(read) << o.line;
        EXPECT_EQ(read->Reason, o.reason) << o.line;
    }
}

// A job crosses the pipe whole: every field of its JSON form reads into the
// record and back out (a field the form maps twice or not at all would
// differ), the options keep their order and origin, the first form (before
// the version field; a saved queue may hold it) still reads, and a newer
// version is refused rather than half read.
TEST(WorkerProtocol, AJobCrossesWhole) {
    TWorkerJob plain;
    InitInputOptions(plain.Input);
    InitOutputOptions(plain.Output);
    nlohmann::json form = nlohmann::json::parse(JobLine(plain));
    EXPECT_EQ(form["version"], 2);
    int n = 0;
    for (auto& [section, fields] : form.items()) {
        if (!fields.is_object()) continue;
        for (auto& [key, value] : fields.items()) {
            ++n;
            if (value.is_boolean()) value = !value.get<bool>();
            else if (value.is_number_integer()) value = 1000 + n;
            else if (value.is_number_float()) value = n + 0.5;
            else if (value.is_string()) value = "text " + std::to_string(n);
        }
    }
    EXPECT_GT(n, 60);
    form["options"] = {{{"key", "crf"}, {"value", "23"}, {"from", "row"}},
                       {{"key", "level"}, {"value", "31"}, {"from", "device"}},
                       {{"key", "deinterlace"}, {"value", ""}, {"from", "user"}}};
    form["options_problem"] = "why";
    form["audio"]["tracks"] = {3, 1};
    const TWorkerJob job = ParseJobLine(form.dump());
    EXPECT_EQ(nlohmann::json::parse(JobLine(job)), form);
    EXPECT_EQ(job.Output.Options[1], (TJobOption{"level", "31", TOptionOrigin::Device}));
    EXPECT_EQ(job.Output.AudioStreams, (std::vector<int>{3, 1}));
    const TWorkerJob again = ParseJobLine(JobLine(job));
    EXPECT_TRUE(again.Input == job.Input && again.Output == job.Output);
    EXPECT_EQ(again.CodecThreads, job.CodecThreads);
    EXPECT_EQ(again.Overwrite, job.Overwrite);

    const TWorkerJob first = ParseJobLine(
        R"({"codec_threads":0,"input":{"ExtraOptions":"","FileName":"","ForceFormat":"","ProgramID":0,"StartTime":0},"log_level":1,"options_problem":"","output":{"Album":"","AspectRatio":"1.7778","AudioBitrate":128000,"AudioBitrateTolerance":-1,"AudioChannels":2,"AudioCodec":"aac","AudioLanguage":"","AudioSampleRate":48000,"AudioSyncMethod":0,"AudioTag":"","AudioVolume":-1,"Author":"","BeforeHook":false,"Comment":"","CopyTimestamps":false,"Copyright":"","CropBottom":-1,"CropLeft":-1,"CropRight":-1,"CropTop":-1,"CustomHook":false,"DisableAudio":false,"DisableSubtitle":false,"DisableVideo":false,"ExtraOptions":"movflags=+faststart\npix_fmt=yuv420p\nfpsmax=60/1\nprofile=high\nlevel=32\nmaxrate=20000000\nbufsize=20000000\nx264-params=ratetol=0.1\ndeinterlace_auto=1\nfield_order=1\nkeep_timing=1\npreset=faster\n","FallbackNorm":1,"FileName":"/tmp/dumpout/in.mp4","ForceFormat":"mp4","FrameRate":"","FrameSize":"1280x720","Genre":"","GopSize":-1,"HookRanges":"","MuxDelay":-1.0,"MuxPreload":-1.0,"MuxRate":-1,"PacketSize":-1,"PadBottom":-1,"PadColor":0,"PadLeft":-1,"PadRight":-1,"PadTop":-1,"Passes":2,"RecordingTime":-1,"SubtitleLanguage":"","Target":0,"TargetNorm":0,"Timestamp":-1.0,"Title":"","Track":-1,"VideoBitrate":922666,"VideoBitrateTolerance":-1,"VideoBufferSize":-1,"VideoCodec":"libx264","VideoMaxRate":-1,"VideoMinRate":-1,"VideoSyncMethod":-1,"VideoTag":"","Year":-1},"overwrite":false,"progress_interval_ms":500})");
    EXPECT_EQ(first.Output.VideoCodec, "libx264");
    EXPECT_EQ(first.Output.VideoBitrate, 922666);
    EXPECT_EQ(first.Output.Passes, 2);
    EXPECT_THAT(first.Output.ExtraOptions, ::testing::HasSubstr("profile=high\nlevel=32\n"));
    EXPECT_EQ(first.Output.FileName, "/tmp/dumpout/in.mp4");

    form["version"] = 3;
    EXPECT_THAT([&] { ParseJobLine(form.dump()); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr("version 3 is newer")));
    form["version"] = 2;
    form["options"][0]["from"] = "somewhere";
    EXPECT_THROW(ParseJobLine(form.dump()), std::runtime_error);
}

// What workers killed unseen left (their parent killed too) goes at the
// next start; folders of running processes, and what is not such a folder
// of this user's, stay.
TEST(PassFolders, AStartRemovesThoseOfProcessesGone) {
    const TempDir folder;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string goneName = "vidmorph-pass-" + std::to_string(gone) + "-abc123";
    const std::string mine = "vidmorph-pass-" + std::to_string(getpid()) + "-abc123";
    fs::create_directory(folder.File(goneName));
    std::ofstream(folder.File(goneName + "/x264.log")) << "statistics";
    fs::create_directory(folder.File(mine));
    fs::create_directory(folder.File("vidmorph-pass-abc123"));
    std::ofstream(folder.File("vidmorph-pass-" + std::to_string(gone) + "-file")) << "not a folder";
    RemoveStalePassFolders(folder.Path().string());
    EXPECT_FALSE(fs::exists(folder.File(goneName)));
    EXPECT_TRUE(fs::exists(folder.File(mine)));
    EXPECT_TRUE(fs::exists(folder.File("vidmorph-pass-abc123")));
    EXPECT_TRUE(fs::exists(folder.File("vidmorph-pass-" + std::to_string(gone) + "-file")));
}

}  // namespace
}  // namespace vidmorph
