// Files convert end to end: what comes out is checked by reading it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "engine_test_support.h"
#include "log_levels.h"
#include "media_check.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using namespace std::chrono_literals;
using fixtures::FileInfo;
using fixtures::FindStream;
using fixtures::MediaSpec;
using fixtures::ProbeMediaFile;
using fixtures::TempDir;
using testing::LogLine;

using testing::Options;

// The first stream of a kind in a file read back (an empty record when none).
fixtures::StreamInfo StreamOf(const std::string& file, AVMediaType kind) {
    // The record is returned as a copy because info, which it is looked up in, ends with this
    // call. A caller tells a missing stream by type being AVMEDIA_TYPE_UNKNOWN, by zero frames or
    // by an empty cue list.
    const FileInfo info = ProbeMediaFile(file);
    const fixtures::StreamInfo* s = FindStream(info, kind);
    return s ? *s : fixtures::StreamInfo{};
}

// The tests share one directory, reached through the static File(), so their file names share one
// space too. av.avi and tone.wav are the common sources: a test that wrote to either name would
// change the input of the tests after it.
class Conversion : public testing::ClipSuite<10> {
protected:
    // Converts `input` to `output` synchronously; the engine stays for inspection.
    std::unique_ptr<testing::TOpenEngine> Convert(const std::string& input, const Options& options,
                                           const std::string& output) {
        // The run's log goes into this test's recorder. The engine is handed back alive because
        // several tests read its counters (DupCount, DropCount, VideoBytes) or its outcome after
        // the run.
        return testing::ConvertFile(input, options, output, &log);
    }
    static std::string File(const std::string& name) { return dir->File(name); }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // recorder. Two runs within one test share it, which is why a test that looks for a line of
    // its second run clears it in between.
    testing::LogRecorder log;
};

TEST_F(Conversion, EveryCatalogueContainerAndEncoderPairPlays) {
    // AMR-NB sound is 8000 Hz mono, and 176x144 is one of the few picture sizes H.263 knows, so
    // the phone containers need these values whatever the source has. The rows for .3gp and .3g2
    // therefore expect 15 pictures a second and one channel.
    const Options phone{{"s", "176x144"}, {"r", "15"}, {"ar", "8000"}, {"ac", "1"}, {"acodec", "libamr_nb"}};
    // Each row holds the options and what must be read back. A row that names no size or rate
    // expects those of the source: 352x288, 25 pictures a second, 44100 Hz stereo. Sound-only rows
    // have AV_CODEC_ID_NONE as video and zeros for the picture figures, which are then not looked
    // at.
    const struct {
        const char* output;
        Options options;
        AVCodecID video, audio;
        int width, height, rate, channels;
        double fps;
    } cases[] = {
        {"x264_aac.mp4", {{"vcodec", "libx264"}, {"acodec", "aac"}, {"s", "320x240"}}, AV_CODEC_ID_H264,
         AV_CODEC_ID_AAC, 320, 240, 44100, 2, 25},
        {"ipod.mp4", {{"f", "ipod"}, {"vcodec", "mpeg4"}, {"acodec", "libfaac"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC,
         352, 288, 44100, 2, 25},
        {"psp.mp4", {{"f", "psp"}, {"vcodec", "mpeg4"}, {"acodec", "aac"}, {"s", "320x240"}, {"ar", "48000"}},
         AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, 320, 240, 48000, 2, 25},
        {"mpeg4_aac.mov", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, 352, 288,
         44100, 2, 25},
        {"h263_amr.3gp", {{"vcodec", "h263"}}, AV_CODEC_ID_H263, AV_CODEC_ID_AMR_NB, 176, 144, 8000, 1, 15},
        {"mpeg4_amr.3g2", {{"vcodec", "mpeg4"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AMR_NB, 176, 144, 8000, 1, 15},
        {"xvid_mp3.avi", {{"vcodec", "libxvid"}, {"acodec", "libmp3lame"}}, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 352,
         288, 44100, 2, 25},
        {"mpeg4_mp2.avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"ar", "22050"}, {"ac", "1"}}, AV_CODEC_ID_MPEG4,
         AV_CODEC_ID_MP2, 352, 288, 22050, 1, 25},
        {"wmv2.wmv", {{"vcodec", "wmv2"}, {"acodec", "wmav2"}}, AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 352, 288, 44100,
         2, 25},
        {"aac.m4a", {{"vn", ""}, {"acodec", "aac"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_AAC, 0, 0, 44100, 2, 0},
        {"lame.mp3", {{"vn", ""}, {"acodec", "libmp3lame"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0, 0, 44100, 2, 0},
        {"pcm.wav", {{"vn", ""}, {"acodec", "pcm_s16le"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE, 0, 0, 44100, 2, 0},
        {"wma.wma", {{"vn", ""}, {"acodec", "wmav2"}}, AV_CODEC_ID_NONE, AV_CODEC_ID_WMAV2, 0, 0, 44100, 2, 0},
    };
    for (const auto& c : cases) {
        const std::string name = c.output;
        Options options = c.options;
        // The shared phone options go in front, so the row's own options come after them in the
        // list.
        if (name.ends_with(".3gp") || name.ends_with(".3g2")) options.insert(options.begin(), phone.begin(), phone.end());
        const auto e = Convert(File("av.avi"), options, File(name));
        // Finished and Failed are checked apart because a run can end with neither set, as a
        // stopped one does. A broken row ends the whole test here, before its output is probed.
        ASSERT_TRUE(e->Outcome().Finished) << name << ": " << e->Outcome().FailureMessage;
        ASSERT_FALSE(e->Outcome().Failed) << name << ": " << e->Outcome().FailureMessage;

        const FileInfo info = ProbeMediaFile(File(name));
        const auto* video = FindStream(info, AVMEDIA_TYPE_VIDEO);
        const auto* audio = FindStream(info, AVMEDIA_TYPE_AUDIO);
        // Sound-only outputs must have no video stream at all, so the missing stream is asserted
        // and not just skipped.
        if (c.video == AV_CODEC_ID_NONE) {
            EXPECT_EQ(video, nullptr) << name;
        } else {
            ASSERT_NE(video, nullptr) << name;
            EXPECT_EQ(video->codec, c.video) << name;
            EXPECT_EQ(video->width, c.width) << name;
            EXPECT_EQ(video->height, c.height) << name;
            // The clip lasts one second, so the picture count equals the rate: 24 to 26 pictures
            // pass at 25 a second, 14 to 16 at 15.
            EXPECT_NEAR(video->frames, c.fps, 1) << name;  // one second of pictures
            EXPECT_EQ(video->repeatedFrames, 0) << name;   // the moving picture moves
            EXPECT_NEAR(video->frames / c.fps, 1.0, 1.0 / c.fps) << name;
        }
        ASSERT_NE(audio, nullptr) << name;
        EXPECT_EQ(audio->codec, c.audio) << name;
        EXPECT_EQ(audio->sampleRate, c.rate) << name;
        EXPECT_EQ(audio->channels, c.channels) << name;
        // samples counts per channel, so dividing by the rate alone gives seconds for stereo too.
        // The 0.05 s tolerance is 2205 samples at 44100 Hz and 400 at 8000 Hz, which leaves room
        // for the partial frames an encoder pads.
        const double audioSeconds = double(audio->samples) / c.rate;
        EXPECT_NEAR(audioSeconds, 1.0, 0.05) << name;
        if (video) {
            // Both lengths may be near one second and still drift apart, so sound and pictures are
            // also held against each other.
            EXPECT_NEAR(audioSeconds, video->frames / c.fps, 0.1) << name;
        }
        // The right codec, rate and length would also fit a silent stream, so the content is
        // checked as well.
        EXPECT_TRUE(audio->audible) << name;
    }
}

TEST_F(Conversion, ProgressAndSummary) {
    struct Progress {
        int frame, fps, duration;
        float quality, bitrate;
        int64_t size;
        int total;
    };
    std::vector<Progress> reports;
    // The engine is driven by hand here because the handler and the interval have to be in place
    // before Start. The order is Prepare, handlers, input, options, output, Start.
    auto e = std::make_unique<testing::TOpenEngine>();
    e->Prepare();
    log.Attach(*e);
    e->SetReportInterval(0);  // every packet
    e->ProgressHandler = [&](TCustomFFmpeg&, int frame, int fps, int duration, float quality, float bitrate,
                             int64_t size, int total) {
        reports.push_back({frame, fps, duration, quality, bitrate, size, total});
    };
    ASSERT_TRUE(e->OpenInputFile(File("av.avi")));
    e->ApplyOption("vcodec", "mpeg4");
    e->ApplyOption("acodec", "mp2");
    ASSERT_TRUE(e->OpenOutputFile(File("progress.avi")));
    // With false the conversion runs inside this call, so the outcome and the reports can be read
    // right after it without any waiting.
    e->Start(false, tpNormal);
    ASSERT_TRUE(e->Outcome().Finished);
    ASSERT_GE(reports.size(), 2u);
    // Before the first picture a report only says the run is alive.
    const auto first = std::find_if(reports.begin(), reports.end(), [](const Progress& p) { return p.frame >= 1; });
    ASSERT_NE(first, reports.end());
    // Reports made before a picture exists carry frame -1 with zero duration and size. They are
    // checked apart, since -1 followed by real numbers would otherwise need an exception in the
    // loop below.
    for (auto alive = reports.begin(); alive != first; ++alive)
        EXPECT_TRUE(alive->frame == -1 && alive->duration == 0 && alive->size == 0) << alive->frame;
    // From the first picture on, frame and duration may stand still but must not go back, or a
    // progress bar fed from them would jump. total is the source's length in milliseconds, 1000
    // for this clip, and has to be known from the first picture on.
    for (auto r = first; r != reports.end(); ++r) {
        if (r != first) {
            EXPECT_GE(r->frame, (r - 1)->frame);
            EXPECT_GE(r->duration, (r - 1)->duration);
        }
        EXPECT_GT(r->quality, 0.0f);
        EXPECT_EQ(r->total, 1000);
    }
    // Together with the comparison against total below, the last duration has to lie between 1000
    // and 1080 ms: the sound may run a little past the pictures, but the output must not be
    // reported as shorter than the source.
    EXPECT_EQ(reports.back().frame, 25);
    EXPECT_NEAR(reports.back().duration, 1000, 80);
    // The last report covers the whole output: the last picture's duration
    // and the longest stream count, so the percentage reaches 100.
    EXPECT_GE(reports.back().duration, reports.back().total);
    // An AVI's index is written when the file is closed off, so this holds just when the last
    // report is made after the trailer and not after the last packet.
    EXPECT_EQ(reports.back().size, TCustomFFmpeg::FileSizeOf(File("progress.avi")));
    const auto lines = log.Lines();
    // MatchesRegex compares the whole string, so the closing \r\n belongs to the pattern, and any
    // text added to the summary line breaks this test.
    EXPECT_THAT(lines, ::testing::Contains(::testing::Field(
                           &LogLine::text, ::testing::MatchesRegex("video:[0-9]+kB audio:[0-9]+kB global headers:0kB "
                                                                   "muxing overhead [0-9]+\\.[0-9][0-9]%\r\n"))));
}

// Where a run writes nothing new for a while, its progress goes on all the
// same, so that a watcher waiting for progress (a worker's watchdog) does not
// take it for stuck: decoding from the only key picture up to a start time
// deep in the file, and an MP4's index moved to the front at the end (the
// muxer reads its file back and writes it again).
TEST_F(Conversion, ProgressGoesOnWhileNothingNewIsWritten) {
    // 20 seconds at 25 pictures a second are 500 pictures. A key interval of 100000 is far beyond
    // that, so the first picture stays the one key picture and a start at 19 s cannot be reached
    // without decoding 19 x 25 = 475 others.
    fixtures::MakeMediaFile(File("one-key.avi"), MediaSpec{.videoCodec = "mpeg4", .keyInterval = 100000,
                                                           .audioCodec = "pcm_s16le", .seconds = 20.0});
    // Both handlers append to one list under one lock. The checks below depend on how reports and
    // log lines follow each other, so two separate lists would not do.
    std::mutex m;
    std::vector<std::string> events;  // "progress FRAME" and the log lines, in order
    auto e = std::make_unique<testing::TOpenEngine>();
    e->Prepare();
    // One millisecond is short enough for several reports to fall into both quiet stretches, while
    // the interval still takes part in the run, unlike with 0.
    e->SetReportInterval(1000);  // us
    e->ProgressHandler = [&](TCustomFFmpeg&, int frame, int, int, float, float, int64_t, int) {
        const std::lock_guard lock(m);
        events.push_back("progress " + std::to_string(frame));
    };
    e->LogHandler = [&](TCustomFFmpeg&, int, const std::string& text) {
        const std::lock_guard lock(m);
        events.push_back(text);
    };
    ASSERT_TRUE(e->OpenInputFile(File("one-key.avi")));
    e->ApplyOption("ss", "19");
    e->ApplyOption("vcodec", "libx264");
    e->ApplyOption("acodec", "aac");
    e->ApplyOption("movflags", "+faststart");
    ASSERT_TRUE(e->OpenOutputFile(File("end.mp4")));
    e->Start(false, tpNormal);
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;

    // 475 pictures decoded before the first one written: reports all along.
    const auto firstPicture =
        std::find_if(events.begin(), events.end(), [](const std::string& t) { return t.starts_with("progress ") && t != "progress -1"; });
    // A report with frame -1 is one made before any picture was written. Two or more of them show
    // that reports repeat during the long decoding, where a single one could come from the start
    // of the run.
    EXPECT_GE(std::count(events.begin(), firstPicture, "progress -1"), 2);
    // The index moved: reports between its log line and the run's summary
    // (beside the last report's own).
    const auto moving = std::find_if(events.begin(), events.end(), [](const std::string& t) {
        return t.starts_with("Moving the index to the front of ");
    });
    // The search begins at moving, so a summary line from before the move would not count. If the
    // move was never logged, both iterators are the end of the list, and the assertions below stop
    // the test before the range is used.
    const auto summary =
        std::find_if(moving, events.end(), [](const std::string& t) { return t.starts_with("video:"); });
    ASSERT_NE(moving, events.end());
    ASSERT_NE(summary, events.end());
    // The final report falls into this range as well, so a count of one would prove nothing about
    // the time the index is being moved.
    EXPECT_GE(std::count_if(moving, summary, [](const std::string& t) { return t.starts_with("progress "); }), 2);
}

TEST_F(Conversion, AudioOnlyProgressHasNoPictureFigures) {
    auto e = std::make_unique<testing::TOpenEngine>();
    e->Prepare();
    e->SetReportInterval(0);
    std::vector<std::tuple<int, int, float>> reports;
    e->ProgressHandler = [&](TCustomFFmpeg&, int frame, int fps, int, float quality, float, int64_t, int) {
        reports.emplace_back(frame, fps, quality);
    };
    // No codec is named, so the encoder follows from the .mp3 output.
    ASSERT_TRUE(e->OpenInputFile(File("tone.wav")));
    ASSERT_TRUE(e->OpenOutputFile(File("tone.mp3")));
    e->Start(false, tpNormal);
    ASSERT_FALSE(reports.empty());
    // Without a video stream, frame, rate and quality are -1 in each report, the last one
    // included. A watcher can tell by this that there are no pictures, which a 0 would leave open.
    for (const auto& r : reports) EXPECT_EQ(r, std::make_tuple(-1, -1, -1.0f));
}

TEST_F(Conversion, WithoutProgressHandlerTheLineIsLogged) {
    const auto e = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"v", "2"}}, File("logged.avi"));
    // The log level belongs to the process and not to the engine. It is put to 1 before the check
    // so that the value passed as v does not reach the tests that run later.
    SetProcessLogLevel(1);
    // Convert sets no progress handler, so the figures must turn up as a log line. The pattern
    // asks for the line with all 25 pictures and Lsize, so a line from the middle of the run does
    // not match.
    EXPECT_THAT(log.Lines(),
                ::testing::Contains(::testing::Field(
                    &LogLine::text, ::testing::MatchesRegex("frame= +25 fps= +[0-9]+ q=[0-9.]+ Lsize= +[0-9]+kB "
                                                            "time=[0-9.]+ bitrate= *[0-9.]+kbits/s dup=0 drop=0"))));
}

TEST_F(Conversion, LimitsEndTheRun) {
    // Ten pictures at 25 a second last 0.4 s, so both rows ask for the same length, once by count
    // and once by time. maxSeconds is the bound for the sound, which has no limit of its own in
    // the first row.
    const struct {
        Options options;
        int frames;        // -1: not checked
        double maxSeconds;
    } cases[] = {
        {{{"vframes", "10"}}, 10, 0.6},
        {{{"t", "0.4"}}, -1, 0.6},
    };
    int n = 0;
    for (const auto& c : cases) {
        Options options = c.options;
        options.push_back({"vcodec", "mpeg4"});
        options.push_back({"acodec", "mp2"});
        // The running number gives each row its own output file, so a row cannot pass on what an
        // earlier one left.
        const std::string out = File("limit" + std::to_string(n++) + ".avi");
        const auto e = Convert(File("av.avi"), options, out);
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        const FileInfo info = ProbeMediaFile(out);
        if (c.frames >= 0) {
            EXPECT_EQ(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, c.frames);
        }
        // Fewer than 16 pictures means at most 0.6 s of the 25-picture source. For the row without
        // an exact count this is what shows that the limit took effect.
        EXPECT_LT(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 16);
        // Audio stops with the pictures.
        EXPECT_LT(FindStream(info, AVMEDIA_TYPE_AUDIO)->samples / 44100.0, c.maxSeconds);
    }

    // The end holds on many cores too: a decoder with a frame thread a core
    // gives the pictures it holds (and the sound read beside them) after the
    // run stopped reading.
    for (const bool manyThreads : {false, true}) {
        // The thread count is given explicitly, 1 and then 16, so the result does not depend on
        // how many cores the test machine has. It is set before the input is opened.
        auto e = std::make_unique<testing::TOpenEngine>();
        e->Prepare();
        e->ThreadCount = manyThreads ? 16 : 1;
        ASSERT_TRUE(e->OpenInputFile(File("av.avi")));
        for (const auto& [k, v] : Options{{"t", "0.4"}, {"vcodec", "mpeg4"}, {"acodec", "mp2"}}) e->ApplyOption(k, v);
        const std::string out = File(manyThreads ? "limit-threads.avi" : "limit-thread.avi");
        ASSERT_TRUE(e->OpenOutputFile(out));
        e->Start(false, tpNormal);
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        const FileInfo info = ProbeMediaFile(out);
        // 0.4 s at 25 pictures a second is exactly 10, with one thread as with 16. A picture too
        // many would mean that those the decoder gave back late passed the limit.
        EXPECT_EQ(FindStream(info, AVMEDIA_TYPE_VIDEO)->frames, 10) << manyThreads;
        // 0.4 s are 17640 samples, and 0.03 s allows about 1323 more or fewer, roughly one encoder
        // frame.
        EXPECT_NEAR(FindStream(info, AVMEDIA_TYPE_AUDIO)->samples / 44100.0, 0.4, 0.03) << manyThreads;
    }

    // Sound too: a frame-threaded decoder (FLAC) held a block a thread back,
    // and the sound was timed by the packet read last: on many cores it
    // began late and the stated length cut it (0.31 s of 1 s).
    fixtures::MakeMediaFile(File("tone.flac"), MediaSpec{.audioCodec = "flac", .seconds = 1.0});
    {
        auto e = std::make_unique<testing::TOpenEngine>();
        e->Prepare();
        e->ThreadCount = 16;
        ASSERT_TRUE(e->OpenInputFile(File("tone.flac")));
        ASSERT_TRUE(e->OpenOutputFile(File("tone-threads.wav")));
        e->Start(false, tpNormal);
        ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        // PCM in a WAV file has no encoder frames to fill, so the count has to be exact: one
        // second at 44100 Hz, with nothing cut at the start or the end.
        EXPECT_EQ(StreamOf(File("tone-threads.wav"), AVMEDIA_TYPE_AUDIO).samples, 44100);
    }

    // A size limit stops once the first output has grown past it.
    const auto sized = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"fs", "20000"}}, File("sized.avi"));
    ASSERT_TRUE(sized->Outcome().Finished);
    // The limit is noticed after a write, not before it, so the file ends up larger than 20000
    // bytes. The picture count below 25 then shows that the run did stop early.
    EXPECT_GT(TCustomFFmpeg::FileSizeOf(File("sized.avi")), 20000);
    EXPECT_LT(StreamOf(File("sized.avi"), AVMEDIA_TYPE_VIDEO).frames, 25);
}

TEST_F(Conversion, VideoSyncDuplicatesAndDrops) {
    const auto up = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"r", "50"}}, File("up.avi"));
    // 25 pictures in one second become 50 when each is written twice.
    EXPECT_NEAR(StreamOf(File("up.avi"), AVMEDIA_TYPE_VIDEO).frames, 50, 2);
    // The most this can reach is 25 x 2 = 50; the bound of 40 allows for a few pictures written
    // once.
    EXPECT_GE(up->DupCount, 40);  // every picture written twice counts 2
    EXPECT_EQ(up->DropCount, 0);

    const auto down = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"r", "10"}}, File("down.avi"));
    EXPECT_NEAR(StreamOf(File("down.avi"), AVMEDIA_TYPE_VIDEO).frames, 10, 1);
    // Of 25 pictures about 10 are kept at 10 a second, so about 15 go. The tolerance is the same
    // one picture as for the count above.
    EXPECT_NEAR(down->DropCount, 15, 1);

    // Method 2 follows the input's timestamps; repeats are dropped, never sent twice.
    const auto vfr =
        Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"r", "10"}, {"vsync", "2"}}, File("vfr.avi"));
    EXPECT_TRUE(vfr->Outcome().Finished) << vfr->Outcome().FailureMessage;
    // At 10 a second a slot lasts 0.1 s while pictures come every 0.04 s, so some share a slot:
    // those at 0 and 0.04 s both round to slot 0, and one of them has to go. That leaves about 10.
    EXPECT_NEAR(StreamOf(File("vfr.avi"), AVMEDIA_TYPE_VIDEO).frames, 10, 1);

    // Method 0 never adds or drops.
    const auto none =
        Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"r", "50"}, {"vsync", "0"}}, File("none.avi"));
    // The same rate of 50 doubles the pictures in the first case of this test. Here the 25 source
    // pictures must come out as 25.
    EXPECT_EQ(StreamOf(File("none.avi"), AVMEDIA_TYPE_VIDEO).frames, 25);
    EXPECT_EQ(none->DupCount, 0);
}

TEST_F(Conversion, CropAndPadPaintTheBands) {
    // 352x288: 8 rows cropped at top and bottom, 60 rows of black added at top and bottom.
    const auto e = Convert(File("av.avi"),
                           {{"vcodec", "mpeg4"}, {"an", ""}, {"qscale", "2"}, {"croptop", "8"}, {"cropbottom", "8"},
                            {"padtop", "60"}, {"padbottom", "60"}},
                           File("padded.avi"));
    // The height is 288 - 16 cropped + 120 added = 392. The top band covers rows 0 to 59, the
    // picture rows 60 to 331 and the bottom band rows 332 to 391.
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const fixtures::StreamInfo video = StreamOf(File("padded.avi"), AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 392);
    // 16 is black in limited-range luma. The rows measured stop 4 short of each edge (56 for 60,
    // 64 for 60, 328 for 332, 336 for 332), because a lossy encoder blurs the border between band
    // and picture. The low qscale keeps that blur small.
    EXPECT_NEAR(fixtures::MeanOfRows(File("padded.avi"), 0, 56), 16, 3);     // the top band
    EXPECT_NEAR(fixtures::MeanOfRows(File("padded.avi"), 336, 392), 16, 3);  // the bottom band
    EXPECT_GT(fixtures::MeanOfRows(File("padded.avi"), 64, 328), 40);       // the picture

    // Scaled into the bands.
    const auto scaled = Convert(File("av.avi"),
                                {{"vcodec", "mpeg4"}, {"an", ""}, {"s", "320x240"}, {"padtop", "16"}, {"padbottom", "16"}},
                                File("scaledpad.avi"));
    ASSERT_TRUE(scaled->Outcome().Finished) << scaled->Outcome().FailureMessage;
    // s gives the size of the picture without its bands, so the output is 240 + 16 + 16 = 272 rows
    // high.
    EXPECT_EQ(StreamOf(File("scaledpad.avi"), AVMEDIA_TYPE_VIDEO).height, 272);
    EXPECT_NEAR(fixtures::MeanOfRows(File("scaledpad.avi"), 0, 14), 16, 3);
}

TEST_F(Conversion, VolumeScalesAndSaturates) {
    const auto e = Convert(File("tone.wav"), {{"vol", "512"}}, File("loud.wav"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const auto in = fixtures::PcmSamples(File("tone.wav"));
    const auto out = fixtures::PcmSamples(File("loud.wav"));
    // A resampler or an encoder in between would change the count. Equal sizes also make the index
    // into out valid for each i below.
    ASSERT_EQ(in.size(), out.size());
    bool saturated = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // 256 is the unchanged volume, so 512 doubles. The 128 rounds to the nearest value: 1000
        // gives (512000 + 128) >> 8 = 2000. 20000 would give 40000 and is clamped to 32767, where
        // plain 16-bit arithmetic would wrap round to a negative sample.
        const int expected = std::clamp((in[i] * 512 + 128) >> 8, -32768, 32767);
        ASSERT_EQ(out[i], expected) << i;
        saturated = saturated || expected == 32767 || expected == -32768;
    }
    // Without at least one clamped sample the loop above would pass even if the engine did not
    // saturate, so the test tone itself is checked.
    EXPECT_TRUE(saturated) << "the tone should be loud enough to clip when doubled";
}

TEST_F(Conversion, ResamplingAndChannelConversion) {
    // Both conversions happen in one run: 48000 to 22050 Hz, and six channels to two.
    fixtures::MakeMediaFile(File("six.wav"), MediaSpec{.audioCodec = "pcm_s16le", .sampleRate = 48000, .channels = 6});
    const auto e = Convert(File("six.wav"), {{"ar", "22050"}, {"ac", "2"}, {"acodec", "libmp3lame"}}, File("down.mp3"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const fixtures::StreamInfo audio = StreamOf(File("down.mp3"), AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(audio.sampleRate, 22050);
    EXPECT_EQ(audio.channels, 2);
    // The tolerance of 0.1 s is 2205 samples, a few MP3 frames of 576 samples at this rate. It
    // covers what the encoder adds at both ends, but not a stream still counted at 48000 Hz, which
    // would measure more than two seconds.
    EXPECT_NEAR(audio.samples / 22050.0, 1.0, 0.1);
    EXPECT_TRUE(audio.audible);
}

TEST_F(Conversion, SurroundDecoderMixesDownForAStereoOutput) {
    fixtures::MakeMediaFile(File("six.ac3.mkv"), MediaSpec{.audioCodec = "ac3", .sampleRate = 48000, .channels = 6});
    // AC-3 is a compressed source, unlike the six-channel PCM above, so a decoder stands in front
    // of the mix. No ar is given, so the length below is worked out with the source's 48000 Hz.
    const auto e = Convert(File("six.ac3.mkv"), {{"ac", "2"}, {"acodec", "libmp3lame"}}, File("mixed.mp3"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const fixtures::StreamInfo audio = StreamOf(File("mixed.mp3"), AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_NEAR(audio.samples / 48000.0, 1.0, 0.1);
    // Channel count and length would also be right for a mix that came out silent.
    EXPECT_TRUE(audio.audible);
}

TEST_F(Conversion, StreamCopyKeepsThePackets) {
    const auto e = Convert(File("av.avi"), {{"vcodec", "copy"}, {"acodec", "copy"}}, File("copy.mkv"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const FileInfo in = ProbeMediaFile(File("av.avi")), out = ProbeMediaFile(File("copy.mkv"));
    EXPECT_EQ(FindStream(out, AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_MPEG4);
    // Copied packets are not decoded or encoded again, so the counts must match the source's
    // exactly. They are compared with what the source reads as, not with constants.
    EXPECT_EQ(FindStream(out, AVMEDIA_TYPE_VIDEO)->frames, FindStream(in, AVMEDIA_TYPE_VIDEO)->frames);
    EXPECT_EQ(FindStream(out, AVMEDIA_TYPE_AUDIO)->samples, FindStream(in, AVMEDIA_TYPE_AUDIO)->samples);
    // The byte counters have to include copied streams, which pass no encoder.
    EXPECT_GT(e->VideoBytes, 0);
    EXPECT_GT(e->AudioBytes, 0);
}

TEST_F(Conversion, SubtitlesAreReencoded) {
    fixtures::MakeMediaFile(File("subs.mp4"), MediaSpec{.videoCodec = "mpeg4", .subtitle = true});
    const auto e = Convert(File("subs.mp4"), {{"vcodec", "mpeg4"}, {"scodec", "subrip"}}, File("subs.mkv"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const fixtures::StreamInfo subs = StreamOf(File("subs.mkv"), AVMEDIA_TYPE_SUBTITLE);
    // StreamOf returns an empty record when the file has no subtitles. This stops the test with a
    // clear reason before codec and cues are compared.
    ASSERT_NE(subs.type, AVMEDIA_TYPE_UNKNOWN);
    EXPECT_EQ(subs.codec, AV_CODEC_ID_SUBRIP);
    EXPECT_EQ(subs.cues.size(), 2u);
}

TEST_F(Conversion, SubtitlesFollowTheFormatsOwnKindWhenNoneIsNamed) {
    fixtures::MakeMediaFile(File("subs2.mp4"), MediaSpec{.videoCodec = "mpeg4", .subtitle = true});
    const auto e = Convert(File("subs2.mp4"), {{"vcodec", "mpeg4"}}, File("subs2.mkv"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    // The codec is left open here, as no scodec is given. A dropped subtitle stream would still be
    // caught, since an empty record has no cues.
    const fixtures::StreamInfo subs = StreamOf(File("subs2.mkv"), AVMEDIA_TYPE_SUBTITLE);
    EXPECT_EQ(subs.cues.size(), 2u);
}

TEST_F(Conversion, WriteErrorsAreFailuresNotSuccesses) {
    // /dev/full is a Linux device that can be opened but answers each write with "no space left".
    // The path has no extension to go by, so the format is named with f.
    const auto e = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"f", "avi"}}, "/dev/full");
    EXPECT_TRUE(e->Outcome().Failed);
    EXPECT_FALSE(e->Outcome().Finished);
    // The message has to name the output it is about, so the path comes first and the system's
    // reason after it.
    EXPECT_THAT(e->Outcome().FailureMessage, ::testing::StartsWith("/dev/full: "));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));  // a device is never removed
}

TEST_F(Conversion, AnEngineWithoutItsDefaultsOpensNothing) {
    // Opening must be refused with a message and a reason, not with a crash, when Prepare was left
    // out. The output is tried as well, although no input is open, and has to give the same
    // reason.
    testing::TOpenEngine e;  // never prepared
    EXPECT_FALSE(e.OpenInputFile(File("av.avi")));
    EXPECT_EQ(e.OpenError(), "The codec libraries are not loaded");
    EXPECT_EQ(e.OpenReason(), TEndReason::LibrariesMissing);
    EXPECT_FALSE(e.OpenOutputFile(File("never.avi")));
    EXPECT_EQ(e.OpenReason(), TEndReason::LibrariesMissing);
}

TEST_F(Conversion, TwoPassEncoding) {
    const std::string prefix = File("passlog");
    const auto first = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"pass", "1"}, {"passlogfile", prefix}},
                               File("pass1.avi"));
    ASSERT_TRUE(first->Outcome().Finished) << first->Outcome().FailureMessage;
    // The first pass leaves its statistics in the prefix plus "-0.log". The first engine still
    // exists while the second pass reads that file, so it has to be complete when the run ends and
    // not just when the engine is destroyed.
    EXPECT_GT(TCustomFFmpeg::FileSizeOf(prefix + "-0.log"), 0);
    // The second pass replaces the first one's file.
    const auto second =
        Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"pass", "2"}, {"passlogfile", prefix}, {"b", "400000"}},
                File("pass1.avi"));
    ASSERT_TRUE(second->Outcome().Finished) << second->Outcome().FailureMessage;
    EXPECT_EQ(StreamOf(File("pass1.avi"), AVMEDIA_TYPE_VIDEO).frames, 25);
}

// With an encoder that holds pictures back (x264 with B-frames and
// look-ahead), each packet's size went to the picture sent last: the first
// pictures had no line, later ones another picture's size.
TEST_F(Conversion, VideoStatisticsGoToThePictureAPacketCodes) {
    const std::string stats = File("vstats264.log");
    const auto e = Convert(File("av.avi"), {{"vcodec", "libx264"}, {"an", ""}, {"vstats_file", stats}}, File("vs.mp4"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    // The byte count is read before ReleaseAll, so the check does not depend on what the engine
    // keeps after releasing. The statistics file in turn is read after it, when no line should be
    // waiting in a buffer any more.
    const int64_t videoBytes = e->VideoBytes;
    e->ReleaseAll();
    std::ifstream in(stats);
    // An encoder with B-frames may give out pictures in another order than they are shown, so the
    // test collects frame numbers in a set and asks nothing about the order of the lines.
    std::set<int> frames;
    int64_t sizes = 0;
    std::string firstType;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // The three groups are the frame number, the size of its packet and its picture type.
        ASSERT_TRUE(std::regex_search(line, m, std::regex("frame= +([0-9]+) .*f_size= +([0-9]+) .*type= (.)"))) << line;
        EXPECT_TRUE(frames.insert(std::stoi(m[1])).second) << "frame " << m[1] << " twice";
        sizes += std::stoll(m[2]);
        if (m[1] == "1") firstType = m[3];
    }
    // 25 different numbers with 1 as the lowest and 25 as the highest leave no gap. A number
    // written twice is already reported by the insert above.
    EXPECT_EQ(frames.size(), 25u);  // one line per picture, the held-back ones included
    EXPECT_EQ(*frames.begin(), 1);
    EXPECT_EQ(*frames.rbegin(), 25);
    // The sizes in the file must add up to what the engine counted, so no packet is left out or
    // entered twice.
    EXPECT_EQ(sizes, videoBytes);
    EXPECT_EQ(firstType, "I");
}

TEST_F(Conversion, VideoStatisticsFile) {
    const std::string stats = File("vstats.log");
    const auto e =
        Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"psnr", ""}, {"vstats_file", stats}}, File("vs.avi"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    e->ReleaseAll();
    std::ifstream in(stats);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // This is an assertion and not an expectation because lines[0] is used next.
    ASSERT_EQ(lines.size(), 25u);
    // PSNR is infinite when the coded picture equals the source, so inf is accepted beside a
    // number. The first picture has type I, as nothing comes before it to predict from.
    EXPECT_THAT(lines[0], ::testing::MatchesRegex("frame= +1 q= +[0-9.]+ PSNR= +([0-9.]+|inf) f_size= +[0-9]+ s_size= +[0-9]+kB "
                                                  "time= [0-9.]+ br= +[0-9.]+kbits/s avg_br= +[0-9.]+kbits/s type= I"));

    const auto bad = Convert(File("av.avi"), {{"vcodec", "mpeg4"}, {"an", ""}, {"vstats_file", "/nonexistent/v.log"}},
                             File("vsbad.avi"));
    // A statistics file that cannot be opened fails the conversion and names the path. The run
    // does not go on without it.
    EXPECT_TRUE(bad->Outcome().Failed);
    EXPECT_EQ(bad->Outcome().FailureMessage, "fopen fail: /nonexistent/v.log");
}

TEST_F(Conversion, StopDuringARunStillWritesAPlayableFile) {
    // 8 seconds at 25 pictures a second are 200 pictures. Together with the larger size and the
    // slower x264 encoder this gives the run enough work to be still going when Stop arrives.
    fixtures::MakeMediaFile(File("long.avi"), MediaSpec{.videoCodec = "mpeg4", .width = 640, .height = 480,
                                                        .audioCodec = "pcm_s16le", .seconds = 8.0});
    testing::TOpenEngine e;
    e.Prepare();
    // reports and done are written by the handlers on the run's own thread and polled on this one,
    // so both are atomic.
    std::atomic<int> reports{0};
    e.SetReportInterval(0);
    e.ProgressHandler = [&](TCustomFFmpeg&, int, int, int, float, float, int64_t, int) { ++reports; };
    ASSERT_TRUE(e.OpenInputFile(File("long.avi")));
    e.ApplyOption("vcodec", "libx264");
    e.ApplyOption("acodec", "aac");
    ASSERT_TRUE(e.OpenOutputFile(File("stopped.mp4")));
    std::atomic<bool> done{false};
    // The handler refers to a local variable, so it is set before the start, and the test waits
    // for done before it reads the outcome or returns.
    e.TerminateHandler = [&](TCustomFFmpeg&) { done = true; };
    // With true the run gets its own thread, which has to be resumed before anything happens.
    e.Start(true, tpNormal)->Resume();
    while (reports < 5) std::this_thread::sleep_for(1ms);
    // The five reports waited for above make sure that the run is under way, so this tests
    // stopping in the middle and not before the start.
    e.Stop();
    while (!done) std::this_thread::sleep_for(1ms);
    // A stopped run is a third outcome: it is neither Finished nor Failed.
    EXPECT_FALSE(e.Outcome().Finished);
    EXPECT_FALSE(e.Outcome().Failed) << e.Outcome().FailureMessage;
    // An MP4 cannot be read without its index, which is completed when the file is closed off.
    // Reading a video stream back therefore proves that the stop still went through the normal end
    // of the file.
    const fixtures::StreamInfo video = StreamOf(File("stopped.mp4"), AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video.type, AVMEDIA_TYPE_UNKNOWN);
    EXPECT_GT(video.frames, 0);
    // Fewer than the source's 200 pictures shows that the run was cut short.
    EXPECT_LT(video.frames, 200);
}

TEST_F(Conversion, OutputNeverWrittenIsRemoved) {
    testing::TOpenEngine e;
    e.Prepare();
    ASSERT_TRUE(e.OpenInputFile(File("av.avi")));
    e.ApplyOption("vcodec", "h263");  // the encoder refuses 320x240
    e.ApplyOption("s", "320x240");
    // The output opens without complaint, because the size is refused when the encoder is started.
    // The failure therefore shows in the outcome of the run and not here.
    ASSERT_TRUE(e.OpenOutputFile(File("never.3gp")));
    e.Start(false, tpNormal);
    EXPECT_TRUE(e.Outcome().Failed);
    // A failed run that wrote nothing must not leave an empty file behind that could be taken for
    // a result.
    EXPECT_FALSE(std::filesystem::exists(File("never.3gp")));
}

}  // namespace
}  // namespace vidmorph

namespace vidmorph {
namespace {

// Copies the video packets of `from` into a Matroska file, timing packet i at
// `seconds(i)`: sources whose timestamps jump or crowd.
void Retime(const std::string& from, const std::string& to, const std::function<double(int)>& seconds) {
    AVFormatContext* raw = nullptr;
    // The ASSERT macros leave the function they stand in with a plain return, so this helper has
    // to return void. A failure ends Retime but not the test that called it.
    ASSERT_GE(avformat_open_input(&raw, from.c_str(), nullptr, nullptr), 0);
    // The smart pointer owns the context from here on, so raw can be cleared and used again for
    // the output, and a later failed assertion still frees both.
    InputFormatPtr in(raw);
    ASSERT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
    const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    raw = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "matroska", to.c_str()), 0);
    OutputFormatPtr out(raw);
    AVStream* st = avformat_new_stream(out.get(), nullptr);
    ASSERT_GE(avcodec_parameters_copy(st->codecpar, in->streams[video]->codecpar), 0);
    // The tag belongs to the source container. Zero lets the Matroska muxer choose the codec's own
    // identification.
    st->codecpar->codec_tag = 0;
    // The Matroska muxer works in milliseconds, so the times below can be written as seconds x
    // 1000 without rescaling.
    st->time_base = {1, 1000};
    ASSERT_GE(avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out.get(), nullptr), 0);
    const PacketPtr pkt(av_packet_alloc());
    // i counts video packets, not packets read, so it moves on inside the branch and not in the
    // loop head.
    for (int i = 0; av_read_frame(in.get(), pkt.get()) >= 0;) {
        if (pkt->stream_index == video) {
            pkt->stream_index = 0;
            // One value serves as both times, which is right as long as no picture is stored out
            // of display order. With the jump of 0.4 s, packet 10 gets (10 / 25 + 0.4) x 1000 =
            // 800 where the source had 400.
            pkt->pts = pkt->dts = std::llrint(seconds(i++) * 1000);
            // The source's duration would contradict the new times, so it is marked unknown, as is
            // the byte position, which refers to the other file.
            pkt->duration = 0;
            pkt->pos = -1;
            ASSERT_GE(av_interleaved_write_frame(out.get(), pkt.get()), 0);
        }
        // Packets of other streams still hold their data here. One that was written has already
        // been emptied by the muxer, and releasing it again does nothing.
        av_packet_unref(pkt.get());
    }
    ASSERT_GE(av_write_trailer(out.get()), 0);
}

TEST_F(Conversion, SyncFollowsJumpingAndCrowdedTimestamps) {
    // A jump of 0.4 s (10 frame periods) after the tenth picture.
    Retime(File("av.avi"), File("jump.mkv"), [](int i) { return i / 25.0 + (i >= 10 ? 0.4 : 0.0); });
    const auto jump = Convert(File("jump.mkv"), {{"vcodec", "mpeg4"}, {"r", "25"}, {"v", "3"}}, File("jump.avi"));
    SetProcessLogLevel(1);
    ASSERT_TRUE(jump->Outcome().Finished) << jump->Outcome().FailureMessage;
    // As in the test with 50 pictures a second, a repeated picture counts with all its copies: 10
    // here, while the log line names the 9 added ones.
    EXPECT_EQ(jump->DupCount, 10);
    EXPECT_EQ(jump->DropCount, 0);
    EXPECT_THAT(log.Lines(), ::testing::Contains(LogLine{1, "*** 9 dup!"}));
    // 25 pictures and 9 copies; the last picture (at 1.36 s) lasts its frame
    // period, so the video ends at 1.40 s as the source does.
    EXPECT_EQ(StreamOf(File("jump.avi"), AVMEDIA_TYPE_VIDEO).frames, 35);

    // Pictures 10 to 19 arrive at twice the rate: every other one goes.
    log.Clear();
    // Pictures 10 to 19 come at 0.40, 0.42 and so on to 0.58 s, and picture 20 at 0.60 s. Time
    // never goes back and no slot stays empty, so there is nothing to duplicate and DupCount must
    // be 0.
    Retime(File("av.avi"), File("crowd.mkv"), [](int i) {
        return i < 10 ? i / 25.0 : i < 20 ? 0.4 + (i - 10) / 50.0 : 0.6 + (i - 20) / 25.0;
    });
    const auto crowd = Convert(File("crowd.mkv"), {{"vcodec", "mpeg4"}, {"r", "25"}, {"v", "3"}}, File("crowd.avi"));
    SetProcessLogLevel(1);
    ASSERT_TRUE(crowd->Outcome().Finished) << crowd->Outcome().FailureMessage;
    EXPECT_EQ(crowd->DropCount, 4);
    EXPECT_EQ(crowd->DupCount, 0);
    EXPECT_THAT(log.Lines(), ::testing::Contains(LogLine{1, "*** drop!"}));
}

TEST_F(Conversion, SourceWhoseFirstStreamIsASubtitle) {
    fixtures::MakeMediaFile(File("cues.mp4"), MediaSpec{.videoCodec = "mpeg4", .subtitle = true});
    // Made with the engine itself: the subtitle stream first, the video added after it.
    testing::TOpenEngine maker;
    // The first run opens its output without video, so the subtitle gets stream 0. The video is
    // added to the output that is already open, and its codec is named before newvideo so that it
    // is known when the stream is made.
    maker.Prepare();
    ASSERT_TRUE(maker.OpenInputFile(File("cues.mp4")));
    maker.ApplyOption("vn", "");
    maker.ApplyOption("scodec", "subrip");
    ASSERT_TRUE(maker.OpenOutputFile(File("first.mkv"))) << maker.OpenError();
    maker.ApplyOption("vcodec", "mpeg4");
    maker.ApplyOption("newvideo", "");
    maker.Start(false, tpNormal);
    ASSERT_TRUE(maker.Outcome().Finished) << maker.Outcome().FailureMessage;
    const FileInfo first = ProbeMediaFile(File("first.mkv"));
    // The order of the streams is the whole point of this source, so it is asserted. Were the
    // video first, the conversion below would pass without testing anything new.
    ASSERT_EQ(first.streams.size(), 2u);
    ASSERT_EQ(first.streams[0].type, AVMEDIA_TYPE_SUBTITLE);

    const auto e = Convert(File("first.mkv"), {{"vcodec", "mpeg4"}, {"scodec", "mov_text"}}, File("cues.mov"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const FileInfo out = ProbeMediaFile(File("cues.mov"));
    // Both kinds have to arrive complete, which fails if stream 0 is taken for the video.
    EXPECT_EQ(FindStream(out, AVMEDIA_TYPE_VIDEO)->frames, 25);
    EXPECT_EQ(FindStream(out, AVMEDIA_TYPE_SUBTITLE)->cues.size(), 2u);
}

TEST_F(Conversion, ProgressComesAtTheReportInterval) {
    int events = 0;
    auto e = std::make_unique<testing::TOpenEngine>();
    e->Prepare();
    log.Attach(*e);
    // 2 to the power of 40 microseconds are about 12.7 days. The cast comes before the shift
    // because a 32-bit int cannot hold the result.
    e->SetReportInterval(int64_t(1) << 40);  // never during the run: only the final report
    e->ProgressHandler = [&](TCustomFFmpeg&, int frame, int, int, float, float, int64_t, int) {
        ++events;
        // The one report left is the final one, so it must carry the full count and not the -1 of
        // a report made before the first picture.
        EXPECT_EQ(frame, 25);
    };
    ASSERT_TRUE(e->OpenInputFile(File("av.avi")));
    e->ApplyOption("vcodec", "mpeg4");
    ASSERT_TRUE(e->OpenOutputFile(File("interval.avi")));
    e->Start(false, tpNormal);
    EXPECT_EQ(events, 1);
    int summaries = 0;
    // The comparison adds 1 for each matching line. One summary and no second shows that the end
    // of the run is gone through once.
    for (const auto& line : log.Lines()) summaries += line.text.starts_with("video:");
    EXPECT_EQ(summaries, 1);
}

TEST_F(Conversion, SampleRateConversion48To44) {
    fixtures::MakeMediaFile(File("48k.wav"), MediaSpec{.audioCodec = "pcm_s16le", .sampleRate = 48000});
    const auto e = Convert(File("48k.wav"), {{"ar", "44100"}, {"acodec", "aac"}}, File("44k.m4a"));
    ASSERT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
    const fixtures::StreamInfo audio = StreamOf(File("44k.m4a"), AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(audio.sampleRate, 44100);
    // The tolerance is 2205 samples, about two AAC frames of 1024. Sound passed on without
    // resampling would hold 48000 samples and measure 1.09 s.
    EXPECT_NEAR(audio.samples / 44100.0, 1.0, 0.05);
}

// Every encoder gives back the whole sound, of a few samples too: the short
// one padded to a frame, and the samples an encoder holds back without a way
// to drain them (WMA, MP2, AC-3) pushed out with silence.
TEST_F(Conversion, ShortSoundReachesTheDecoderWhole) {
    // 5 samples are less than one frame of any of these encoders. 3000 fill more than one frame
    // but no whole number of them, since MP2 and MP3 take 1152 samples at this rate, AC-3 1536 and
    // AAC 1024.
    for (const int samples : {5, 3000}) {
        const std::string input = File("short" + std::to_string(samples) + ".wav");
        fixtures::MakeMediaFile(input, MediaSpec{.audioCodec = "pcm_s16le", .seconds = samples / 44100.0});
        for (const auto& [codec, output] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"wmav2", "short.wma"}, {"mp2", "short.mp2"}, {"ac3", "short.ac3"}, {"libmp3lame", "short.mp3"},
                 {"aac", "short.m4a"}}) {
            SCOPED_TRACE(std::to_string(samples) + " samples to " + codec);
            // The rate is fixed at the source's 44100 Hz so that samples in and out can be
            // compared directly.
            const auto e = Convert(input, {{"vn", ""}, {"acodec", codec}, {"ar", "44100"}}, File(output));
            ASSERT_TRUE(e->Outcome().Finished && !e->Outcome().Failed) << e->Outcome().FailureMessage;
            const fixtures::StreamInfo audio = StreamOf(File(output), AVMEDIA_TYPE_AUDIO);
            // Losing the end of the sound would show here as a smaller count. The upper bound
            // limits the silence added: for 5 samples, at most 5 + 6144 = 6149 may come back.
            EXPECT_GE(audio.samples, samples);
            EXPECT_LE(audio.samples, samples + 3 * 2048);
        }
    }
}

TEST_F(Conversion, DamagedSourcesFailCleanlyOrConvertWhatIsThere) {
    fixtures::MakeMediaFile(File("whole.mp4"), MediaSpec{.videoCodec = "mpeg4", .audioCodec = "aac"});
    const auto readAll = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string avi = readAll(File("av.avi")), mp4 = readAll(File("whole.mp4"));
    std::string scrambled = avi;
    // The damage starts a third of the way in, past the headers, and follows a fixed formula, so
    // each run scrambles the same bytes. The second condition keeps a small file from being
    // written past its end.
    for (std::size_t i = avi.size() / 3; i < avi.size() / 3 + 20000 && i < avi.size(); ++i)
        scrambled[i] = static_cast<char>((i * 7919) & 0xFF);
    // The cuts take away different things: an AVI has its index at the end, which 60 percent of
    // the file no longer contains, while 4096 bytes hold little more than the start. The empty
    // file has nothing from which a format could be told.
    const std::pair<std::string, std::string> damaged[] = {
        {"cut.avi", avi.substr(0, avi.size() * 6 / 10)},
        {"scrambled.avi", scrambled},
        {"cut.mp4", mp4.substr(0, mp4.size() / 2)},
        {"headonly.avi", avi.substr(0, 4096)},
        {"empty.avi", ""},
    };
    for (const auto& [name, bytes] : damaged) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the engine opens the file.
        std::ofstream(File(name), std::ios::binary) << bytes;
        testing::TOpenEngine e;
        e.Prepare();
        const std::string out = File("from_" + name + ".mp4");
        // A refusal is a valid result for a damaged file, as long as it comes with a message.
        if (!e.OpenInputFile(File(name))) {
            EXPECT_FALSE(e.OpenError().empty()) << name;
            continue;
        }
        e.ApplyOption("vcodec", "mpeg4");
        e.ApplyOption("acodec", "aac");
        if (!e.OpenOutputFile(out)) continue;
        e.Start(false, tpNormal);
        // Which of the two it is depends on the damage and is left open. A run that sets neither,
        // although nobody stopped it, would leave the user without an answer.
        EXPECT_TRUE(e.Outcome().Finished || e.Outcome().Failed) << name;
        if (e.Outcome().Finished && std::filesystem::exists(out)) {
            EXPECT_NO_THROW(ProbeMediaFile(out)) << name;  // what came out plays
        }
    }
}

// A raw Motion-JPEG stream whose pictures change size part-way through.
void WriteMjpegSizes(const std::string& path, const std::vector<std::pair<int, int>>& sizes, int framesEach) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [w, h] : sizes) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
        // An encoder's picture size is fixed once it is open, so each size gets its own. The
        // results can simply follow one another, because a raw Motion-JPEG stream is a row of
        // complete JPEG pictures.
        CodecContextPtr ctx(avcodec_alloc_context3(codec));
        ctx->width = w;
        ctx->height = h;
        ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx->time_base = {1, 25};
        ASSERT_GE(avcodec_open2(ctx.get(), codec, nullptr), 0);
        FramePtr frame(av_frame_alloc());
        // Format and size have to be set first, as av_frame_get_buffer works out the planes from
        // them.
        frame->format = ctx->pix_fmt;
        frame->width = w;
        frame->height = h;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        const PacketPtr pkt(av_packet_alloc());
        // The loop makes one round more than there are pictures: with 10 pictures, round 10 sends
        // a null frame, which makes the encoder give out whatever it still holds.
        for (int i = 0; i <= framesEach; ++i) {
            if (i < framesEach) {
                // The encoder may still refer to the buffer of the picture before, so the frame
                // must be made writable before it is painted over.
                ASSERT_GE(av_frame_make_writable(frame.get()), 0);
                // Brightness rises by one a row and moves on by 7 each picture, so row 0 is 0, 7,
                // 14 and so on, and no two neighbouring pictures are equal. The colour planes are
                // half as wide and high and stay at the neutral 128. Rows are filled one by one
                // because linesize can be larger than the width.
                for (int p = 0; p < 3; ++p)
                    for (int y = 0; y < (p ? h / 2 : h); ++y)
                        std::memset(frame->data[p] + y * frame->linesize[p], p ? 128 : (y + i * 7) & 255,
                                    static_cast<std::size_t>(p ? w / 2 : w));
                frame->pts = i;
            }
            avcodec_send_frame(ctx.get(), i < framesEach ? frame.get() : nullptr);
            // Each picture's packets are fetched before the next picture is sent, so the encoder
            // has room to take it.
            while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
                out.write(reinterpret_cast<const char*>(pkt->data), pkt->size);
                av_packet_unref(pkt.get());
            }
        }
    }
}

TEST_F(Conversion, PicturesThatChangeSizeMidStream) {
    // The output keeps the size of the first picture, or the one named with s, and later pictures
    // are scaled to it. In "direct" the source's pixel format is already the encoder's, so the
    // first pictures need no conversion and the later ones suddenly do. "padded" adds the band to
    // that: 240 + 16 = 256 rows.
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> sizes;
        Options options;
        int width, height;
    } cases[] = {
        {"shrink", {{320, 240}, {160, 120}}, {{"vcodec", "mpeg4"}}, 320, 240},
        {"grow", {{160, 120}, {640, 480}}, {{"vcodec", "mpeg4"}}, 160, 120},
        {"scaled", {{320, 240}, {64, 64}}, {{"vcodec", "mpeg4"}, {"s", "640x480"}}, 640, 480},
        {"direct", {{320, 240}, {160, 120}}, {{"vcodec", "mjpeg"}, {"pix_fmt", "yuvj420p"}}, 320, 240},
        {"padded", {{320, 240}, {160, 120}}, {{"vcodec", "mjpeg"}, {"pix_fmt", "yuvj420p"}, {"padtop", "16"}}, 320, 256},
    };
    for (const auto& c : cases) {
        const std::string input = File(std::string(c.name) + ".mjpeg");
        WriteMjpegSizes(input, c.sizes, 10);
        auto e = std::make_unique<testing::TOpenEngine>();
        e->Prepare();
        // Given before the input is opened, f names the format of the input. The options after the
        // open are meant for the output.
        e->ApplyOption("f", "mjpeg");
        ASSERT_TRUE(e->OpenInputFile(input)) << e->OpenError();
        for (const auto& [k, v] : c.options) e->ApplyOption(k, v);
        const std::string output = File(std::string(c.name) + "-resized.avi");
        ASSERT_TRUE(e->OpenOutputFile(output)) << e->OpenError();
        e->Start(false, tpNormal);
        ASSERT_TRUE(e->Outcome().Finished) << c.name << ": " << e->Outcome().FailureMessage;
        const fixtures::StreamInfo video = StreamOf(output, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(video.width, c.width) << c.name;
        EXPECT_EQ(video.height, c.height) << c.name;
        // Two sizes with 10 pictures each make 20, so none may be lost or repeated where the size
        // changes.
        EXPECT_EQ(video.frames, 20) << c.name;
    }
}

}  // namespace
}  // namespace vidmorph
