// Reading a device file (devices/*.device) into a TDeviceFamily.
#include <charconv>

#include "device_settings.h"

namespace vidmorph {

namespace {

// Also keeps the area products in ReadVideo within int: 16384 * 16384 = 268435456.
constexpr int kMaxDimension = 16384;

// AOk is only ever cleared, so several calls can share one flag. The whole text must be a number:
// "480p" stops at "p" and fails, as do an empty text, a leading blank and a plus sign. A minus
// sign passes, so callers check the range themselves.
int Whole(std::string_view AText, bool& AOk) {
    int value = 0;
    const auto [end, error] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
    AOk = AOk && error == std::errc() && end == AText.data() + AText.size();
    return value;
}

// "WxH" -> {W, H}.
std::pair<int, int> SizeOf(const TDataSection& S, const TDataEntry& E, const std::string& AText) {
    // Splits at the first "x": "720x480" gives 720 and 480, while "1x2x3" leaves "2x3" as the
    // height and fails. Blanks around the "x" are refused too.
    const std::size_t x = AText.find('x');
    bool ok = x != std::string::npos;
    const int w = ok ? Whole(std::string_view(AText).substr(0, x), ok) : 0;
    const int h = ok ? Whole(std::string_view(AText).substr(x + 1), ok) : 0;
    if (!ok || w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension)
        S.Fail(E.Line, "\"" + E.Key + "\" takes sizes written WIDTHxHEIGHT");
    return {w, h};
}

// A missing key gives {0, 0}, which the device settings take as no limit.
std::pair<int, int> OptionalSize(const TDataSection& S, std::string_view AKey) {
    const TDataEntry* e = S.Find(AKey);
    if (!e) return {0, 0};
    if (e->Items.size() != 1) S.Fail(e->Line, "\"" + e->Key + "\" takes one size");
    return SizeOf(S, *e, e->Items.front());
}

// An H.264 level written "3.1" -> 31.
int LevelOf(const TDataSection& S, std::string_view AKey) {
    const TDataEntry* e = S.Find(AKey);
    if (!e) return 0;
    const std::string& t = e->Items.front();
    // Exactly one digit on each side of the point: "3.1" gives 3 * 10 + 1 = 31, the form
    // H264LevelFor returns, while "4" and "10.0" are refused. A missing key gave 0 above.
    bool ok = e->Items.size() == 1 && t.size() == 3 && t[1] == '.';
    const int major = ok ? Whole(std::string_view(t).substr(0, 1), ok) : 0;
    const int minor = ok ? Whole(std::string_view(t).substr(2), ok) : 0;
    if (!ok || major < 1) S.Fail(e->Line, "\"" + e->Key + "\" takes a level written like 3.1");
    return major * 10 + minor;
}

// Has to ask for each key a video section may hold, since ReadDeviceFamily refuses those left
// unread.
TVideoLimits ReadVideo(const TDataSection& S, std::string ACodec) {
    TVideoLimits v{.Codec = std::move(ACodec)};
    std::tie(v.MaxWidth, v.MaxHeight) = OptionalSize(S, "max-size");
    const auto [areaW, areaH] = OptionalSize(S, "max-area");
    // Only the product is kept, so the limit binds the area and not the shape: 320x240 allows
    // 76800 pixels of whatever proportions.
    v.MaxPixels = areaW * areaH;
    v.MaxKbps = S.Int("max-kbps", 0, 0, 1000000);
    const auto [smallW, smallH] = OptionalSize(S, "small-area");
    v.SmallPixels = smallW * smallH;
    v.SmallKbps = S.Int("small-kbps", 0, 0, 1000000);
    v.SmallLevel = LevelOf(S, "small-level");
    v.Profile = S.OptionalText("profile").value_or("");
    v.TenBit = S.Bool("ten-bit");
    v.MaxLevel = LevelOf(S, "max-level");
    // -1 lies outside the accepted range and means the file says nothing. 0 is a real setting
    // here: for H.264 it is passed to the encoder, while -1 leaves the encoder's own choice.
    v.Refs = S.Int("refs", -1, 0, 16);
    v.BFrames = S.Int("b-frames", -1, 0, 16);
    v.Cavlc = S.Bool("cavlc");
    if (const TDataEntry* sizes = S.Find("sizes"))
        for (const std::string& size : sizes->Items) v.Sizes.push_back(SizeOf(S, *sizes, size));
    return v;
}

TAudioLimits ReadAudio(const TDataSection& S) {
    TAudioLimits a;
    if (auto codecs = S.OptionalList("codecs")) a.Codecs = *codecs;
    a.MaxSampleRate = S.Int("max-sample-rate", 0, 0, 768000);
    a.MaxChannels = S.Int("max-channels", 0, 0, 64);
    a.MaxKbps = S.Int("max-kbps", 0, 0, 100000);
    return a;
}

}  // namespace

// Relies on ParseDataFile putting the nameless section first. The first error ends the reading
// with an exception, so no half-filled family is returned.
TDeviceFamily ReadDeviceFamily(const TDataFile& AFile) {
    const TDataSection& top = AFile.Sections.front();
    TDeviceFamily f{.Name = top.Text("name")};
    f.Muxer = top.OptionalText("muxer").value_or("");
    if (auto brands = top.OptionalList("brands")) f.Brands = *brands;
    for (const std::string& brand : f.Brands)
        if (brand.size() != 4) top.Fail(top.Find("brands")->Line, "a brand has four characters: \"" + brand + "\"");
    f.FastStart = top.Bool("fast-start");
    f.VideoTag = top.OptionalText("video-tag").value_or("");
    f.Yuv420 = top.Bool("yuv420");
    f.FitWithin = top.Bool("fit-within");
    if (const TDataEntry* rate = top.Find("max-frame-rate")) {
        const std::string& t = rate->Items.front();
        const std::size_t slash = t.find('/');
        bool ok = rate->Items.size() == 1 && slash != std::string::npos;
        // Kept as a fraction, so 30000/1001 reaches the encoder's options exactly rather than
        // rounded to 29.97. A failed numerator clears ok, which skips the denominator.
        f.MaxFrameRate.Num = ok ? Whole(std::string_view(t).substr(0, slash), ok) : 0;
        f.MaxFrameRate.Den = ok ? Whole(std::string_view(t).substr(slash + 1), ok) : 1;
        if (!ok || f.MaxFrameRate.Num <= 0 || f.MaxFrameRate.Den <= 0)
            top.Fail(rate->Line, "\"max-frame-rate\" takes a rate written like 30000/1001");
    }
    // Must follow the last read from the top section, or a valid key would be reported as unknown.
    top.RefuseUnread();
    for (std::size_t i = 1; i < AFile.Sections.size(); ++i) {
        const TDataSection& s = AFile.Sections[i];
        // "video " is six characters, so "video h264" yields the codec "h264". That name must
        // equal what CodecOfEncoder returns, or VideoLimitsOf will not find the limits.
        if (s.Name().rfind("video ", 0) == 0 && s.Name().size() > 6) {
            f.Video.push_back(ReadVideo(s, s.Name().substr(6)));
        } else if (s.Name() == "audio") {
            f.Audio = ReadAudio(s);
        } else {
            s.Fail(s.Line(), "unknown section [" + s.Name() + "]");
        }
        // Each section keeps its own marks, so each is checked after its own reader is done.
        s.RefuseUnread();
    }
    return f;
}

}  // namespace vidmorph
