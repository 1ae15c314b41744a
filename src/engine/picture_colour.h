// What a picture's numbers mean (primaries, transfer, matrix, range, chroma
// siting) and how the video path keeps them meaning the same on the way out:
// the description read from a picture or its stream, what an output of a
// given size and format should hold, and which way up a stream displays.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace vidmorph {

struct TPictureColour {
    AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation Siting = AVCHROMA_LOC_UNSPECIFIED;
    bool operator==(const TPictureColour&) const = default;
};

// PQ (HDR10, Dolby Vision's HDR10 base) or HLG.
bool IsHdrTransfer(AVColorTransferCharacteristic ATransfer);
// Standard definition as players judge it when a stream says nothing: up to
// 1024x576.
bool IsStandardDefinition(int AWidth, int AHeight);

// A picture's colour: what it says, else what its stream says, else what
// players assume for its size and format (BT.601 for SD, BT.709 above;
// limited range, full for the JPEG formats).
TPictureColour ColourOfPicture(const AVFrame& APicture, const AVCodecParameters& AStream);
// The same for a stream before any picture is decoded.
TPictureColour ColourOfStream(const AVCodecParameters& AStream);

// What an output picture of AWidth x AHeight in AFormat holds for a source
// of ASource. AToSdr: the source is turned into BT.709 SDR first (HDR into
// an 8-bit or SDR output). SDR pictures take the matrix their size's players
// expect (BT.601 for SD, BT.709 for HD); YUV outputs are limited range
// except in the JPEG formats; HDR kept keeps its description.
TPictureColour ColourOfOutput(const TPictureColour& ASource, int AWidth, int AHeight, AVPixelFormat AFormat,
                              bool AToSdr);

// Whether going from AFrom to ATo changes the numbers of the pixels (matrix
// or range; primaries and transfer are the colour graph's).
bool MatrixOrRangeDiffer(const TPictureColour& AFrom, const TPictureColour& ATo);
// The scaler's coefficient table for a matrix (sws_getCoefficients).
int ScalerMatrixOf(AVColorSpace AMatrix);

// The bits per component of a pixel format (8 when unknown).
int PixelDepthOf(AVPixelFormat AFormat);

// How a stream's pictures are turned to stand as they display: clockwise
// quarter turns (0..3) and a mirror (left-right) applied before turning.
struct TPictureTurn {
    int Quarters = 0;
    bool Mirrored = false;
    bool None() const { return Quarters == 0 && !Mirrored; }
    bool SwapsSides() const { return Quarters % 2 != 0; }
};
// The turn a stream's display matrix asks for (none without one).
TPictureTurn TurnOfStream(const AVStream& AStream);
// The chain of libavfilter filters that makes the turn ("" for none).
std::string TurnFilters(const TPictureTurn& ATurn);

// Names as libavfilter's zscale knows them ("" where it has none).
std::string ZscalePrimaries(AVColorPrimaries APrimaries);
std::string ZscaleTransfer(AVColorTransferCharacteristic ATransfer);
std::string ZscaleMatrix(AVColorSpace AMatrix);

// The peak of an HDR stream in nits: its content light level, else its
// mastering display's most, else 1000 (what HDR10 and HLG are mastered for).
double HdrPeakNits(const AVStream& AStream);

// The encoder's own options for a kept HDR stream's static metadata
// (mastering display, light level), as "key=value:..." of x265-params or
// svtav1-params; "" when the encoder takes them otherwise or there are none.
std::string HdrEncoderParams(const AVCodec& AEncoder, const AVStream& ASource);

}  // namespace vidmorph
