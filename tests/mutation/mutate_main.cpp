// Damaged media for robustness runs (not part of the test suite):
//
//   vidmorph-mutate make FOLDER COUNT SEED
//       writes a few healthy fixtures (the kinds of files users convert) and
//       COUNT damaged variants of them into FOLDER: cut short, bytes flipped,
//       ranges zeroed, chunks repeated or dropped
//   vidmorph-mutate check FILE
//       decodes FILE fully and prints "pictures=N samples=M seconds=S" (exit 1
//       when it cannot be read)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media_check.h"
#include "media_damage.h"
#include "media_fixture.h"

namespace {

using vidmorph::fixtures::Damage;
using vidmorph::fixtures::MakeMediaFile;
using vidmorph::fixtures::MediaSpec;

// Turns a table of small media descriptions into files on disk, derives damaged copies from them,
// and in its other mode sums up what can be decoded from one file. The table feeds Make, which
// reads each healthy file back as plain bytes, has Damage alter them and writes the result under a
// name that tells its origin. One seeded generator runs through the whole loop, so each variant
// depends on the draws made for those before it. Check stands apart: it shares no state with Make
// and reports through one printed line and the exit code.
struct Fixture {
    const char* Name;
    MediaSpec Spec;
};

// The order counts, since Make deals out the sources by position. Each name is also the file name,
// and its extension is carried over to the damaged copies.
std::vector<Fixture> Fixtures() {
    return {
        {"camera.avi", {.container = "avi", .videoCodec = "mpeg4", .audioCodec = "libmp3lame", .seconds = 2}},
        {"phone.mp4", {.videoCodec = "libx264", .audioCodec = "aac", .seconds = 2}},
        {"webcam.avi", {.container = "avi", .videoCodec = "mjpeg", .audioCodec = "pcm_s16le", .seconds = 2}},
        {"broadcast.ts", {.container = "mpegts", .videoCodec = "mpeg2video", .audioCodec = "mp2", .seconds = 2}},
        {"movie.mkv",
         {.container = "matroska",
          .videoCodec = "libx264",
          .audioCodec = "ac3",
          .channels = 6,
          .seconds = 2,
          .subtitle = true}},
        {"clip.wmv", {.container = "asf", .videoCodec = "wmv2", .audioCodec = "wmav2", .seconds = 2}},
        {"song.mp3", {.audioCodec = "libmp3lame", .seconds = 2}},
        {"song.flac", {.audioCodec = "flac", .seconds = 2}},
        {"voice.wav", {.audioCodec = "pcm_s16le", .sampleRate = 8000, .channels = 1, .seconds = 2}},
        // What phones, browsers and today's players write.
        {"phone-hevc.mp4",
         {.videoCodec = "libx265", .pixelFormat = "yuv420p10le", .bFrames = 2, .audioCodec = "aac", .seconds = 2}},
        {"browser.webm", {.container = "webm", .videoCodec = "libvpx-vp9", .audioCodec = "libopus",
                          .sampleRate = 48000, .seconds = 2}},
        {"series-av1.mkv", {.container = "matroska", .videoCodec = "libsvtav1", .width = 320, .height = 240,
                            .audioCodec = "libopus", .sampleRate = 48000, .channels = 6, .seconds = 2}},
        {"podcast.opus", {.container = "ogg", .audioCodec = "libopus", .sampleRate = 48000, .seconds = 2}},
    };
}

// A file that cannot be opened gives an empty vector, not an exception; Make tests for that.
std::vector<char> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// An existing file of that name is replaced.
void Write(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int Make(const std::filesystem::path& folder, int count, unsigned seed) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> healthy;
    for (const Fixture& f : Fixtures()) {
        // A fixture that cannot be made, for instance because its encoder is not available, costs
        // only itself. Just the files that were written become sources.
        try {
            MakeMediaFile((folder / f.Name).string(), f.Spec);
            healthy.push_back(folder / f.Name);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vidmorph-mutate: %s skipped: %s\n", f.Name, e.what());
        }
    }
    // Also keeps the modulo below from dividing by zero.
    if (healthy.empty()) return 1;
    std::filesystem::create_directories(folder / "damaged");
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        // Takes the sources in turn. With all 13 fixtures made, variants 0 and 13 both come from
        // camera.avi; a skipped fixture shifts every later pick.
        const std::filesystem::path& source = healthy[static_cast<std::size_t>(i) % healthy.size()];
        std::vector<char> bytes = Read(source);
        if (bytes.empty()) continue;
        // Works on the bytes in place and returns a word for the file name.
        const std::string damage = Damage(bytes, random);
        // The number keeps names apart where stems are equal: song.mp3 and song.flac both start
        // with "song", but never share an i.
        const std::string name =
            source.stem().string() + "-" + std::to_string(i) + "-" + damage + source.extension().string();
        Write(folder / "damaged" / name, bytes);
    }
    return 0;
}

int Check(const std::string& file) {
    try {
        const vidmorph::fixtures::FileInfo info = vidmorph::fixtures::ProbeMediaFile(file);
        int64_t pictures = 0, samples = 0;
        // Totals over all streams, so the samples of two sound tracks would be added together.
        for (const auto& stream : info.streams) {
            pictures += stream.frames;
            samples += stream.samples;
        }
        std::printf("pictures=%lld samples=%lld seconds=%.0f\n", static_cast<long long>(pictures),
                    static_cast<long long>(samples), info.seconds);
        return 0;
    } catch (const std::exception& e) {
        // Goes to stdout like the good result, so a caller reads one line either way and tells
        // them apart by the exit code.
        std::printf("unreadable: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Damaged input makes the libraries log heavily; this leaves only the tool's own lines.
    av_log_set_level(AV_LOG_QUIET);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "make")
        return Make(args[1], std::atoi(args[2].c_str()),
                    static_cast<unsigned>(std::strtoul(args[3].c_str(), nullptr, 10)));
    if (args.size() == 2 && args[0] == "check") return Check(args[1]);
    std::fprintf(stderr, "usage: %s make FOLDER COUNT SEED | check FILE\n", argv[0]);
    // Differs from the 1 that a failed make or check returns.
    return 2;
}
