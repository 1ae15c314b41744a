// Shared helpers of the engine tests: a prepared engine that records its log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "media_fixture.h"

namespace vidmorph::testing {

// The engine with its run's own state open to the engine's tests, which
// check codecs, counters and tables from the inside.
class TOpenEngine : public TCustomFFmpeg {
public:
    using TCustomFFmpeg::AudioBytes;
    using TCustomFFmpeg::DropCount;
    using TCustomFFmpeg::DupCount;
    using TCustomFFmpeg::FromRgbContext;
    using TCustomFFmpeg::HookFrameCount;
    using TCustomFFmpeg::HookList;
    using TCustomFFmpeg::HookPicture;
    using TCustomFFmpeg::HookRanges;
    using TCustomFFmpeg::HookState;
    using TCustomFFmpeg::InputCodecs;
    using TCustomFFmpeg::OpenDecoders;
    using TCustomFFmpeg::OpenEncoders;
    using TCustomFFmpeg::OutputCodecs;
    using TCustomFFmpeg::OutputStreamTable;
    using TCustomFFmpeg::OutputTargets;
    using TCustomFFmpeg::ReportInterval;
    using TCustomFFmpeg::StartClock;
    using TCustomFFmpeg::ToRgbContext;
    using TCustomFFmpeg::TotalDuration;
    using TCustomFFmpeg::VideoBytes;
};

struct LogLine {
    int level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) { return os << l.level << ": " << l.text; }

// Records every line the engine logs (thread-safe).
class LogRecorder {
public:
    void Attach(TCustomFFmpeg& e) {
        e.LogHandler = [this](TCustomFFmpeg&, int level, const std::string& text) {
            std::lock_guard lock(m_);
            lines_.push_back({level, text});
        };
    }
    std::vector<LogLine> Lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(m_);
        lines_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<LogLine> lines_;
};

// Runs `f` and returns the message of the exception of type E it raised
// ("<no exception>" when none).
template <typename E = Exception, typename F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

using Options = std::vector<std::pair<std::string, std::string>>;

// Converts `input` to `output` synchronously with the options given as
// keywords; the engine stays for inspection. `log`, when given, records it.
inline std::unique_ptr<TOpenEngine> ConvertFile(const std::string& input, const Options& options,
                                                  const std::string& output, LogRecorder* log = nullptr) {
    auto e = std::make_unique<TOpenEngine>();
    e->Prepare();
    if (log) log->Attach(*e);
    EXPECT_TRUE(e->OpenInputFile(input)) << e->OpenError();
    for (const auto& [k, v] : options) e->ApplyOption(k, v);
    EXPECT_TRUE(e->OpenOutputFile(output)) << e->OpenError();
    e->Start(false, tpNormal);
    return e;
}

// A test suite with a temporary folder holding a short clip (av.avi: 352x288
// MPEG-4 and 16-bit PCM) and a tone (tone.wav), each TenthsOfASecond / 10 s long.
template <int TenthsOfASecond>
class ClipSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new fixtures::TempDir();
        const double seconds = TenthsOfASecond / 10.0;
        fixtures::MakeMediaFile(dir->File("av.avi"), fixtures::MediaSpec{.videoCodec = "mpeg4",
                                                                         .width = 352,
                                                                         .height = 288,
                                                                         .audioCodec = "pcm_s16le",
                                                                         .seconds = seconds});
        fixtures::MakeMediaFile(dir->File("tone.wav"), fixtures::MediaSpec{.audioCodec = "pcm_s16le", .seconds = seconds});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static inline fixtures::TempDir* dir = nullptr;
};

}  // namespace vidmorph::testing
