// vidmorph-quality-rates: what each constant quality ("High", "Standard",
// "Small") of today's rows writes, as video bits per pixel of a picture, the
// figure the format files keep as "quality-bits" and the window's size
// estimates use. Each row converts synthetic 30 fps clips through its own
// job (FillJobOutputOptions, its encoder options included; the sound left
// out) from lossless sources (FFV1), as a camera's high rate keeps detail, at three sizes: a detailed panning scene with light sensor noise, as
// camera footage looks to an encoder ("camera", the figure kept), and the
// fixtures' plain moving gradient ("plain", far fewer bits).
//
//   vidmorph-quality-rates [--work DIR] [--seconds N] [--only KEY]... [--clip NAME]... [--kept] [--ssim]
//       defaults: --work $TMPDIR/vidmorph-quality-rates (clips cached there),
//       --seconds 6, every row with constant qualities, every clip (--kept:
//       the kept figure's clip alone; --clip: the clips named). --ssim adds to each figure the
//       output's mean SSIM and PSNR against its source (libavfilter's ssim
//       and psnr filters): "bits/SSIM/PSNR", so that rows can be compared at
//       the same look.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media_fixture.h"
#include "output_format.h"
#include "picture_quality.h"
#include "row_conversion.h"

namespace fs = std::filesystem;
using namespace vidmorph;

namespace {

struct TClip {
    const char* name;
    int width, height;
    bool grain;
};
constexpr TClip kClips[] = {{"camera-480", 854, 480, true},   {"camera-720", 1280, 720, true},
                            {"camera-1080", 1920, 1080, true}, {"plain-480", 854, 480, false},
                            {"plain-720", 1280, 720, false},   {"plain-1080", 1920, 1080, false}};
// The figure kept: camera footage at 720p, the middle of the sizes (the
// figures of the three sizes are within a few percent of each other).
constexpr const char* kKeptClip = "camera-720";

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "vidmorph-quality-rates";
    double seconds = 6;
    std::vector<std::string> only, clips;
    bool keptOnly = false, ssim = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--work" && i + 1 < argc) work = argv[++i];
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (a == "--only" && i + 1 < argc) only.emplace_back(argv[++i]);
        else if (a == "--kept") keptOnly = true;
        else if (a == "--ssim") ssim = true;
        else if (a == "--clip" && i + 1 < argc) clips.emplace_back(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: vidmorph-quality-rates [--work DIR] [--seconds N] [--only KEY]... [--clip NAME]... [--kept] "
                         "[--ssim]\n");
            return 2;
        }
    }
    av_log_set_level(AV_LOG_ERROR);
    fs::create_directories(work);
    for (const TClip& c : kClips) {
        const std::string path = (work / (std::string(c.name) + ".mkv")).string();
        if (fs::exists(path)) continue;
        std::fprintf(stderr, "making %s\n", path.c_str());
        fixtures::MakeMediaFile(path, {.videoCodec = "ffv1", .width = c.width, .height = c.height,
                                       .frameRate = {30, 1}, .seconds = seconds, .scene = c.grain});
    }
    std::printf("%-12s %-9s %12s %12s %12s %12s %12s %12s\n", "row", "quality", "camera-480", "camera-720",
                "camera-1080", "plain-480", "plain-720", "plain-1080");
    for (const TheAVCodec& row : CatalogueRows()) {
        if (row.QualityCrf.empty()) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), row.Key) == only.end()) continue;
        std::string kept;
        for (const auto& [quality, crf] : row.QualityCrf) {
            std::printf("%-12s %-9s", row.Key.c_str(), quality.c_str());
            std::map<std::string, double> bits;
            for (const TClip& c : kClips) {
                const bool chosen = clips.empty() || std::find(clips.begin(), clips.end(), c.name) != clips.end();
                if ((keptOnly && std::string(c.name) != kKeptClip) || !chosen) {
                    std::printf(" %12s", "-");
                    continue;
                }
                const std::string source = (work / (std::string(c.name) + ".mkv")).string();
                std::string failure;
                const auto output = bench::ConvertByRow(row, quality, {source, c.width, c.height, seconds},
                                                        work / "out", 0, failure);
                if (!output) {
                    std::printf(" %12s", "failed");
                    std::fprintf(stderr, "%s\n", failure.c_str());
                    continue;
                }
                bits[c.name] = bench::BitsPerPixel(*output);
                if (!ssim) {
                    std::printf(" %12.4f", bits[c.name]);
                } else {
                    std::string error;
                    const auto q = bench::MeasurePictureQuality(source, *output, error);
                    if (!q) std::fprintf(stderr, "%s %s %s: %s\n", row.Key.c_str(), quality.c_str(), c.name, error.c_str());
                    std::printf(" %.4f/%.4f/%.2f", bits[c.name], q ? q->Ssim : 0.0, q ? q->Psnr : 0.0);
                }
                std::fflush(stdout);
            }
            std::printf("\n");
            char entry[64];
            std::snprintf(entry, sizeof entry, "%s\"%s=%.3f\"", kept.empty() ? "" : ", ", quality.c_str(),
                          bits[kKeptClip]);
            kept += entry;
        }
        std::printf("  %s.format: quality-bits = %s\n", row.Key.c_str(), kept.c_str());
    }
    return 0;
}
