// The video path's colour and orientation: what the output holds and says,
// the turning of pictures whose stream has a display matrix, and HDR to SDR
// with libavfilter's zscale and tonemap (zimg).
#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/dovi_meta.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "engine.h"
#include "text_format.h"

namespace vidmorph {

namespace {

// The colour given to pictures once they are tone mapped. It has to agree with the last zscale
// step in TurnAndToneMap: AdaptVideoPath compares it with the output's colour to decide whether
// the scaler must still convert matrix or range.
constexpr TPictureColour kSdr{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT};

// Expects an HDR transfer, which the caller checks first: whatever is not HLG gets the PQ name.
const char* HdrName(AVColorTransferCharacteristic ATransfer) {
    return ATransfer == AVCOL_TRC_ARIB_STD_B67 ? "HLG" : "PQ (HDR10)";
}

// Nearest even number, never below 2: 607.5 halves to 303.75, rounds to 304 and gives 608.
int Even(double AValue) { return std::max(2, static_cast<int>(std::lround(AValue / 2)) * 2); }

// Copies a stream's side data of `AType` to another stream.
void CopySideData(const AVStream& AFrom, AVStream& ATo, AVPacketSideDataType AType) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&AFrom, AType, &size);
    // A stream without this side data is no error: the output then goes without it too.
    if (!data || size == 0) return;
    uint8_t* copy = av_stream_new_side_data(&ATo, AType, size);
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, data, size);
}

}  // namespace

// A wrong word throws before HdrToSdr is touched. PlanPictureColour reads the setting, so a later
// change does not reach streams already planned.
void TCustomFFmpeg::SetHdrOutput(const std::string& Value) {
    if (Value != "keep" && Value != "sdr") throw FFMpegException("hdr takes \"keep\" or \"sdr\", not \"" + Value + "\"");
    HdrToSdr = Value == "sdr";
}

// Decides once per output stream what TurnAndToneMap and AdaptVideoPath later act on for each
// picture. The encoder's size and pixel format must be set before the call, as the choice of
// colour depends on them.
void TCustomFFmpeg::PlanPictureColour(OutputStreamState& ost, const InputStreamState& ist) {
    AVCodecContext& enc = *ost.Codec;
    const AVStream& st = *ist.Stream;
    if (const auto* dovi = reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(
            av_stream_get_side_data(&st, AV_PKT_DATA_DOVI_CONF, nullptr));
        dovi && dovi->dv_profile == 5)
        throw FFMpegException(Printf("Stream #%d.%d is Dolby Vision profile 5, whose colours only a Dolby Vision "
                                     "player can show: it cannot be converted",
                                     ist.FileIndex, ist.StreamIndex));
    const TPictureColour source = ColourOfStream(*st.codecpar);
    const bool deep = PixelDepthOf(enc.pix_fmt) >= 10;
    const bool hdr = IsHdrTransfer(source.Transfer);
    // HDR survives only in an output of 10 bits or more: "keep" with yuv420p still gives SDR, with
    // yuv420p10le it stays HDR. BT.2020 without an HDR transfer is converted only for the
    // shallower outputs, whatever the setting.
    ost.ToSdr = hdr ? HdrToSdr || !deep : source.Primaries == AVCOL_PRI_BT2020 && !deep;
    ost.OutputColour = ColourOfOutput(source, enc.width, enc.height, enc.pix_fmt, ost.ToSdr);
    enc.color_primaries = ost.OutputColour.Primaries;
    enc.color_trc = ost.OutputColour.Transfer;
    enc.colorspace = ost.OutputColour.Matrix;
    enc.color_range = ost.OutputColour.Range;
    if (!ost.ToSdr) enc.chroma_sample_location = source.Siting;
    if (hdr && ost.ToSdr) {
        Log(1, Printf("Stream #%d.%d: %s tone mapped to SDR (BT.709), peak %.0f nits", ist.FileIndex, ist.StreamIndex,
                      HdrName(source.Transfer), source.Transfer == AVCOL_TRC_ARIB_STD_B67 ? 1000.0 : HdrPeakNits(st)));
    } else if (hdr) {
        // Kept: the mastering display and light level go with it.
        CopySideData(st, *ost.Stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA);
        CopySideData(st, *ost.Stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL);
    }
}

void TCustomFFmpeg::AskForColourBoxes(const AVFormatContext& Output, AVDictionary*& Options) {
    const AVClass* muxer = Output.oformat->priv_class;
    // The fake object search looks at the muxer's class alone, with no instance made yet. Muxers
    // without movflags are left alone, so they get no option they don't know.
    if (!muxer || !av_opt_find(&muxer, "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) return;
    const AVDictionaryEntry* given = av_dict_get(Options, "movflags", nullptr, 0);
    const std::string flags = given ? given->value : "";
    // Matches "-write_colr" as well, so a caller who switched the box off keeps that choice.
    // Otherwise "faststart" becomes "faststart+write_colr".
    if (flags.find("write_colr") != std::string::npos) return;
    av_dict_set(&Options, "movflags", (flags + "+write_colr").c_str(), 0);
}

// FormatPicture calls this before AdaptVideoPath, which relies on the PathColour set here. The
// result is either the given picture itself or the filter's, and the caller frees neither.
const AVFrame* TCustomFFmpeg::TurnAndToneMap(OutputStreamState& ost, const AVFrame& picture) {
    const InputStreamState& ist = *ost.Source;
    const TPictureColour colour = ColourOfPicture(picture, *ist.Stream->codecpar);
    // Judged for each picture by its own colour: one that is already plain SDR is not tone mapped,
    // even in a stream planned for it.
    const bool toneMap = ost.ToSdr && (IsHdrTransfer(colour.Transfer) || colour.Primaries == AVCOL_PRI_BT2020);
    if (!toneMap && ist.Turn.None()) {
        ost.Filter.reset();
        ost.PathColour = colour;
        return &picture;
    }
    // The chain is kept from picture to picture and built again only when the size, format or
    // colour it was made for no longer fits.
    if (!ost.Filter || !ost.Filter->Takes(picture, colour)) {
        const AVCodecContext& enc = *ost.Codec;
        // What the scaler fills: the output less its pad bands. With a crop
        // the scaler sizes the pictures; without, the chain does.
        const bool cropped = CropLeft + CropRight + CropTop + CropBottom != 0;
        const int width = enc.width - PadLeft - PadRight, height = enc.height - PadTop - PadBottom;
        std::string chain = TurnFilters(ist.Turn);
        const auto add = [&chain](const std::string& filter) { chain += (chain.empty() ? "" : ",") + filter; };
        bool sized = false;
        if (ist.Turn.SwapsSides() && !cropped) {
            // A turned picture keeps its shape: in an output of the other
            // shape it stands between bands, never stretched.
            const AVRational sar = picture.sample_aspect_ratio.num > 0 ? picture.sample_aspect_ratio : AVRational{1, 1};
            // The picture is not turned yet, so its height becomes the width and its pixel aspect
            // is inverted. A 1920x1080 picture with square pixels gives 1080 / 1920 = 0.5625.
            const double shown = picture.height * av_q2d(av_inv_q(sar)) / picture.width;  // turned: height across
            const double outSar = enc.sample_aspect_ratio.num > 0 ? av_q2d(enc.sample_aspect_ratio) : 1.0;
            const double room = width * outSar / height;
            // Bands are added only if one shape is upright and the other wide, and they differ by
            // over 2%. With 0.5625 in a 1920x1080 output (1.78), the picture becomes 608x1080.
            if ((shown < 1) != (room < 1) && std::fabs(shown / room - 1) > 0.02) {
                const int innerW = shown < room ? Even(height * shown / outSar) : width;
                const int innerH = shown < room ? height : Even(width * outSar / shown);
                // Dividing by 4 and doubling halves the band to an even offset, which subsampled
                // chroma needs: (1920 - 608) / 4 * 2 = 656.
                add(Printf("scale=%d:%d,pad=%d:%d:%d:%d", innerW, innerH, width, height, (width - innerW) / 4 * 2,
                           (height - innerH) / 4 * 2));
                sized = true;
            }
        }
        if (toneMap) {
            const bool hlg = colour.Transfer == AVCOL_TRC_ARIB_STD_B67;
            // Linear light (100 nits = 1), BT.709 primaries, the hable curve
            // from the source's peak down to SDR white, back to BT.709 video.
            const std::string size = sized || cropped ? "" : Printf("w=%d:h=%d:", width, height);
            add("zscale=" + size + "transfer=linear:npl=100,format=gbrpf32le,zscale=primaries=709");
            // The peak is in units of the 100 nits set by npl: 1000 nits gives peak=10. BT.2020
            // pictures without an HDR transfer skip the curve and only change primaries.
            if (IsHdrTransfer(colour.Transfer))
                add(Printf("tonemap=tonemap=hable:desat=0:peak=%g", (hlg ? 1000.0 : HdrPeakNits(*ist.Stream)) / 100));
            add(std::string("zscale=transfer=709:matrix=709:range=limited:dither=error_diffusion,format=") +
                (PixelDepthOf(enc.pix_fmt) >= 10 ? "yuv420p10le" : "yuv420p"));
        }
        std::string error;
        ost.Filter = TPictureFilter::Make(picture, colour, chain, error);
        if (!ost.Filter) throw FFMpegException("Cannot turn or tone map the pictures: " + error);
    }
    const AVFrame* out = ost.Filter->Run(picture, colour);
    if (!out) throw FFMpegException("Cannot turn or tone map the pictures: the filters gave no picture");
    // Set only after the filter has run, and for a picture that was merely turned it stays the
    // source's colour.
    ost.PathColour = toneMap ? kSdr : colour;
    return out;
}

}  // namespace vidmorph
