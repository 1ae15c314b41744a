// Which audio tracks a job keeps of a film's (the default one, the first, all,
// chosen numbers, preferred languages, and one where a device plays one),
// what a container does with its subtitles, and the check of what was written.
#include "track_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exceptions.h"
#include "media_fixture.h"
#include "output_check.h"

namespace vidmorph {
namespace {

// AIndex is the stream's number in the file, not its place among the audio tracks, so the expected
// lists below hold stream numbers.
TTrackInfo Audio(int AIndex, const char* ALanguage, bool ADefault = false) {
    return {.Index = AIndex, .Kind = TTrackKind::Audio, .Codec = "aac", .Language = ALanguage, .Default = ADefault};
}

TEST(TrackChoice, AudioTracksAFilmKeeps) {
    // Video at 0; eng commentary, deu (the default), eng main, fra; a subtitle at 5.
    const std::vector<TTrackInfo> film = {Audio(1, "eng"), Audio(2, "deu", true), Audio(3, "eng"), Audio(4, "fra"),
                                          {.Index = 5, .Kind = TTrackKind::Subtitle, .Language = "eng"}};
    // Both lists may stay empty: without languages or numbers the mode alone decides.
    const auto with = [](TAudioChoice::TMode AMode, std::vector<std::string> ALanguages = {},
                         std::vector<int> AStreams = {}) {
        return TAudioChoice{.Mode = AMode, .Languages = std::move(ALanguages), .Streams = std::move(AStreams)};
    };
    const struct {
        const char* what;
        TAudioChoice choice;
        // Order counts in both lists, as the vectors are compared element by element. In each case
        // the one track is the front of the many: numbers 4, 1, 4 drop the repeat to give {4, 1},
        // and a device that plays one gets 4. Languages ita, eng, deu find no ita, then take track
        // 1, the first eng, although the default is deu. When no language matches, All falls back
        // to the default track alone, not to every track.
        std::vector<int> many, one;  // where the container holds many / a device plays one
    } cases[] = {
        {"nothing chosen: the default", {}, {2}, {2}},
        {"first", with(TAudioChoice::First), {1}, {1}},
        {"all, the default first", with(TAudioChoice::All), {2, 1, 3, 4}, {2}},
        {"numbers, in their order", with(TAudioChoice::Indexes, {}, {4, 1, 4}), {4, 1}, {4}},
        {"a language", with(TAudioChoice::Default, {"fra"}), {4}, {4}},
        {"languages in order", with(TAudioChoice::Default, {"ita", "eng", "deu"}), {1}, {1}},
        {"all of the languages", with(TAudioChoice::All, {"eng", "fra"}), {1, 3, 4}, {1}},
        {"none of the languages: the default", with(TAudioChoice::Default, {"ita"}), {2}, {2}},
        {"first, none of the languages", with(TAudioChoice::First, {"ita"}), {1}, {1}},
        {"all, none of the languages", with(TAudioChoice::All, {"ita"}), {2}, {2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseAudioTracks(film, c.choice, false), c.many) << c.what;
        EXPECT_EQ(ChooseAudioTracks(film, c.choice, true), c.one) << c.what;
    }
    // No default flag: the first; no audio: nothing; a number that is no audio track fails.
    EXPECT_EQ(ChooseAudioTracks({Audio(3, "eng"), Audio(4, "deu")}, {}, false), std::vector<int>{3});
    // film[4] is the subtitle, so even All finds nothing to keep, and that gives an empty list
    // rather than an exception.
    EXPECT_TRUE(ChooseAudioTracks({film[4]}, with(TAudioChoice::All), false).empty());
    // 0 is the video, which the list above does not hold, 5 is the subtitle and 9 is nowhere. The
    // valid 1 before each shows that one wrong number fails the whole choice.
    for (const int notAudio : {0, 5, 9})
        EXPECT_THROW(ChooseAudioTracks(film, with(TAudioChoice::Indexes, {}, {1, notAudio}), false), EConvertError);
}

TEST(TrackChoice, SubtitlesAFormatHolds) {
    // The label is the name the left-out message uses; the bitmap flag marks pictures, which the
    // text codecs of MP4, MOV and WebM cannot take.
    const auto subtitle = [](int AIndex, const char* ALanguage, const char* ALabel, bool ABitmap) {
        return TTrackInfo{.Index = AIndex, .Kind = TTrackKind::Subtitle, .CodecLabel = ALabel, .Language = ALanguage,
                          .Bitmap = ABitmap};
    };
    const std::vector<TTrackInfo> film = {Audio(1, "eng", true), subtitle(2, "eng", "SRT", false),
                                          subtitle(3, "deu", "ASS", false), subtitle(4, "eng", "PGS", true),
                                          subtitle(5, "fra", "DVD", true)};
    // The result is dereferenced unchecked, so a text passed here must be one that
    // SubtitleChoiceOf accepts.
    const auto choice = [](const char* AText) { return *SubtitleChoiceOf(AText); };
    const struct {
        const char* choice;
        const char* muxer;
        std::vector<int> streams;
        const char* codec;
        // Only tracks the choice asked for are reported. "default" passes over the bitmap tracks 4
        // and 5, so into ipod it names two tracks, SRT and ASS, not four. "eng" asks for 2 and 4:
        // MOV takes 2 as mov_text and reports the PGS one.
        const char* leftOut;
    } cases[] = {
        {"default", "matroska", {2, 3}, "copy", ""},
        {"all", "matroska", {2, 3, 4, 5}, "copy", ""},
        {"default", "mp4", {2, 3}, "mov_text", ""},
        {"all", "mp4", {2, 3}, "mov_text", "2 subtitle tracks left out: PGS/DVD cannot go into MP4"},
        {"all", "webm", {2, 3}, "webvtt", "2 subtitle tracks left out: PGS/DVD cannot go into WEBM"},
        {"eng", "mov", {2}, "mov_text", "1 subtitle track left out: PGS cannot go into MOV"},
        {"deu,fra", "matroska", {3, 5}, "copy", ""},
        {"5,2", "matroska", {5, 2}, "copy", ""},
        {"none", "matroska", {}, "", ""},
        {"default", "ipod", {}, "", "2 subtitle tracks left out: SRT/ASS cannot go into this format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " into " + c.muxer);
        const TSubtitlePlan plan = PlanSubtitles(film, choice(c.choice), c.muxer);
        EXPECT_EQ(plan.Streams, c.streams);
        EXPECT_EQ(plan.Codec, c.codec);
        EXPECT_EQ(plan.LeftOut, c.leftOut);
    }
    // The text itself parses, as a number; it fails only when the plan looks the number up among
    // the film's subtitles.
    EXPECT_THROW(PlanSubtitles(film, choice("1"), "matroska"), EConvertError);  // an audio track
    // One bad entry or a trailing comma refuses the whole text, with an empty optional instead of
    // an exception.
    for (const char* bad : {"", "english", "en", "1,x", "eng,"}) EXPECT_FALSE(SubtitleChoiceOf(bad)) << bad;
}

TEST(TrackChoice, AudioChoiceTexts) {
    // An empty optional never equals a value, so this also proves that the text was accepted.
    EXPECT_EQ(AudioChoiceOf("default"), TAudioChoice{});
    EXPECT_EQ(AudioChoiceOf("all")->Mode, TAudioChoice::All);
    EXPECT_EQ(AudioChoiceOf("first")->Mode, TAudioChoice::First);
    // A space after the comma is allowed, and the numbers keep the order they were typed in.
    EXPECT_EQ(AudioChoiceOf("3, 1")->Streams, (std::vector<int>{3, 1}));
    for (const char* bad : {"", "every", "1,", "-1", "1;2", "one"}) EXPECT_FALSE(AudioChoiceOf(bad)) << bad;
}

// The check of a file's tracks against its job: a count, a language, the
// default flag and a forced flag that differ are each said.
TEST(TrackChoice, TheCheckSaysWhereTracksDifferFromTheJob) {
    const fixtures::TempDir dir;
    const auto File = [&dir](const std::string& AName) { return dir.File(AName); };
    // The source: video is stream 0, eng audio 1, deu audio 2 and the forced subtitle 3, the
    // numbers the job uses below.
    fixtures::MakeMediaFile(
        File("two.mkv"),
        fixtures::MediaSpec{.videoCodec = "libx264", .width = 160, .height = 120, .audioCodec = "flac", .audioLanguage = "eng",
                  .moreAudio = {{.language = "deu"}},
                  .subtitles = {{.codec = "subrip", .language = "eng", .forced = true, .cues = {{0.2, 0.6, "Hi"}}}}});
    // The written file differs in three ways: one audio track instead of two, fra instead of eng,
    // and a subtitle without the forced flag.
    fixtures::MakeMediaFile(File("one.mkv"),
                            fixtures::MediaSpec{.videoCodec = "libx264", .width = 160, .height = 120, .audioCodec = "flac",
                                      .audioLanguage = "fra",
                                      .subtitles = {{.codec = "subrip", .language = "eng", .cues = {{0.2, 0.6, "Hi"}}}}});
    TOutputOptions job;
    InitOutputOptions(job);
    job.AudioStreams = {1, 2};
    job.SubtitleStreams = {3};
    // The source comes before the written file. While the audio counts differ, the language
    // difference is not reported as well.
    EXPECT_THAT(CheckTracks(job, File("two.mkv"), File("one.mkv")),
                ::testing::ElementsAre("audio tracks: 1 written, 2 chosen", "subtitle track 1 lost its forced flag"));
    // With no numbers chosen, one audio track is expected, so the counts agree and the languages
    // are compared. Messages number tracks from 1 within their kind: subtitle track 1 is stream 3.
    job.AudioStreams = {};
    EXPECT_THAT(CheckTracks(job, File("two.mkv"), File("one.mkv")),
                ::testing::ElementsAre("audio track 1 is fra where the chosen track is eng", "subtitle track 1 lost its forced flag"));
    // This outweighs SubtitleStreams, which still holds 3: the check now counts 0 chosen.
    job.DisableSubtitle = true;
    EXPECT_THAT(CheckTracks(job, File("two.mkv"), File("one.mkv")),
                ::testing::Contains("subtitle tracks: 1 written, 0 chosen"));
    // A written file that cannot be opened is reported as the only entry, not thrown.
    EXPECT_THAT(CheckTracks(job, File("two.mkv"), File("missing.mkv")), ::testing::ElementsAre(::testing::HasSubstr("cannot read")));
}

}  // namespace
}  // namespace vidmorph
