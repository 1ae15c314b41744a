// PreprocessPicture on pictures made here: the hook decision (ranges, the
// before-hook), the custom hook's bitmap, deinterlacing, and pictures that
// pass unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "deinterlace.h"
#include "engine_test_support.h"

namespace vidmorph::testing {
namespace {

using ::testing::ElementsAre;

// Builds small pictures in memory, sends them through PreprocessPicture and checks the bytes, the
// log lines and the engine's state afterwards. The using declaration below makes that method
// callable from the tests. MakePicture and Pattern supply the input, while SamePlanes, Comb and
// LumaDifference measure what changed. The picture is altered in place, so tests that need the old
// bytes build the same pattern a second time. Stops and counters persist in an engine from picture
// to picture, which is why the table-driven tests create a new engine for each case.
struct HookEngine : testing::TOpenEngine {
    using TCustomFFmpeg::PreprocessPicture;
};

// A picture with a pattern in every plane: value(x, y) per plane.
template <typename F>
FramePtr MakePicture(AVPixelFormat format, int width, int height, F value) {
    FramePtr frame(av_frame_alloc());
    // Format and size must be set before av_frame_get_buffer, which works out the planes and row
    // lengths from them.
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        // Bytes, not pixels: a packed BGR row of 20 pixels has 60 bytes. A chroma row of YUV420P
        // has half the luma width, and the next line halves its row count too. The padding up to
        // linesize is left unwritten.
        const int bytes = format == AV_PIX_FMT_BGR24 ? width * 3 : (p == 0 ? width : width / 2);
        const int rows = format == AV_PIX_FMT_YUV420P && p > 0 ? height / 2 : height;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < bytes; ++x) frame->data[p][y * frame->linesize[p] + x] = value(p, x, y);
    }
    return frame;
}

// Luma stays within 16 to 215 and is 16 at the top left pixel, so a box value of 200 there, or
// white above 230, can only come from a hook. Chroma is a neutral 128.
FramePtr Pattern(int width = 64, int height = 48) {
    return MakePicture(AV_PIX_FMT_YUV420P, width, height,
                       [](int p, int x, int y) { return static_cast<uint8_t>(p == 0 ? 16 + (x * 3 + y) % 200 : 128); });
}

// Compares row by row and only over the visible width, because the padding after each row has no
// defined content. Both pictures must be YUV420P of the same size: planes 1 and 2 are read at half
// width and half height.
bool SamePlanes(const AVFrame& a, const AVFrame& b) {
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.data[0] + y * a.linesize[0], b.data[0] + y * b.linesize[0], a.width) != 0) return false;
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < a.height / 2; ++y)
            if (std::memcmp(a.data[p] + y * a.linesize[p], b.data[p] + y * b.linesize[p], a.width / 2) != 0)
                return false;
    return true;
}

class Preprocess : public ::testing::Test {
protected:
    void SetUp() override {
        e.Prepare();
        log.Attach(e);
    }
    // Runs a fresh pattern picture at `seconds` and tells whether the box hook drew on it.
    bool Hooked(double seconds) {
        // Pts is in microseconds. Rounding matters because a decimal such as 2.04 has no exact
        // binary form, and truncation could land one microsecond short.
        ist.Pts = std::llround(seconds * 1000000);
        FramePtr picture = Pattern();
        e.PreprocessPicture(ist, *picture);
        return picture->data[0][0] == 200;
    }
    void AddBox() { e.ApplyOption("vhook", std::string(VIDMORPH_BOX_HOOK) + "|0|0|8|8|200"); }

    HookEngine e;
    LogRecorder log;
    InputStreamState ist;
};

TEST_F(Preprocess, WithoutHooksOrDeinterlacingThePicturePassesAsDecoded) {
    FramePtr picture = Pattern();
    // Kept to show that the picture still uses the same buffer afterwards, not merely equal bytes
    // in a new one.
    const uint8_t* planes = picture->data[0];
    const FramePtr original = Pattern();
    e.PreprocessPicture(ist, *picture);
    e.PreprocessPicture(ist, *picture);
    EXPECT_EQ(picture->data[0], planes);
    EXPECT_TRUE(SamePlanes(*picture, *original));
    // Pictures are counted even when no hook runs.
    EXPECT_EQ(e.HookFrameCount, 2);
    EXPECT_FALSE(e.HookPicture);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Preprocess, RangesHookExactlyThePicturesInsideThemThenStop) {
    AddBox();
    // The ranges are deliberately out of order, and both ends are inclusive: 2.0 and 6.0 are
    // hooked, 2.04 and 6.04 are not. The gap from 2.04 to 4.96 only pauses hooking. After 6.04,
    // beyond the latest end, hooking is over for good, so the final 1.0 is not hooked although it
    // lies inside a range.
    e.SetHookRanges({{5000000, 6000000}, {0, 2000000}});
    std::vector<bool> hooked;
    for (const double s : {0.0, 1.0, 2.0, 2.04, 3.0, 4.96, 5.0, 5.5, 6.0, 6.04, 1.0}) hooked.push_back(Hooked(s));
    EXPECT_EQ(hooked, (std::vector<bool>{true, true, true, false, false, false, true, true, true, false, false}));
    EXPECT_FALSE(e.UsingVhook);
    EXPECT_EQ(e.HookState, haStop);
}

TEST_F(Preprocess, TheBeforeHookIgnoresStopsOrFails) {
    struct Case {
        const char* name;
        // May leave the action untouched, as two cases do at the first call. That picture is still
        // hooked, so the value passed in lets the hook run.
        std::function<void(int call, THookAction&)> handler;
        std::vector<bool> hooked;
        // Expected handler calls for four pictures. Ignoring skips one picture and the handler is
        // asked again, giving 4; a stop or an exception ends the asking, giving 2.
        int calls;
        std::vector<LogLine> lines;
    };
    const std::vector<Case> cases{
        {"ignore the second picture only",
         [](int call, THookAction& a) { a = call == 2 ? haIgnore : haContinue; },
         {true, false, true, true},
         4,
         {}},
        {"stop at the second picture",
         [](int call, THookAction& a) {
             if (call == 2) a = haStop;
         },
         {true, false, false, false},
         2,
         {}},
        {"raise at the second picture",
         [](int call, THookAction&) {
             if (call == 2) throw std::runtime_error("boom");
         },
         {true, false, false, false},
         2,
         {{0, "Error occurs OnBeforeHook: boom"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookEngine engine;
        engine.Prepare();
        LogRecorder lines;
        lines.Attach(engine);
        engine.ApplyOption("vhook", std::string(VIDMORPH_BOX_HOOK) + "|0|0|8|8|200");
        int calls = 0;
        std::vector<int64_t> times;
        engine.BeforeHookHandler = [&](TCustomFFmpeg&, int64_t pts, THookAction& action) {
            // Recorded before the handler runs, since that may throw.
            times.push_back(pts);
            c.handler(++calls, action);
        };
        std::vector<bool> hooked;
        for (int i = 0; i < 4; ++i) {
            ist.Pts = i * 40000;
            FramePtr picture = Pattern();
            engine.PreprocessPicture(ist, *picture);
            hooked.push_back(picture->data[0][0] == 200);
        }
        EXPECT_EQ(hooked, c.hooked);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(times.front(), 0);
        EXPECT_EQ(lines.Lines(), c.lines);
    }
}

TEST_F(Preprocess, TheCustomHookDrawsDeclinesAndStops) {
    struct Case {
        const char* name;
        // What the handler does: paint the bitmap, ask for the result to be taken over, ask not to
        // be called again.
        bool draw, update, stop;
        // "declines" paints but leaves update false, so its painting must not reach the picture.
        // "stops" sets both flags: the painting of that one call still counts.
        bool changed;
        int calls;
    };
    for (const Case& c : {Case{"draws", true, true, false, true, 3}, Case{"declines", true, false, false, false, 3},
                          Case{"stops", true, true, true, true, 1}}) {
        SCOPED_TRACE(c.name);
        HookEngine engine;
        engine.Prepare();
        int calls = 0;
        std::vector<int> frameNumbers;
        engine.CustomHookHandler = [&](TCustomFFmpeg&, TBitmap& bitmap, int frame, int64_t, bool& update, bool& stop) {
            ++calls;
            frameNumbers.push_back(frame);
            EXPECT_FALSE(bitmap.Canvas().try_lock());  // held around the call
            EXPECT_EQ(bitmap.Width(), 64);
            // A white square top left, in blue-green-red bytes.
            if (c.draw)
                for (int y = 0; y < 16; ++y) std::memset(bitmap.ScanLine(y), 255, 16 * 3);
            update = c.update;
            stop = c.stop;
        };
        for (int i = 0; i < 3; ++i) {
            FramePtr picture = Pattern();
            const FramePtr original = Pattern();
            engine.PreprocessPicture(ist, *picture);
            if (i == 0 || !c.stop) {
                // White comes back from the RGB conversion as a luma of about 235, not 255, hence
                // the threshold of 230.
                EXPECT_EQ(picture->data[0][0] > 230, c.changed);
                // The pixel at column 50, row 40 lies outside the white square and starts as 16 +
                // (150 + 40) % 200 = 206. The tolerance of 2 allows for rounding on the way to RGB
                // and back.
                EXPECT_NEAR(picture->data[0][40 * picture->linesize[0] + 50], original->data[0][40 * original->linesize[0] + 50], 2);
                if (!c.changed) {
                    // Exact equality, without that tolerance: a declined picture must not even
                    // pick up conversion rounding.
                    EXPECT_TRUE(SamePlanes(*picture, *original));
                }
            } else {
                EXPECT_TRUE(SamePlanes(*picture, *original));
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(frameNumbers.front(), 1);
        // The engine empties the handler itself once a stop was asked for.
        EXPECT_EQ(static_cast<bool>(engine.CustomHookHandler), !c.stop);
    }
}

TEST_F(Preprocess, TheCustomHookFailingIsLoggedAndChangesNothing) {
    e.CustomHookHandler = [](TCustomFFmpeg&, TBitmap& bitmap, int, int64_t, bool&, bool&) {
        // Paints before throwing, so the test shows that a half-finished drawing is dropped.
        std::memset(bitmap.ScanLine(0), 255, 16 * 3);
        throw std::runtime_error("no canvas");
    };
    FramePtr picture = Pattern();
    const FramePtr original = Pattern();
    e.PreprocessPicture(ist, *picture);
    EXPECT_TRUE(SamePlanes(*picture, *original));
    EXPECT_THAT(log.Lines(), ElementsAre(LogLine{0, "Error occurs OnCustomHook: no canvas"}));
    // The handler stays installed after an exception, whereas an exception in the before-hook ends
    // hooking.
    EXPECT_TRUE(e.CustomHookHandler);
}

TEST_F(Preprocess, ABgrPictureReachesTheCustomHookWithoutConversion) {
    // Each row starts 13 higher than the one above (modulo 256), so a bitmap handed over upside
    // down would not match.
    const auto value = [](int, int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) % 256); };
    FramePtr picture = MakePicture(AV_PIX_FMT_BGR24, 20, 10, value);
    bool same = false;
    e.CustomHookHandler = [&](TCustomFFmpeg&, TBitmap& bitmap, int, int64_t, bool& update, bool&) {
        // Set only here, so the check after the call also fails if the handler was never reached.
        same = true;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 60; ++x) same = same && bitmap.ScanLine(y)[x] == value(0, x, y);
        // This byte was (59 * 7 + 9 * 13) % 256 = 18 before, so reading 1 later proves the write
        // arrived.
        bitmap.ScanLine(9)[59] = 1;  // bottom row, last byte: red of the last pixel
        update = true;
    };
    e.PreprocessPicture(ist, *picture);
    EXPECT_TRUE(same);
    EXPECT_FALSE(e.ToRgbContext);
    EXPECT_FALSE(e.FromRgbContext);
    EXPECT_EQ(picture->data[0][9 * picture->linesize[0] + 59], 1);
}

// Mean of |row - average of the rows around it| over the odd rows of the luma.
double Comb(const AVFrame& f) {
    double sum = 0;
    int count = 0;
    // Stops before a row that has no neighbour below: with 64 rows the last one measured is 61.
    for (int y = 1; y + 1 < f.height; y += 2)
        for (int x = 0; x < f.width; ++x, ++count) {
            const auto at = [&](int row) { return static_cast<int>(f.data[0][row * f.linesize[0] + x]); };
            // Doubling the middle row first avoids losing halves to integer division. A 220
            // between two 30s gives |440 - 60| / 2 = 190.
            sum += std::abs(2 * at(y) - at(y - 1) - at(y + 1)) / 2.0;
        }
    return sum / count;
}

// Mean absolute difference of the luma planes.
double LumaDifference(const AVFrame& a, const AVFrame& b) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            sum += std::abs(a.data[0][y * a.linesize[0] + x] - b.data[0][y * b.linesize[0] + x]);
    return sum / (a.width * a.height);
}

TEST_F(Preprocess, DeinterlacingRemovesTheCombAndKeepsAProgressivePicture) {
    e.ApplyOption("deinterlace", "");
    // Interlaced: a bright bar that moved 12 columns between the fields.
    const auto interlacedValue = [](int p, int x, int y) {
        if (p > 0) return static_cast<uint8_t>(128);
        // Even rows have the bar at columns 20 to 35, odd rows at 32 to 47. They disagree by 190
        // in 24 of 96 columns, so Comb starts at 47.5 and must fall below about 11.9.
        const int left = y % 2 == 0 ? 20 : 32;
        return static_cast<uint8_t>(x >= left && x < left + 16 ? 220 : 30);
    };
    FramePtr interlaced = MakePicture(AV_PIX_FMT_YUV420P, 96, 64, interlacedValue);
    interlaced->interlaced_frame = 1;
    const double before = Comb(*interlaced);
    e.PreprocessPicture(ist, *interlaced);
    EXPECT_GT(before, 20);
    EXPECT_LT(Comb(*interlaced), before / 4);
    EXPECT_EQ(interlaced->interlaced_frame, 0);

    // Progressive: smooth shading and a slanted edge keep their detail.
    const auto progressiveValue = [](int p, int x, int y) {
        if (p > 0) return static_cast<uint8_t>(100 + x % 50);
        return static_cast<uint8_t>(x > y ? 40 + x + y : 200 - y);
    };
    FramePtr progressive = MakePicture(AV_PIX_FMT_YUV420P, 96, 64, progressiveValue);
    const FramePtr original = MakePicture(AV_PIX_FMT_YUV420P, 96, 64, progressiveValue);
    e.PreprocessPicture(ist, *progressive);
    // Small changes are allowed here; only a visible loss of detail, averaged over the luma,
    // fails.
    EXPECT_LT(LumaDifference(*progressive, *original), 1.5);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Preprocess, APictureTheDeinterlacerCannotTakeGoesOnUnchanged) {
    e.ApplyOption("deinterlace", "");
    FramePtr picture = MakePicture(AV_PIX_FMT_BGR24, 8, 8, [](int, int x, int y) { return uint8_t(x * y); });
    const FramePtr original = MakePicture(AV_PIX_FMT_BGR24, 8, 8, [](int, int x, int y) { return uint8_t(x * y); });
    e.PreprocessPicture(ist, *picture);
    EXPECT_THAT(log.Lines(), ElementsAre(LogLine{0, "deinterlace error."}));
    // Compared by hand over 8 * 3 = 24 bytes a row, since SamePlanes would read chroma planes that
    // a BGR picture does not have.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(std::memcmp(picture->data[0] + y * picture->linesize[0], original->data[0] + y * original->linesize[0], 24), 0);
}

}  // namespace
}  // namespace vidmorph::testing
