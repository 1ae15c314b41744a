// What each catalogue row's device plays, read from the device files
// (devices/*.device) a row names. ApplyDeviceSettings turns an entry into the
// hidden encoder and muxer settings of a task (after the apply rule, before
// the output is created); CheckOutput (output_check.h) compares a finished
// file with the same entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data_file.h"
#include "option_records.h"
#include "output_format.h"

namespace vidmorph {

// A frame rate as a fraction; Num 0 means none.
struct TRate {
    int Num = 0, Den = 1;
};

// One video codec the device plays and its limits.
struct TVideoLimits {
    std::string Codec;             // as read back ("h264", "mpeg4", "h263", "wmv2")
    int MaxWidth = 0, MaxHeight = 0;
    int MaxPixels = 0;             // width × height; 0: MaxWidth × MaxHeight
    int MaxKbps = 0;               // 0: no limit
    // Pictures of at most SmallPixels have the tighter SmallKbps and
    // SmallLevel (the 5G iPod: 768 kbit/s and level 1.3 at 320 × 240).
    int SmallPixels = 0, SmallKbps = 0, SmallLevel = 0;
    // H.264 only.
    std::string Profile{};         // the highest: "baseline", "main" or "high"
    int MaxLevel = 0;              // level_idc (30 is 3.0); 0: none
    int Refs = -1;                 // reference frames; -1: the encoder's choice
    int BFrames = -1;              // B-frames at most; -1: the encoder's choice
    bool Cavlc = false;            // no CABAC
    std::vector<std::pair<int, int>> Sizes{};  // the only sizes the codec writes (H.263); empty: any
    // HEVC: a source of more than 8 bits is written in 10 bits (Main 10)
    // when the encoder takes 4:2:0 10-bit pictures.
    bool TenBit = false;
};

struct TAudioLimits {
    std::vector<std::string> Codecs;  // as read back ("aac", "mp3", "amr_nb", ...)
    int MaxSampleRate = 0, MaxChannels = 0, MaxKbps = 0;  // 0: no limit
};

struct TDeviceFamily {
    std::string Name;
    std::string Muxer{};                 // forced muxer; empty: the extension's
    std::vector<std::string> Brands{};   // accepted major brands of an ISO file; empty: not ISO
    bool FastStart = false;              // index (moov) before the media data
    std::string VideoTag{};              // fourcc of the video stream (AVI)
    bool Yuv420 = false;                 // 4:2:0 pictures whatever the source
    TRate MaxFrameRate{};
    // Sizes are boxes a picture fits within, keeping its shape, either way
    // up (a portrait 1080 × 1920 fits 1920 × 1080); otherwise exact sizes.
    bool FitWithin = false;
    std::vector<TVideoLimits> Video{};   // empty: audio only
    TAudioLimits Audio{};
};

// A device file read; raises EDataFileError naming the file and line.
TDeviceFamily ReadDeviceFamily(const TDataFile& AFile);

// The family of a catalogue row; nullptr for none.
const TDeviceFamily* FamilyOf(const TheAVCodec& ARow);
// The limits of a read-back codec name within a family; nullptr when the
// device does not play it.
const TVideoLimits* VideoLimitsOf(const TDeviceFamily& AFamily, std::string_view ACodec);

// Read-back codec name of an encoder name ("libx264" gives "h264").
std::string CodecOfEncoder(std::string_view AEncoder);

// The lowest H.264 level_idc whose frame size, macroblock rate and bit rate
// limits a stream of this size, rate (fps) and kbit/s fits; 0 when none.
int H264LevelFor(int AWidth, int AHeight, double AFps, int AKbps, bool AHighProfile);
// The highest bit rate (kbit/s) of an H.264 level_idc; 0 for one not known.
int H264LevelKbps(int ALevelIdc, bool AHighProfile);
// The MPEG-4 Simple Profile profile-and-level byte of the lowest level that
// fits (8 for level 0 ... 6 for level 6); 0 when none.
int Mpeg4SimpleLevelFor(int AWidth, int AHeight, double AFps, int AKbps);

// What ARow's device plays, in a line: container, pictures, each video codec
// with its limits, the audio; empty for a row without a family.
std::string DeviceLimitsText(const TheAVCodec& ARow);

// What ApplyDeviceSettings knows of the source: its frame size (for an unset
// size) and its audio channels (for an unset channel count); 0 = unknown.
struct TSourceShape {
    int Width = 0, Height = 0, Channels = 0;
    int BitDepth = 0;  // of the first video stream's pictures; 0 unknown
};

// The device settings of ARow's family on AOptions, filled by the apply rule
// (with "Auto" sizes resolved): muxer, video tag, and the device's options
// after the row's (the user's own, added later, win). The
// choices of the eight lists stay as they are, except on a family whose sizes
// are boxes (FitWithin): there the size becomes the picture's shape within the
// box, and a video rate above the device's becomes the device's. A channel count the rule left
// to the source becomes the device's most when the source has more (5.1 to
// stereo) or is unknown; fewer stay (mono stays mono).
void ApplyDeviceSettings(const TheAVCodec& ARow, const TSourceShape& ASource, TOutputOptions& AOptions);

}  // namespace vidmorph
