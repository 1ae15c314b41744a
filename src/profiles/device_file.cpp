// Reading a device file (devices/*.device) into a TDeviceFamily.
#include <tuple>

#include "device_settings.h"

namespace vidmorph {

namespace {

// Bounding each side at 16384 keeps the largest area, 16384 × 16384 = 268435456, within an int
// when ReadVideo multiplies the two.
constexpr int kMaxDimension = 16384;
constexpr std::string_view kSize = "a size written [WIDTH, HEIGHT]";

std::pair<int, int> OptionalSize(const TDataTable& S, std::string_view AKey) {
    // A written side is at least 1, so 0 x 0 can only mean that the key is absent.
    return S.OptionalPair(AKey, 1, kMaxDimension, kSize).value_or(std::pair<int, int>{0, 0});
}

// An H.264 level written "3.1" -> 31.
int LevelOf(const TDataTable& S, std::string_view AKey) {
    const std::optional<std::string> t = S.OptionalText(AKey);
    if (!t) return 0;
    // The length is tested first, so the indexing stays in range; "4", "1b" and "10.1" are all
    // refused.
    const bool ok = t->size() == 3 && (*t)[0] >= '1' && (*t)[0] <= '9' && (*t)[1] == '.' && (*t)[2] >= '0' && (*t)[2] <= '9';
    if (!ok) S.Fail(*S.Find(AKey), "\"" + std::string(AKey) + "\" takes a level written like \"3.1\"");
    return ((*t)[0] - '0') * 10 + ((*t)[2] - '0');
}

TVideoLimits ReadVideo(const TDataTable& S, std::string ACodec) {
    TVideoLimits v{.Codec = std::move(ACodec)};
    std::tie(v.MaxWidth, v.MaxHeight) = OptionalSize(S, "max-size");
    const auto [areaW, areaH] = OptionalSize(S, "max-area");
    // "max-area" [720, 576] gives 414720; an absent key gives 0.
    v.MaxPixels = areaW * areaH;
    v.MaxKbps = S.Int("max-kbps", 0, 0, 1000000);
    const auto [smallW, smallH] = OptionalSize(S, "small-area");
    v.SmallPixels = smallW * smallH;
    v.SmallKbps = S.Int("small-kbps", 0, 0, 1000000);
    v.SmallLevel = LevelOf(S, "small-level");
    v.Profile = S.OptionalText("profile").value_or("");
    v.TenBit = S.Bool("ten-bit");
    v.MaxLevel = LevelOf(S, "max-level");
    // The default -1 lies outside the accepted range, so a written 0 stays distinct:
    // ApplyDeviceSettings writes "bf" 0 for H.264 then, and no line at all for -1.
    v.Refs = S.Int("refs", -1, 0, 16);
    v.BFrames = S.Int("b-frames", -1, 0, 16);
    v.Cavlc = S.Bool("cavlc");
    v.Sizes = S.Pairs("sizes", 1, kMaxDimension, kSize);
    return v;
}

TAudioLimits ReadAudio(const TDataTable& S) {
    TAudioLimits a;
    if (auto codecs = S.OptionalTexts("codecs")) a.Codecs = *codecs;
    a.MaxSampleRate = S.Int("max-sample-rate", 0, 0, 768000);
    a.MaxChannels = S.Int("max-channels", 0, 0, 64);
    a.MaxKbps = S.Int("max-kbps", 0, 0, 100000);
    return a;
}

}  // namespace

TDeviceFamily ReadDeviceFamily(const TDataFile& AFile) {
    const TDataTable top = AFile.Top();
    TDeviceFamily f{.Name = top.Text("name")};
    f.Muxer = top.OptionalText("muxer").value_or("");
    if (auto brands = top.OptionalTexts("brands")) f.Brands = *brands;
    for (const std::string& brand : f.Brands)
        if (brand.size() != 4) top.Fail(*top.Find("brands"), "a brand has four characters: \"" + brand + "\"");
    f.FastStart = top.Bool("fast-start");
    f.VideoTag = top.OptionalText("video-tag").value_or("");
    f.Yuv420 = top.Bool("yuv420");
    f.FitWithin = top.Bool("fit-within");
    // The denominator is at least 1, as FpsOf and RateText divide by it. Without the key Num stays
    // 0, which sets no "fpsmax".
    if (const auto rate = top.OptionalPair("max-frame-rate", 1, 1000000, "a rate written [30000, 1001]"))
        f.MaxFrameRate = {rate->first, rate->second};
    for (const TDataTable& video : top.TablesBelow("video")) {
        // Dropping six characters, "video" and its separator, leaves the codec name. It has to
        // match what CodecOfEncoder returns, since VideoLimitsOf compares the two exactly.
        f.Video.push_back(ReadVideo(video, video.Name().substr(6)));
        // Comes after ReadVideo has asked for its keys; a new key must be read before this call.
        video.RefuseUnread();
    }
    if (const auto audio = top.OptionalTable("audio")) {
        f.Audio = ReadAudio(*audio);
        audio->RefuseUnread();
    }
    top.RefuseUnread();
    return f;
}

}  // namespace vidmorph
