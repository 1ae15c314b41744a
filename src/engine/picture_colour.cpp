/*
 * Works out how a picture's colours are to be read, what an output should be labelled with, and
 * which filter names and encoder options express that. Values run from stated to assumed: the
 * frame's own tags first, then the stream's, then a guess from size and pixel format. The output's
 * colour is derived from that completed description, and a comparison tells whether matrix or
 * range differ between the two. Separate helpers read the stream's side data for rotation and HDR
 * metadata. The functions keep no state between calls.
 */
#include "picture_colour.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vidmorph {

namespace {

// These formats imply full range by themselves, so they count as full range even where no range
// tag is set.
bool JpegRangeFormat(AVPixelFormat AFormat) {
    return AFormat == AV_PIX_FMT_YUVJ420P || AFormat == AV_PIX_FMT_YUVJ422P || AFormat == AV_PIX_FMT_YUVJ444P ||
           AFormat == AV_PIX_FMT_YUVJ440P || AFormat == AV_PIX_FMT_YUVJ411P;
}

// An unknown format has no descriptor and counts as not RGB.
bool RgbFormat(AVPixelFormat AFormat) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AFormat);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool Bt601(AVColorSpace AMatrix) { return AMatrix == AVCOL_SPC_SMPTE170M || AMatrix == AVCOL_SPC_BT470BG; }

// Fills what `c` leaves open with what players assume for a picture of the size and format.
void AssumeTheRest(TPictureColour& c, int AWidth, int AHeight, AVPixelFormat AFormat) {
    // The order of the steps matters: primaries are guessed from the matrix and the transfer from
    // the primaries, so each must be settled before the next. Siting is left as it came.
    const bool sd = IsStandardDefinition(AWidth, AHeight);
    const bool pal = AHeight == 576 || AHeight == 288;
    // Stated BT.2020 primaries outweigh the size. Otherwise 1920x1080 gets BT.709, 720x576 BT470BG
    // and 720x480 SMPTE170M.
    if (c.Matrix == AVCOL_SPC_UNSPECIFIED || c.Matrix == AVCOL_SPC_RESERVED)
        c.Matrix = RgbFormat(AFormat) ? AVCOL_SPC_RGB
                   : c.Primaries == AVCOL_PRI_BT2020 ? AVCOL_SPC_BT2020_NCL
                   : !sd                             ? AVCOL_SPC_BT709
                   : pal                             ? AVCOL_SPC_BT470BG
                                                     : AVCOL_SPC_SMPTE170M;
    // An RGB matrix says nothing about primaries, so it ends at BT.709 like the other matrices not
    // listed.
    if (c.Primaries == AVCOL_PRI_UNSPECIFIED || c.Primaries == AVCOL_PRI_RESERVED || c.Primaries == AVCOL_PRI_RESERVED0)
        c.Primaries = c.Matrix == AVCOL_SPC_BT2020_NCL || c.Matrix == AVCOL_SPC_BT2020_CL ? AVCOL_PRI_BT2020
                      : c.Matrix == AVCOL_SPC_BT470BG                                     ? AVCOL_PRI_BT470BG
                      : c.Matrix == AVCOL_SPC_SMPTE170M                                   ? AVCOL_PRI_SMPTE170M
                                                                                          : AVCOL_PRI_BT709;
    if (c.Transfer == AVCOL_TRC_UNSPECIFIED || c.Transfer == AVCOL_TRC_RESERVED || c.Transfer == AVCOL_TRC_RESERVED0)
        c.Transfer = c.Primaries == AVCOL_PRI_SMPTE170M ? AVCOL_TRC_SMPTE170M
                     : c.Primaries == AVCOL_PRI_BT2020  ? AVCOL_TRC_BT2020_10
                                                        : AVCOL_TRC_BT709;
    // RGB is taken as full range, and YUV as limited unless its format is one of the full-range
    // ones.
    if (c.Range == AVCOL_RANGE_UNSPECIFIED)
        c.Range = JpegRangeFormat(AFormat) || RgbFormat(AFormat) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

// The initialiser is positional: primaries, transfer, matrix, range, siting. Reordering the
// structure's fields would mix up the values here.
TPictureColour StatedBy(const AVCodecParameters& p) {
    return {p.color_primaries, p.color_trc, p.color_space, p.color_range, p.chroma_location};
}

}  // namespace

// True for the PQ and HLG curves; BT.2020 primaries alone do not make a picture HDR.
bool IsHdrTransfer(AVColorTransferCharacteristic ATransfer) {
    return ATransfer == AVCOL_TRC_SMPTE2084 || ATransfer == AVCOL_TRC_ARIB_STD_B67;
}

// Both limits must hold, so a portrait 576x1024 picture is not standard definition.
bool IsStandardDefinition(int AWidth, int AHeight) { return AWidth <= 1024 && AHeight <= 576; }

TPictureColour ColourOfStream(const AVCodecParameters& AStream) {
    TPictureColour c = StatedBy(AStream);
    AssumeTheRest(c, AStream.width, AStream.height, static_cast<AVPixelFormat>(AStream.format));
    return c;
}

// The frame's size and format, not the stream's, steer the final guess, as they describe the
// picture actually decoded.
TPictureColour ColourOfPicture(const AVFrame& APicture, const AVCodecParameters& AStream) {
    const TPictureColour stream = StatedBy(AStream);
    TPictureColour c{APicture.color_primaries, APicture.color_trc, APicture.colorspace, APicture.color_range,
                     APicture.chroma_location};
    // Each field falls back on its own, so a frame that states only its range still takes its
    // matrix from the stream. This must come before the guess, which would otherwise hide the
    // stream's tags.
    if (c.Primaries == AVCOL_PRI_UNSPECIFIED) c.Primaries = stream.Primaries;
    if (c.Transfer == AVCOL_TRC_UNSPECIFIED) c.Transfer = stream.Transfer;
    if (c.Matrix == AVCOL_SPC_UNSPECIFIED) c.Matrix = stream.Matrix;
    if (c.Range == AVCOL_RANGE_UNSPECIFIED) c.Range = stream.Range;
    if (c.Siting == AVCHROMA_LOC_UNSPECIFIED) c.Siting = stream.Siting;
    AssumeTheRest(c, APicture.width, APicture.height, static_cast<AVPixelFormat>(APicture.format));
    return c;
}

// Primaries and transfer pass through from the source unless AToSdr is set; matrix and range
// follow the output's size and format.
TPictureColour ColourOfOutput(const TPictureColour& ASource, int AWidth, int AHeight, AVPixelFormat AFormat,
                              bool AToSdr) {
    TPictureColour out = ASource;
    // This comes before the format checks so that they can still adjust the matrix and range for
    // RGB or small outputs.
    if (AToSdr) out = {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT};
    if (RgbFormat(AFormat)) {
        out.Matrix = AVCOL_SPC_RGB;
        out.Range = AVCOL_RANGE_JPEG;
        return out;
    }
    const bool wide = out.Matrix == AVCOL_SPC_BT2020_NCL || out.Matrix == AVCOL_SPC_BT2020_CL;
    // HDR and BT.2020 sources keep their matrix at whatever size; only the rest switch between
    // BT.601 and BT.709 with the output's size.
    if (!IsHdrTransfer(out.Transfer) && !wide) {
        if (IsStandardDefinition(AWidth, AHeight)) {
            // A source already in either BT.601 variant keeps it. A BT.709 source scaled to
            // 720x576 becomes BT470BG, to 640x360 SMPTE170M.
            if (!Bt601(out.Matrix)) out.Matrix = AHeight == 576 || AHeight == 288 ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M;
        } else {
            out.Matrix = AVCOL_SPC_BT709;
        }
    }
    // The source's range is not carried over: a full-range source written as yuv420p is labelled
    // limited.
    out.Range = JpegRangeFormat(AFormat) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return out;
}

// SMPTE170M and BT470BG share the BT.601 coefficients and land in the default, as does any matrix
// not listed.
int ScalerMatrixOf(AVColorSpace AMatrix) {
    switch (AMatrix) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return SWS_CS_ITU601;
    }
}

// Compares scaler coefficients rather than tags, so BT470BG against SMPTE170M is no difference.
// With RGB on either side only the range counts, and an unspecified range counts as limited.
bool MatrixOrRangeDiffer(const TPictureColour& AFrom, const TPictureColour& ATo) {
    const bool rgb = AFrom.Matrix == AVCOL_SPC_RGB || ATo.Matrix == AVCOL_SPC_RGB;
    return (!rgb && ScalerMatrixOf(AFrom.Matrix) != ScalerMatrixOf(ATo.Matrix)) ||
           (AFrom.Range == AVCOL_RANGE_JPEG) != (ATo.Range == AVCOL_RANGE_JPEG);
}

// Looks at the first component only; a format without a descriptor is taken as 8 bits.
int PixelDepthOf(AVPixelFormat AFormat) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AFormat);
    return d && d->nb_components > 0 ? d->comp[0].depth : 8;
}

TPictureTurn TurnOfStream(const AVStream& AStream) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(&AStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Without a complete 3x3 matrix the picture is taken as upright.
    if (!data || size < 9 * sizeof(int32_t)) return {};
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    TPictureTurn turn;
    // A negative determinant mirrors: undo the mirror of the input's x, then read the turn.
    const double det = double(matrix[0]) * matrix[4] - double(matrix[1]) * matrix[3];
    // The rotation is only meaningful without a mirror. A vertical flip, for example, becomes a
    // mirror plus a half turn, which together give the same picture.
    if (det < 0) {
        turn.Mirrored = true;
        matrix[0] = -matrix[0];
        matrix[1] = -matrix[1];
    }
    const double counterClockwise = av_display_rotation_get(matrix);
    // A matrix with no usable scale yields no angle and is treated as no turn.
    if (std::isnan(counterClockwise)) return {};
    // The angle is counter-clockwise while Quarters counts clockwise, hence the sign. Other angles
    // snap to the nearest quarter: 30 degrees gives 0.
    const long quarters = std::lround(-counterClockwise / 90.0);
    // The remainder of a negative number is negative, so 4 is added: 90 degrees counter-clockwise
    // is -1, which becomes 3.
    turn.Quarters = static_cast<int>(((quarters % 4) + 4) % 4);
    return turn;
}

// The mirror must come first, because TurnOfStream measures the turn after removing it. Mirrored
// with one quarter gives "hflip,transpose=clock"; an upright picture gives an empty string.
std::string TurnFilters(const TPictureTurn& ATurn) {
    std::string chain = ATurn.Mirrored ? "hflip" : "";
    const auto add = [&chain](const char* filter) { chain += (chain.empty() ? "" : ",") + std::string(filter); };
    if (ATurn.Quarters == 1) add("transpose=clock");
    if (ATurn.Quarters == 2) add("hflip,vflip");
    if (ATurn.Quarters == 3) add("transpose=cclock");
    return chain;
}

// An empty result means there is no name here for these primaries; the transfer and matrix lookups
// below answer the same way.
std::string ZscalePrimaries(AVColorPrimaries APrimaries) {
    switch (APrimaries) {
        case AVCOL_PRI_BT709: return "709";
        case AVCOL_PRI_SMPTE170M: return "170m";
        case AVCOL_PRI_SMPTE240M: return "240m";
        case AVCOL_PRI_BT2020: return "2020";
        case AVCOL_PRI_BT470BG: return "bt470bg";
        case AVCOL_PRI_SMPTE432: return "smpte432";
        default: return "";
    }
}

std::string ZscaleTransfer(AVColorTransferCharacteristic ATransfer) {
    switch (ATransfer) {
        // These four standards share one curve, so a single name serves them.
        case AVCOL_TRC_BT709:
        case AVCOL_TRC_SMPTE170M:
        case AVCOL_TRC_BT2020_10:
        case AVCOL_TRC_BT2020_12: return "709";
        case AVCOL_TRC_SMPTE2084: return "smpte2084";
        case AVCOL_TRC_ARIB_STD_B67: return "arib-std-b67";
        case AVCOL_TRC_LINEAR: return "linear";
        case AVCOL_TRC_IEC61966_2_1: return "iec61966-2-1";
        default: return "";
    }
}

std::string ZscaleMatrix(AVColorSpace AMatrix) {
    switch (AMatrix) {
        case AVCOL_SPC_BT709: return "709";
        case AVCOL_SPC_SMPTE170M: return "170m";
        case AVCOL_SPC_BT470BG: return "470bg";
        case AVCOL_SPC_BT2020_NCL: return "2020_ncl";
        case AVCOL_SPC_BT2020_CL: return "2020_cl";
        case AVCOL_SPC_RGB: return "gbr";
        default: return "";
    }
}

// Prefers the brightest pixel of the content, then the peak of the mastering display, then 1000
// nits. A MaxCLL of 0 means unknown and falls through.
double HdrPeakNits(const AVStream& AStream) {
    if (const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
            av_stream_get_side_data(&AStream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
        light && light->MaxCLL > 0)
        return light->MaxCLL;
    if (const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(
            av_stream_get_side_data(&AStream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
        display && display->has_luminance && av_q2d(display->max_luminance) > 0)
        return av_q2d(display->max_luminance);
    return 1000.0;
}

// Returns colon-separated options in the encoder's own syntax, or an empty string for other
// encoders and for sources without this metadata.
std::string HdrEncoderParams(const AVCodec& AEncoder, const AVStream& ASource) {
    const bool x265 = std::strcmp(AEncoder.name, "libx265") == 0;
    const bool svt = std::strcmp(AEncoder.name, "libsvtav1") == 0;
    if (!x265 && !svt) return {};
    std::string params;
    const auto add = [&params](const std::string& item) { params += (params.empty() ? "" : ":") + item; };
    const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(
        av_stream_get_side_data(&ASource, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
    const auto* light = reinterpret_cast<const AVContentLightMetadata*>(
        av_stream_get_side_data(&ASource, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr));
    if (x265) {
        // x265 takes chromaticities in 0.00002 units and luminance in 0.0001 nits.
        const auto units = [](AVRational r, double per) { return std::to_string(std::lround(av_q2d(r) * per)); };
        // The option holds both chromaticities and luminance, so it is written only when the
        // source has both.
        if (display && display->has_primaries && display->has_luminance) {
            const auto xy = [&](const AVRational(&p)[2]) {
                return "(" + units(p[0], 50000) + "," + units(p[1], 50000) + ")";
            };
            // The metadata stores red, green, blue but the option wants green, blue, red, hence
            // indices 1, 2, 0. A red x of 0.68 is written as 34000 and a peak of 1000 nits as
            // 10000000.
            add("master-display=G" + xy(display->display_primaries[1]) + "B" + xy(display->display_primaries[2]) + "R" +
                xy(display->display_primaries[0]) + "WP" + xy(display->white_point) + "L(" +
                units(display->max_luminance, 10000) + "," + units(display->min_luminance, 10000) + ")");
        }
        if (light) add("max-cll=" + std::to_string(light->MaxCLL) + "," + std::to_string(light->MaxFALL));
    } else {
        // SVT-AV1 takes decimals.
        const auto dec = [](AVRational r) {
            char text[32];
            // Four decimals still keep a black level of 0.0001 nits; 0.68 becomes "0.6800".
            std::snprintf(text, sizeof text, "%.4f", av_q2d(r));
            return std::string(text);
        };
        if (display && display->has_primaries && display->has_luminance) {
            const auto xy = [&](const AVRational(&p)[2]) { return "(" + dec(p[0]) + "," + dec(p[1]) + ")"; };
            // The same green, blue, red order as for x265, under a different option name.
            add("mastering-display=G" + xy(display->display_primaries[1]) + "B" + xy(display->display_primaries[2]) +
                "R" + xy(display->display_primaries[0]) + "WP" + xy(display->white_point) + "L(" +
                dec(display->max_luminance) + "," + dec(display->min_luminance) + ")");
        }
        if (light) add("content-light=" + std::to_string(light->MaxCLL) + "," + std::to_string(light->MaxFALL));
    }
    return params;
}

}  // namespace vidmorph
