// vidmorph-quality-match: does a quality word ("High", "Standard", "Small")
// mean the same look on every row? For each word, H.264's (the android row)
// SSIM over five kinds of content is the target; for each other encoder's
// row the constant quality (crf) whose SSIM is nearest to it is searched,
// and its size is set against H.264's at that look. Clips (made in the
// bench, lossless FFV1, 30 fps): camera-like footage with grain, a plain
// scrolling gradient, a screen recording, a cartoon, a dark low-light scene.
// The SSIM matched is the mean over the clips (the hard clips, camera and
// dark, decide most: an easy clip is near 1 on every row).
//
//   vidmorph-quality-match [--work DIR] [--seconds N] [--size WxH] [--only KEY]...
//       defaults: --work $TMPDIR/vidmorph-quality-match (clips and figures kept),
//       --seconds 4, --size 1280x720, the rows android (the target),
//       mkv-hevc (x265), webm (VP9) and webm-av1 (SVT-AV1).
// Prints, per word and row, the crf found, its SSIM and each clip's size
// against H.264's, and the "quality-crf" lines to put in the format files;
// then, clip by clip, the size each row needs to reach H.264's SSIM there
// (from the qualities measured around it), against H.264's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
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

struct TKind {
    const char* name;
    fixtures::MediaSpec spec;  // the picture's kind; size, rate and length set below
};
const TKind kKinds[] = {{"camera", {.scene = true}},
                        {"plain", {}},
                        {"screen", {.content = "screen"}},
                        {"animation", {.content = "animation"}},
                        {"dark", {.content = "dark"}}};
constexpr std::size_t kKindCount = std::size(kKinds);

// The quality range of each encoder's crf.
int MostCrf(const std::string& encoderRow) { return encoderRow == "mkv-hevc" || encoderRow == "iphone-hevc" ? 51 : 63; }

struct TFigure {
    double Bits = 0, Ssim = 0, Psnr = 0;
    double Seconds = 0;  // the conversion's wall time (the clips convert at once)
};

class TMatcher {
public:
    TMatcher(fs::path AWork, std::vector<bench::TRowClip> AClips) : work_(std::move(AWork)), clips_(std::move(AClips)) {
        std::ifstream store(work_ / "measured.txt");
        std::string key;
        TFigure figure;
        while (store >> key >> figure.Bits >> figure.Ssim >> figure.Psnr >> figure.Seconds) stored_[key] = figure;
    }

    // The figures of `row` at crf `crf` (as `word` otherwise reads) on
    // every clip; kept, also in the work folder for the next run (the
    // encoders' options are part of the row: clear the folder after a change).
    const std::vector<TFigure>& Measure(const TheAVCodec& row, const std::string& word, int crf) {
        const std::string key = row.Key + "/" + std::to_string(crf);
        if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
        std::vector<std::future<TFigure>> runs;
        for (std::size_t i = 0; i < clips_.size(); ++i)
            runs.push_back(std::async(std::launch::async, [&, i] {
                const std::string stored = key + "/" + fs::path(clips_[i].Source).filename().string();
                if (const auto found = stored_.find(stored); found != stored_.end()) return found->second;
                std::string error;
                const fs::path folder = work_ / "out" / (row.Key + "-" + std::to_string(crf) + "-" + std::to_string(i));
                const auto started = std::chrono::steady_clock::now();
                const auto output = bench::ConvertByRow(row, word, clips_[i], folder, crf, error);
                TFigure figure;
                figure.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                if (!output) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return figure;
                }
                figure.Bits = bench::BitsPerPixel(*output);
                if (const auto q = bench::MeasurePictureQuality(clips_[i].Source, *output, error))
                    figure.Ssim = q->Ssim, figure.Psnr = q->Psnr;
                else
                    std::fprintf(stderr, "%s\n", error.c_str());
                fs::remove_all(folder);
                return figure;
            }));
        std::vector<TFigure> figures;
        for (auto& run : runs) figures.push_back(run.get());
        std::ofstream store(work_ / "measured.txt", std::ios::app);
        for (std::size_t i = 0; i < clips_.size(); ++i)
            if (figures[i].Ssim > 0)
                store << key << "/" << fs::path(clips_[i].Source).filename().string() << " " << figures[i].Bits << " "
                      << figures[i].Ssim << " " << figures[i].Psnr << " " << figures[i].Seconds << "\n";
        measured_[row.Key].insert(crf);
        return cache_[key] = figures;
    }

    // The bits `row` needs for clip `clip` to look as `target` (its SSIM):
    // between the two measured qualities around it (more are measured
    // until two are), log bits taken as straight in SSIM.
    double BitsAt(const TheAVCodec& row, const std::string& word, std::size_t clip, double target) {
        const int most = MostCrf(row.Key);
        for (;;) {
            const std::set<int>& crfs = measured_[row.Key];
            const auto ssim = [&](int crf) { return Measure(row, word, crf)[clip].Ssim; };
            const auto bits = [&](int crf) { return Measure(row, word, crf)[clip].Bits; };
            for (auto c = crfs.begin(); std::next(c) != crfs.end(); ++c) {
                const int better = *c, worse = *std::next(c);
                if (ssim(better) >= target && ssim(worse) <= target) {
                    const double span = ssim(better) - ssim(worse);
                    const double f = span > 0 ? (ssim(better) - target) / span : 0;
                    return std::exp(std::log(bits(better)) * (1 - f) + std::log(bits(worse)) * f);
                }
            }
            const int lowest = *crfs.begin(), highest = *crfs.rbegin();
            if (ssim(lowest) < target && lowest > 1)
                Measure(row, word, std::max(1, lowest - 3));
            else if (ssim(highest) > target && highest < most)
                Measure(row, word, std::min(most, highest + 3));
            else
                return ssim(lowest) < target ? bits(lowest) : bits(highest);  // out of the encoder's range
        }
    }

    static double MeanSsim(const std::vector<TFigure>& figures) { return Mean(figures, &TFigure::Ssim); }
    static double Mean(const std::vector<TFigure>& figures, double TFigure::*field) {
        double sum = 0;
        for (const TFigure& f : figures) sum += f.*field;
        return sum / double(figures.size());
    }

    // The crf of `row` whose mean SSIM is nearest `target`, searched
    // from `start`: steps of 3 until the target lies between two, then the
    // whole numbers between them.
    int Search(const TheAVCodec& row, const std::string& word, int start, double target) {
        const int most = MostCrf(row.Key);
        const auto at = [&](int crf) { return MeanSsim(Measure(row, word, crf)); };
        int low = start, high = start;  // crf: a lower one looks better
        if (at(start) < target) {
            while (low > 1 && at(low) < target) low = std::max(1, low - 3);
        } else {
            while (high < most && at(high) >= target) high = std::min(most, high + 3);
        }
        if (at(start) < target) high = std::min(most, low + 3);
        else low = std::max(1, high - 3);
        int best = low;
        for (int crf = low; crf <= high; ++crf)
            if (std::fabs(at(crf) - target) < std::fabs(at(best) - target)) best = crf;
        return best;
    }

private:
    fs::path work_;
    std::vector<bench::TRowClip> clips_;
    std::map<std::string, std::vector<TFigure>> cache_;
    std::map<std::string, std::set<int>> measured_;  // row -> the crfs measured
    std::map<std::string, TFigure> stored_;          // row/crf/clip file -> figures of earlier runs
};

const TheAVCodec* RowOf(const std::string& key) {
    for (const TheAVCodec& row : CatalogueRows())
        if (row.Key == key) return &row;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "vidmorph-quality-match";
    double seconds = 4;
    int width = 1280, height = 720;
    std::vector<std::string> rows;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--size" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            ++i;
        else if (a == "--only" && i + 1 < argc)
            rows.emplace_back(argv[++i]);
        else {
            std::fprintf(stderr, "usage: vidmorph-quality-match [--work DIR] [--seconds N] [--size WxH] [--only KEY]...\n");
            return 2;
        }
    }
    if (rows.empty()) rows = {"mkv-hevc", "webm", "webm-av1"};
    av_log_set_level(AV_LOG_ERROR);
    fs::create_directories(work);
    std::vector<bench::TRowClip> clips;
    for (const TKind& kind : kKinds) {
        const std::string name = std::string(kind.name) + "-" + std::to_string(width) + "x" + std::to_string(height) +
                                 "-" + std::to_string(seconds) + "s.mkv";
        const std::string path = (work / name).string();
        if (!fs::exists(path)) {
            std::fprintf(stderr, "making %s\n", path.c_str());
            fixtures::MediaSpec spec = kind.spec;
            spec.videoCodec = "ffv1";
            spec.width = width;
            spec.height = height;
            spec.frameRate = {30, 1};
            spec.seconds = seconds;
            fixtures::MakeMediaFile(path, spec);
        }
        clips.push_back({path, width, height, seconds});
    }
    const TheAVCodec* reference = RowOf("android");
    if (!reference) return 1;
    TMatcher matcher(work, clips);
    std::map<std::string, std::string> lines;  // row -> its quality-crf entries
    std::printf("%-9s %-9s %4s %7s", "word", "row", "crf", "SSIM");
    for (const TKind& kind : kKinds) std::printf(" %14s", kind.name);
    std::printf(" %7s %7s %6s %6s\n", "sum", "geo", "PSNR", "time");
    for (const auto& [word, referenceCrf] : reference->QualityCrf) {
        const auto& target = matcher.Measure(*reference, word, referenceCrf);
        const double targetSsim = TMatcher::MeanSsim(target);
        const auto print = [&](const std::string& key, int crf, const std::vector<TFigure>& figures) {
            std::printf("%-9s %-9s %4d %7.4f", word.c_str(), key.c_str(), crf, TMatcher::MeanSsim(figures));
            double bits = 0, targetBits = 0, logRatios = 0, seconds = 0;
            for (std::size_t i = 0; i < kKindCount; ++i) {
                const double ratio = figures[i].Bits / std::max(1e-12, target[i].Bits);
                std::printf(" %.4f/%4.0f%%", figures[i].Ssim, 100 * ratio);
                bits += figures[i].Bits;
                targetBits += target[i].Bits;
                logRatios += std::log(std::max(1e-12, ratio));
                seconds += figures[i].Seconds;
            }
            std::printf(" %6.0f%% %6.0f%% %6.2f %5.1fs\n", 100 * bits / std::max(1e-12, targetBits),
                        100 * std::exp(logRatios / kKindCount), TMatcher::Mean(figures, &TFigure::Psnr), seconds);
            std::fflush(stdout);
        };
        print(reference->Key, referenceCrf, target);
        for (const std::string& key : rows) {
            const TheAVCodec* row = RowOf(key);
            if (!row) {
                std::fprintf(stderr, "no row %s\n", key.c_str());
                return 2;
            }
            const auto entry = std::find_if(row->QualityCrf.begin(), row->QualityCrf.end(),
                                            [&](const auto& e) { return e.first == word; });
            if (entry == row->QualityCrf.end()) continue;
            const int crf = matcher.Search(*row, word, entry->second, targetSsim);
            print(key, crf, matcher.Measure(*row, word, crf));
            lines[key] += std::string(lines[key].empty() ? "" : ", ") + "\"" + word + "=" + std::to_string(crf) + "\"";
        }
    }
    std::printf("(each clip: its SSIM and its size against H.264's at the same word; sum: all clips' bits against\n"
                " H.264's, geo: the clips' ratios' geometric mean; PSNR: the mean, dB; time: the clips' conversions,\n"
                " wall seconds added, the five at once)\n\n");
    // The same look clip by clip: the size each row needs for H.264's SSIM
    // on each clip, against H.264's.
    std::printf("%-9s %-9s", "word", "row");
    for (const TKind& kind : kKinds) std::printf(" %9s", kind.name);
    std::printf(" %9s\n", "geo mean");
    for (const auto& [word, referenceCrf] : reference->QualityCrf) {
        const auto& target = matcher.Measure(*reference, word, referenceCrf);
        for (const std::string& key : rows) {
            const TheAVCodec* row = RowOf(key);
            std::printf("%-9s %-9s", word.c_str(), key.c_str());
            double logSum = 0;
            for (std::size_t i = 0; i < kKindCount; ++i) {
                const double ratio = matcher.BitsAt(*row, word, i, target[i].Ssim) / std::max(1e-12, target[i].Bits);
                logSum += std::log(ratio);
                std::printf(" %8.0f%%", 100 * ratio);
            }
            std::printf(" %8.0f%%\n", 100 * std::exp(logSum / kKindCount));
            std::fflush(stdout);
        }
    }
    std::printf("(the size a row needs to look as H.264 at the word, clip by clip)\n");
    for (const auto& [key, line] : lines) std::printf("  %s.format: quality-crf = %s\n", key.c_str(), line.c_str());
    return 0;
}
