// Hook libraries: the "vhook" keyword, AddFrameHook's failures and their
// library log lines, and the example box hook through a whole conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "engine_test_support.h"
#include "frame_hooks.h"
#include "media_check.h"

namespace vidmorph::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects the lines the libraries log while it lives.
class LibraryLogCapture {
public:
    // The buffer is static because a log callback is a plain function with no pointer back to this
    // object, so successive captures share it. It is emptied before the callback goes in; clearing
    // afterwards could drop a line that belongs to this capture.
    LibraryLogCapture() {
        Lines().clear();
        av_log_set_callback(&Callback);
    }
    // Puts back the library's default callback, not whichever one was set before, so captures must
    // follow one another and not nest.
    ~LibraryLogCapture() { av_log_set_callback(av_log_default_callback); }
    static std::vector<std::string> Get() {
        std::lock_guard lock(Mutex());
        return Lines();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    // Context and level are ignored: the library filters by level in its default callback, so a
    // replacement receives lines of every level, and each is kept.
    static void Callback(void*, int, const char* format, va_list args) {
        char text[1024];
        // Formatted into a local buffer, so the lock is needed just for the append. A message
        // longer than 1023 characters is cut there.
        std::vsnprintf(text, sizeof text, format, args);
        std::lock_guard lock(Mutex());
        Lines().push_back(text);
    }
};

// One bar anywhere turns off splitting at blanks, which is how "my logo.png" stays one word. Empty
// words are dropped in both forms: "||hook.so||x|" gives two words, and an empty value gives none.
TEST(FrameHooks, ValueSplitsAtBarsOrElseAtBlanks) {
    struct Case {
        const char* value;
        std::vector<std::string> words;
    };
    for (const Case& c : std::vector<Case>{{"hook.so|-f|my logo.png", {"hook.so", "-f", "my logo.png"}},
                                           {"hook.so  10 20", {"hook.so", "10", "20"}},
                                           {"||hook.so||x|", {"hook.so", "x"}},
                                           {"hook.so", {"hook.so"}},
                                           {"", {}}})
        EXPECT_EQ(SplitHookValue(c.value), c.words) << c.value;
}

TEST(FrameHooks, LibraryFailuresRaiseWithTheValueAndLogTheReason) {
    struct Case {
        std::string value;
        int code;
        std::string logLine;
    };
    const std::string noProcess = VIDMORPH_NO_PROCESS_HOOK, failing = VIDMORPH_FAILING_CONFIGURE_HOOK;
    // The first two rows give the whole log line, the two load failures just the path within it;
    // HasSubstr below serves both.
    const std::vector<Case> cases{
        {noProcess, HOOK_MISSING_ENTRY, "Failed to find Process entrypoint in " + noProcess + "\n"},
        {failing + "|1", HOOK_CONFIGURE_FAILED, "Failed to Configure " + failing + "\n"},
        {"/nowhere/libmissing_hook.so", HOOK_LOAD_FAILED, "/nowhere/libmissing_hook.so"},
        // A bare name is never looked for in the working directory.
        {"libvidmorph_box_hook.so 1 1 1 1", HOOK_LOAD_FAILED, "libvidmorph_box_hook.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        testing::TOpenEngine e;
        e.Prepare();
        {
            const LibraryLogCapture capture;
            // The reason follows the value: the log line may reach no task.
            const std::string message = MessageOf<FFMpegException>([&] { e.ApplyOption("vhook", c.value); });
            EXPECT_THAT(message, ::testing::StartsWith("Failed to add video hook function: " + c.value + " ("));
            const auto lines = LibraryLogCapture::Get();
            // An ASSERT, since lines[0] is read next. It also holds each failure to exactly one
            // log line.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], HasSubstr(c.logLine));
            EXPECT_EQ(lines[0].back(), '\n');
            // Ties the exception to the log: the text in brackets is the logged line without its
            // newline, which is why the newline is checked first.
            EXPECT_EQ(message, "Failed to add video hook function: " + c.value + " (" +
                                   lines[0].substr(0, lines[0].size() - 1) + ")");
        }
        // A refused hook must leave the engine as it was, with neither the flag set nor an entry
        // in the list.
        EXPECT_FALSE(e.UsingVhook);
        EXPECT_TRUE(e.HookList.Empty());
        // The code itself.
        std::vector<std::string> words = SplitHookValue(c.value);
        std::vector<char*> argv;
        // The pointers lead into the strings of words, so words must stay alive and unchanged
        // until AddFrameHook returns. For the "|1" row argv holds two entries, the library path
        // first.
        for (std::string& w : words) argv.push_back(w.data());
        // Keeps the second attempt's log line off the console. The block above has already ended
        // its own capture, whose destructor would otherwise remove this callback.
        const LibraryLogCapture quiet;
        EXPECT_EQ(e.AddFrameHook(static_cast<int>(argv.size()), argv.data()), c.code);
    }
    testing::TOpenEngine e;
    EXPECT_EQ(e.AddFrameHook(0, nullptr), HOOK_MISSING_ENTRY);
}

TEST(FrameHooks, HooksAreAddedInOrderAndReleased) {
    testing::TOpenEngine e;
    e.Prepare();
    e.ApplyOption("vhook", std::string(VIDMORPH_BOX_HOOK) + "|0|0|8|8");
    // This value has no bar, so it goes through the splitting at blanks; a library path containing
    // a blank would break it.
    e.ApplyOption("vhook", std::string(VIDMORPH_BOX_HOOK) + " 8 8 8 8 16");  // loaded once, added twice
    EXPECT_TRUE(e.UsingVhook);
    EXPECT_EQ(e.HookList.Count(), 2u);
    // Configure refuses bad arguments of the example.
    EXPECT_EQ(MessageOf<FFMpegException>([&] { e.ApplyOption("vhook", std::string(VIDMORPH_BOX_HOOK) + "|x"); }),
              "Failed to add video hook function: " + std::string(VIDMORPH_BOX_HOOK) + "|x (Failed to Configure " +
                  std::string(VIDMORPH_BOX_HOOK) + ")");
    e.ReleaseFrameHooks();
    EXPECT_TRUE(e.HookList.Empty());
}

// The luma plane of the first picture of a file.
std::vector<uint8_t> FirstLuma(const std::string& path, int& width, int& height) {
    AVFormatContext* raw = nullptr;
    EXPECT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    // Takes over closing the input on every way out; raw stays in use below as a plain alias.
    const std::unique_ptr<AVFormatContext, InputFormatDeleter> input(raw);
    avformat_find_stream_info(raw, nullptr);
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    EXPECT_GE(index, 0);
    const AVCodecParameters* par = raw->streams[index]->codecpar;
    const CodecContextPtr dec(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    avcodec_parameters_to_context(dec.get(), par);
    EXPECT_EQ(avcodec_open2(dec.get(), nullptr, nullptr), 0);
    const PacketPtr pkt(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    std::vector<uint8_t> luma;
    // Stops at the first decoded picture or at the end of the file. The decoder is never flushed,
    // so a codec that holds pictures back could yield nothing; the result is then empty, with
    // width and height untouched.
    while (luma.empty() && av_read_frame(raw, pkt.get()) >= 0) {
        if (pkt->stream_index == index && avcodec_send_packet(dec.get(), pkt.get()) >= 0 &&
            avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            width = frame->width;
            height = frame->height;
            // Copied row by row because linesize may include padding beyond the width. The result
            // is packed, with pixel (x, y) at y * width + x.
            for (int y = 0; y < height; ++y)
                luma.insert(luma.end(), frame->data[0] + y * frame->linesize[0],
                            frame->data[0] + y * frame->linesize[0] + width);
        }
        av_packet_unref(pkt.get());
    }
    return luma;
}

using HookConversion = ClipSuite<4>;

TEST_F(HookConversion, TheBoxHookChangesThePictureWhereItDrawsAndNowhereElse) {
    // Raw video in a fixed pixel format, so a differing pixel comes from the hook and not from
    // encoding loss.
    const Options lossless{{"an", ""}, {"vcodec", "rawvideo"}, {"pix_fmt", "yuv420p"}};
    auto plain = ConvertFile(dir->File("av.avi"), lossless, dir->File("plain.nut"));
    EXPECT_TRUE(plain->Outcome().Finished) << plain->Outcome().FailureMessage;
    Options hooked = lossless;
    hooked.push_back({"vhook", std::string(VIDMORPH_BOX_HOOK) + "|40|30|64|48|250"});
    auto boxed = ConvertFile(dir->File("av.avi"), hooked, dir->File("boxed.nut"));
    EXPECT_TRUE(boxed->Outcome().Finished) << boxed->Outcome().FailureMessage;
    EXPECT_EQ(boxed->HookFrameCount, plain->HookFrameCount);

    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const auto a = FirstLuma(dir->File("plain.nut"), w1, h1);
    const auto b = FirstLuma(dir->File("boxed.nut"), w2, h2);
    // b is indexed with positions computed for a, so the sizes must match. Two empty planes would
    // pass here, but then w1 is still 0 and the next check stops the test.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(w1, 352);
    int insideChanged = 0, outsideChanged = 0;
    for (int y = 0; y < h1; ++y)
        for (int x = 0; x < w1; ++x) {
            // The hook's arguments 40|30|64|48 as half-open ranges: x from 40 to 103, y from 30 to
            // 77.
            const bool inside = x >= 40 && x < 104 && y >= 30 && y < 78;
            const std::size_t i = std::size_t(y) * w1 + x;
            if (inside) {
                EXPECT_EQ(b[i], 250) << x << "," << y;
                insideChanged += a[i] != b[i];
            } else {
                outsideChanged += a[i] != b[i];
            }
        }
    // Merely above zero, because a source pixel may already have the value 250 and so not count as
    // changed.
    EXPECT_GT(insideChanged, 0);
    EXPECT_EQ(outsideChanged, 0);
}

// Pre-processing (the before-hook, the hook libraries, the picture count)
// sees every decoded picture, also those before an output's start time;
// only the output leaves them out.
TEST_F(HookConversion, HooksSeeThePicturesBeforeTheStartTime) {
    const auto run = [&](const std::string& startTime, std::vector<int64_t>& seen) {
        auto e = std::make_unique<testing::TOpenEngine>();
        e->Prepare();
        EXPECT_TRUE(e->OpenInputFile(dir->File("av.avi"))) << e->OpenError();
        // The handler keeps a reference to seen, so the caller's vectors are declared before the
        // engines and outlive them.
        e->BeforeHookHandler = [&seen](TCustomFFmpeg&, int64_t pts, THookAction&) { seen.push_back(pts); };
        for (const auto& [k, v] : Options{{"an", ""}, {"ss", startTime}, {"vhook", std::string(VIDMORPH_BOX_HOOK) + "|0|0|8|8"}})
            e->ApplyOption(k, v);
        EXPECT_TRUE(e->OpenOutputFile(dir->File("from-" + startTime + ".avi"))) << e->OpenError();
        e->Start(false, tpNormal);
        EXPECT_TRUE(e->Outcome().Finished) << e->Outcome().FailureMessage;
        return e;
    };
    std::vector<int64_t> whole, late;
    const auto all = run("0", whole);
    const auto fromTwoTenths = run("0.2", late);
    EXPECT_EQ(late, whole);  // the same pictures, the early ones included
    EXPECT_EQ(fromTwoTenths->HookFrameCount, all->HookFrameCount);
    ASSERT_GE(whole.size(), 10u);
    // The bound is the second run's start time, 0.2 s, in microseconds. It shows that the equal
    // lists really include a picture from before that time.
    EXPECT_LT(whole.front(), 200000);
    const auto frames = [&](const std::string& name) {
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(dir->File(name));
        const fixtures::StreamInfo* video = fixtures::FindStream(info, AVMEDIA_TYPE_VIDEO);
        // A missing video stream gives -1, which fails the comparison instead of reading through a
        // null pointer.
        return video ? video->frames : -1;
    };
    EXPECT_EQ(frames("from-0.avi"), static_cast<int>(whole.size()));
    // With the 0.4 s clip, 10 pictures are seen; those at 0, 40, 80, 120 and 160 ms are left out
    // and 5 remain.
    EXPECT_EQ(frames("from-0.2.avi"), static_cast<int>(whole.size()) - 5);  // 0.2 s at 25 fps left out
}

// ConvertFile expects both files to open, so the refusal has to come out of Start and be reported
// through Outcome, not as an exception from ApplyOption.
TEST_F(HookConversion, StreamCopyRefusesHooks) {
    auto e = ConvertFile(dir->File("av.avi"),
                         {{"vcodec", "copy"}, {"vhook", std::string(VIDMORPH_BOX_HOOK) + "|0|0|4|4"}},
                         dir->File("copy.avi"));
    EXPECT_EQ(e->Outcome().FailureMessage, "-vcodec copy and -vhook are incompatible (frames are not decoded)");
}

}  // namespace
}  // namespace vidmorph::testing
