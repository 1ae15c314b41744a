// A film's tracks through the batch: the subtitles each format holds (MKV as
// they are, MP4 as timed text, WebM as WebVTT, none on a device row), and
// the audio tracks chosen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

#include "cli_run.h"
#include "media_check.h"
#include "media_fixture.h"

namespace vidmorph {
namespace {

using fixtures::MediaSpec;
using ::testing::HasSubstr;
using namespace clitest;
namespace fs = std::filesystem;

using CliTracks = CliFolderTest;

// One source film is converted once per row, and the text stream probed from each output is held
// against the one probed from the source. The codec may change from row to row while the cues have
// to come through equal.
TEST_F(CliTracks, SubtitlesBecomeWhatTheFormatHolds) {
    fixtures::MakeMediaFile(File("film.mkv"), MediaSpec{.videoCodec = "libx264", .width = 320, .height = 240,
                                                        .audioCodec = "aac", .seconds = 3.0, .subtitle = true});
    const fixtures::FileInfo source = fixtures::ProbeMediaFile(File("film.mkv"));
    const fixtures::StreamInfo* sourceText = fixtures::FindStream(source, AVMEDIA_TYPE_SUBTITLE);
    ASSERT_NE(sourceText, nullptr);
    // Without this, a source probed with no cues would let the later comparison pass on two empty
    // lists.
    ASSERT_FALSE(sourceText->cues.empty());
    // Three different ways lead to a row without subtitles: the choice "none", a language choice
    // that is expected to leave nothing, and a device row given no choice at all. In each of them
    // the run must still exit with 0.
    const struct {
        const char* format;
        std::vector<std::string> args;
        AVCodecID codec;  // AV_CODEC_ID_NONE: no subtitle stream
        const char* extension;
    } cases[] = {
        {"mkv-hevc", {}, AV_CODEC_ID_SUBRIP, ".mkv"},
        {"webm", {}, AV_CODEC_ID_WEBVTT, ".webm"},
        {"android", {}, AV_CODEC_ID_MOV_TEXT, ".mp4"},
        {"mkv-hevc", {"--subtitles", "none"}, AV_CODEC_ID_NONE, ".mkv"},
        {"android", {"--subtitles", "deu"}, AV_CODEC_ID_NONE, ".mp4"},
        {"ipod", {}, AV_CODEC_ID_NONE, ".mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + ::testing::PrintToString(c.args));
        // Several rows write the same name, film.mkv or film.mp4, so a file left from an earlier
        // row could otherwise be probed as this row's result.
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{"-f", c.format, "-o", out.string(), File("film.mkv")};
        // The row's options land after the input path, so the run also depends on options being
        // accepted behind a file name.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        // An ASSERT returns from the whole test body, so a failed conversion also ends the rows
        // after it.
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        const fixtures::FileInfo info = fixtures::ProbeMediaFile((out / (std::string("film") + c.extension)).string());
        const fixtures::StreamInfo* text = fixtures::FindStream(info, AVMEDIA_TYPE_SUBTITLE);
        // The stream pointer is null for these rows, so the loop has to move on before the lines
        // below dereference it.
        if (c.codec == AV_CODEC_ID_NONE) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->codec, c.codec);
        EXPECT_EQ(text->cues, sourceText->cues);
    }
}

// A film of two audio languages and two subtitle tracks through today's rows
// and a device row, with the choices people make: each output's tracks, in
// order, with their languages, flags, sound (told apart by their tones) and
// subtitle texts read back.
TEST_F(CliTracks, AFilmsTracksAsChosen) {
    const std::vector<fixtures::Cue> english = {{0.5, 1.5, "Hello there"}, {2.0, 2.8, "Goodbye"}};
    const std::vector<fixtures::Cue> german = {{0.6, 1.4, "Achtung!"}};
    // (FLAC: Matroska would shift every stream by an AAC encoder's priming.)
    fixtures::MakeMediaFile(
        File("film.mkv"),
        MediaSpec{.videoCodec = "libx264", .width = 320, .height = 240, .audioCodec = "flac", .sampleRate = 48000,
                  .audioLanguage = "eng", .audioDefault = true,
                  .moreAudio = {{.channels = 6, .language = "deu", .title = "Deutsch 5.1", .toneHz = 880}},
                  .seconds = 3.0,
                  .subtitles = {{.codec = "subrip", .language = "eng", .cues = english},
                                {.codec = "ass", .language = "deu", .forced = true, .cues = german}}});
    // What one output track should look like. The same struct serves audio and subtitles: the tone
    // and default flag are compared for audio only, the forced flag for subtitles only.
    struct Track {
        const char* language;
        double tone;  // audio: Hz; 0 for a subtitle
        bool isDefault = false, forced = false;
    };
    // The default flag is expected on the first audio track of the output, not on the one that had
    // it in the source. With "--audio 2,1" German comes first and is default, so English is
    // expected through engDefaultNo.
    const Track eng{"eng", 440, true}, deu{"deu", 880}, engDefaultNo{"eng", 440}, subEng{"eng", 0},
        subDeu{"deu", 0, false, true};
    const struct {
        const char* format;
        std::vector<std::string> args;
        std::vector<Track> audio, subtitles;
        // AV_CODEC_ID_NONE here means the codec is not compared, unlike in the test above. The MKV
        // rows keep one subrip and one ass track, which a single value could not describe.
        AVCodecID subtitleCodec;
    } cases[] = {
        {"mkv-hevc", {}, {eng}, {subEng, subDeu}, AV_CODEC_ID_NONE},
        {"mkv-hevc", {"--audio-lang", "deu"}, {{"deu", 880, true}}, {subEng, subDeu}, AV_CODEC_ID_NONE},
        {"mkv-hevc", {"--audio", "all", "--subtitles", "deu"}, {eng, deu}, {subDeu}, AV_CODEC_ID_NONE},
        {"android", {"--audio", "all"}, {eng, deu}, {subEng, subDeu}, AV_CODEC_ID_MOV_TEXT},
        {"iphone-hevc", {"--audio", "2,1"}, {{"deu", 880, true}, engDefaultNo}, {subEng, subDeu}, AV_CODEC_ID_MOV_TEXT},
        {"webm", {"--subtitles", "all"}, {eng}, {subEng, subDeu}, AV_CODEC_ID_WEBVTT},
        {"ipod", {"--audio", "all"}, {eng}, {}, AV_CODEC_ID_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + ::testing::PrintToString(c.args));
        fs::remove_all(out);
        fs::create_directories(out);
        std::vector<std::string> args{"-f", c.format, "-o", out.string(), "--verify", File("film.mkv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = RunCli(args, *dir);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        // The check reads the tracks back against the job and finds nothing.
        EXPECT_THAT(o.out, ::testing::Not(HasSubstr("verify:"))) << o.out;
        std::string output;
        // The folder was emptied before the run, so the one file in it is the output, whatever its
        // extension.
        for (const auto& entry : fs::directory_iterator(out)) output = entry.path().string();
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        // These hold stream indexes, not positions among tracks of a kind. Everything that is not
        // audio goes into the second list, so the video must precede the subtitles: video, two
        // audio and two subtitle streams give {1, 2} and {0, 3, 4}, and dropping the front leaves
        // {3, 4}.
        std::vector<int> audio, subtitles;
        for (int i = 0; i < static_cast<int>(info.streams.size()); ++i)
            (info.streams[i].type == AVMEDIA_TYPE_AUDIO ? audio : subtitles).push_back(i);
        subtitles.erase(subtitles.begin());  // the video stream
        // The counts must agree before the loop uses one index for both lists.
        ASSERT_EQ(audio.size(), c.audio.size());
        for (std::size_t k = 0; k < audio.size(); ++k) {
            const fixtures::StreamInfo& s = info.streams[audio[k]];
            EXPECT_EQ(s.language, c.audio[k].language) << k;
            EXPECT_EQ((s.disposition & AV_DISPOSITION_DEFAULT) != 0, c.audio[k].isDefault) << k;
            // The tones lie 440 Hz apart, so a tolerance of 10 Hz still exposes swapped tracks
            // whose language tags look right.
            EXPECT_NEAR(fixtures::ToneFrequency(output, audio[k]), c.audio[k].tone, 10) << k;
        }
        ASSERT_EQ(subtitles.size(), c.subtitles.size());
        for (std::size_t k = 0; k < subtitles.size(); ++k) {
            const fixtures::StreamInfo& s = info.streams[subtitles[k]];
            EXPECT_EQ(s.language, c.subtitles[k].language) << k;
            EXPECT_EQ((s.disposition & AV_DISPOSITION_FORCED) != 0, c.subtitles[k].forced) << k;
            if (c.subtitleCodec != AV_CODEC_ID_NONE) {
                EXPECT_EQ(s.codec, c.subtitleCodec) << k;
            }
            // The expected texts follow the language tag read from the output, so a tag on the
            // wrong track fails on its texts too.
            const std::vector<fixtures::Cue>& cues = std::string(s.language) == "eng" ? english : german;
            const std::vector<fixtures::SubtitleEvent> events = fixtures::ReadSubtitleEvents(output, subtitles[k]);
            ASSERT_EQ(events.size(), cues.size()) << k;
            for (std::size_t e = 0; e < cues.size(); ++e) {
                EXPECT_EQ(events[e].text, cues[e].text);
                EXPECT_NEAR(events[e].start, cues[e].start, 0.05);
            }
        }
    }
}

// A part of a film keeps its subtitles in time: an event at 12 s of the
// source shows at 2 s of a conversion from 10 s; one that outlasts the
// part's end is cut there, one that starts at its end is left out.
TEST_F(CliTracks, ATrimKeepsSubtitlesInTime) {
    fixtures::MakeMediaFile(File("long.mkv"),
                            MediaSpec{.videoCodec = "libx264", .width = 160, .height = 120, .frameRate = {10, 1},
                                      .audioCodec = "flac", .seconds = 16.0,
                                      .subtitles = {{.codec = "subrip", .language = "eng",
                                                     .cues = {{3.0, 4.0, "Too early"},
                                                              {12.0, 13.0, "Now"},
                                                              {13.5, 15.5, "Cut"},
                                                              {14.0, 15.0, "Too late"}}}}});
    for (const char* format : {"mkv-hevc", "android", "webm"}) {
        SCOPED_TRACE(format);
        fs::remove_all(out);
        fs::create_directories(out);
        const Outcome o =
            RunCli({"-f", format, "-o", out.string(), "--start", "10", "--end", "14", File("long.mkv")}, *dir);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        std::string output;
        for (const auto& entry : fs::directory_iterator(out)) output = entry.path().string();
        const fixtures::FileInfo info = fixtures::ProbeMediaFile(output);
        // The events are read by stream index, so the index is searched for here; -1 stands for
        // none found and stops the test below.
        int stream = -1;
        for (int i = 0; i < static_cast<int>(info.streams.size()); ++i)
            if (info.streams[i].type == AVMEDIA_TYPE_SUBTITLE) stream = i;
        ASSERT_GE(stream, 0);
        const std::vector<fixtures::SubtitleEvent> events = fixtures::ReadSubtitleEvents(output, stream);
        // "Too early" is over at 4 s, well before the part, and "Too late" begins exactly at 14 s,
        // which counts as outside.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].text, "Now");
        EXPECT_NEAR(events[0].start, 2.0, 0.05);
        // Shifted by the 10 s start, 13.5 becomes 3.5; the end at 15.5 is first held to 14 and so
        // becomes 4.0.
        EXPECT_EQ(events[1].text, "Cut");
        EXPECT_NEAR(events[1].start, 3.5, 0.05);
        EXPECT_NEAR(events[1].end, 4.0, 0.05);
        // An uncut last event would reach 15.5 - 10 = 5.5 s and could stretch the file beyond its
        // 4 s.
        EXPECT_NEAR(info.seconds, 4.0, 0.1) << "no subtitle runs past the part";
    }
}

}  // namespace
}  // namespace vidmorph
