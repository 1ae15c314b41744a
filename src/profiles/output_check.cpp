/*
 * Examines a finished output file and returns a list of findings in words, empty when nothing was
 * found. CheckOutput opens the file, reads its packets once into totals per stream, then passes
 * the first video and audio stream with their totals to the checks against the device family's
 * limits. Given a source, it also compares length, lossless sample depth and colour. CheckTracks
 * separately compares the written tracks with those the job chose. The checks append to one shared
 * vector, so most problems do not hide later ones.
 */
#include "output_check.h"

#include "media_tracks.h"

#include "picture_colour.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "av_holders.h"
#include "device_settings.h"
#include "format_probe.h"
#include "io_names.h"
#include "sample_depth.h"

namespace vidmorph {

namespace {

// Rates measured over a short file swing around the encoder's target: a
// tenth above a limit still counts as within it.
constexpr double kRateAllowance = 1.1;
// A player's decoder buffer holds this much video ahead of its rate: a short
// file's first pictures (a key frame, the encoder's buffer filling) come out
// of it, so a video rate is measured over the file's length plus this.
constexpr double kVideoBufferSeconds = 0.5;

// The values go straight to snprintf, so their types have to fit the format and strings have to
// come as C strings. Text longer than 255 characters is cut.
std::string Text(const char* format, auto... values) {
    std::array<char, 256> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, values...);
    return buffer.data();
}

// The top-level boxes of an ISO media file: the major brand and whether the
// index (moov) comes before the media data (mdat).
struct TIsoLayout {
    // The four characters after the ftyp header; empty when no such box was reached.
    std::string Brand;
    bool MoovFirst = false;
    bool HasMoov = false;
};

// Bounded on any bytes: a box that claims to run past the end (a 64-bit
// size that would wrap the position) ends the walk.
TIsoLayout ReadIsoLayout(const std::string& APath) {
    TIsoLayout layout;
    std::ifstream in(APath, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // tellg gives -1 when the file could not be opened, which leaves the empty layout.
    if (length < 0) return layout;
    const auto end = static_cast<uint64_t>(length);
    uint64_t pos = 0;
    bool mdatSeen = false;
    // end >= 8 is tested first because end - 8 is unsigned and would wrap for a tiny file.
    while (in && end >= 8 && pos <= end - 8) {
        in.seekg(static_cast<std::streamoff>(pos));
        std::array<unsigned char, 16> h{};
        in.read(reinterpret_cast<char*>(h.data()), 16);
        // Eight bytes, size and type, are enough for a box header. A read cut short by the file's
        // end also puts the stream in a failed state, so the loop stops after this box.
        if (in.gcount() < 8) break;
        uint64_t size = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
        const std::string type(reinterpret_cast<const char*>(&h[4]), 4);
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; a size of 0
        // means that the box runs to the end of the file.
        if (size == 1 && in.gcount() == 16) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[static_cast<std::size_t>(i)];
        } else if (size == 0) {
            size = end - pos;
        }
        // A size below 8 would not get past the header and could keep the walk in place. Comparing
        // with end - pos rather than adding to pos avoids overflow.
        if (size < 8 || size > end - pos) break;
        if (type == "ftyp" && in.gcount() >= 12) layout.Brand.assign(reinterpret_cast<const char*>(&h[8]), 4);
        if (type == "mdat") mdatSeen = true;
        if (type == "moov") {
            layout.HasMoov = true;
            // Boxes in the order ftyp, moov, mdat give true; ftyp, mdat, moov give false.
            layout.MoovFirst = !mdatSeen;
        }
        pos += size;
    }
    return layout;
}

// What the packets of one stream add up to.
struct TStreamTotals {
    int64_t Bytes = 0, Packets = 0;
    // The extreme start values let the first timestamp replace both. If no timestamp arrives,
    // EndPts stays below FirstPts and Seconds returns 0 without subtracting.
    int64_t FirstPts = std::numeric_limits<int64_t>::max(), EndPts = std::numeric_limits<int64_t>::min();
    int64_t LastPts = std::numeric_limits<int64_t>::min();
    bool Reordered = false;  // a picture shown before one stored ahead of it: B-frames
    std::vector<uint8_t> FirstPacket;
    double Seconds(AVRational tb) const { return EndPts > FirstPts ? (EndPts - FirstPts) * av_q2d(tb) : 0.0; }
    double Kbps(AVRational tb, double bufferSeconds = 0) const {
        const double s = Seconds(tb);
        // 1000000 bytes over 2 s with a 0.5 s buffer give 8000000 / 2.5 / 1000 = 3200 kbit/s. A
        // span of 0 gives 0, which the callers' limits do not report.
        return s > 0 ? Bytes * 8.0 / (s + bufferSeconds) / 1000.0 : 0.0;
    }
    // Pictures per second over the span of their start times.
    double Fps(AVRational tb) const {
        const double span = LastPts > FirstPts ? (LastPts - FirstPts) * av_q2d(tb) : 0.0;
        // N start times enclose N - 1 intervals: 25 pictures at 25 fps start within 0.96 s, and 24
        // / 0.96 = 25. Dividing 25 by that span would read too high.
        return Packets > 1 && span > 0 ? (Packets - 1) / span : 0.0;
    }
};

// The MPEG-4 Visual profile-and-level byte after a visual object sequence
// start code (00 00 01 B0), -1 when there is none.
int ProfileAndLevel(const uint8_t* AData, std::size_t ASize) {
    // i + 4 has to stay inside the data because the byte after the four-byte code is the result:
    // 00 00 01 B0 03 gives 3. Null data gives -1.
    for (std::size_t i = 0; AData && i + 4 < ASize; ++i)
        if (AData[i] == 0 && AData[i + 1] == 0 && AData[i + 2] == 1 && AData[i + 3] == 0xB0) return AData[i + 4];
    return -1;
}

// A number from x264's options text in its SEI ("... vbv_maxrate=20000 ...");
// -1 when the packet holds no such text.
int X264Option(const std::vector<uint8_t>& APacket, std::string_view AName) {
    const std::string_view bytes(reinterpret_cast<const char*>(APacket.data()), APacket.size());
    const std::size_t options = bytes.find("x264 - core");
    if (options == std::string_view::npos) return -1;
    // The leading space and the "=" keep the name from matching inside a longer option name.
    const std::string key = " " + std::string(AName) + "=";
    const std::size_t at = bytes.find(key, options);
    if (at == std::string_view::npos) return -1;
    int value = 0;
    // Reading stops at the first character that is not a digit, so "23.0" would give 23. The cap
    // keeps the next step, at most 1000000009, within an int.
    for (std::size_t i = at + key.size(); i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i)
        value = std::min(value * 10 + (bytes[i] - '0'), 100000000);
    return value;
}

// Rank of an H.264 profile_idc among the device profiles; 3 beyond High.
int H264Rank(int AProfileIdc) {
    // These are the profile_idc values of Baseline, Main and High. Ranks are compared, not the
    // numbers, and both overloads have to keep the same scale.
    switch (AProfileIdc) {
        case 66: return 0;
        case 77: return 1;
        case 100: return 2;
        default: return 3;
    }
}
int H264Rank(std::string_view AProfile) { return AProfile == "baseline" ? 0 : AProfile == "main" ? 1 : 2; }

// Order of the MPEG-4 Simple Profile levels by profile-and-level byte.
int Mpeg4LevelRank(int ALevel) {
    // Level 0 is stored as byte 8, so the bytes do not sort by level: 8 ranks 0, below 1 with rank
    // 1. A byte outside the list ranks -1, below them all.
    constexpr std::array<int, 7> order = {8, 1, 2, 3, 4, 5, 6};
    const auto it = std::find(order.begin(), order.end(), ALevel);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

double FileSeconds(const AVFormatContext& AFile) {
    // An unknown duration is negative in libavformat and becomes 0, which CheckOutput takes as
    // nothing to compare with.
    return AFile.duration > 0 ? AFile.duration / double(AV_TIME_BASE) : 0.0;
}

InputFormatPtr OpenMedia(const std::string& APath) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, IoUrl(APath).c_str(), nullptr, nullptr) < 0) return nullptr;
    // From here the holder closes the file, also when probing fails. A failed avformat_open_input
    // has already freed its context.
    InputFormatPtr owned(raw);
    KeepNameAsGiven(*raw, APath);
    // The lambda bounds the life of the limit: it exists during the stream search and is gone
    // before the file is handed on.
    const bool probed = [raw] {
        const TStreamLimit limit(*raw);
        return avformat_find_stream_info(raw, nullptr) >= 0;
    }();
    if (!probed) return nullptr;
    return owned;
}

void CheckVideo(const TDeviceFamily& f, const AVStream& st, const TStreamTotals& t, std::vector<std::string>& out) {
    const AVCodecParameters& p = *st.codecpar;
    const std::string codec = avcodec_get_name(p.codec_id);
    const TVideoLimits* v = VideoLimitsOf(f, codec);
    // The video limits depend on the codec, so without an entry there is nothing further to
    // measure against.
    if (!v) {
        out.push_back("video codec " + codec + " is not one the device plays");
        return;
    }
    const int w = p.width, h = p.height;
    // Without a pixel limit of its own, the area of the box serves as one. A limit of 0 switches a
    // test off.
    const int maxPixels = v->MaxPixels ? v->MaxPixels : v->MaxWidth * v->MaxHeight;
    // With a 1280x720 box and FitWithin, a 720x1280 picture is held against 720x1280 and passes;
    // without the turn its height would fail.
    const bool upright = f.FitWithin && w < h && v->MaxWidth >= v->MaxHeight;  // a portrait picture in a landscape box
    const int boxW = upright ? v->MaxHeight : v->MaxWidth, boxH = upright ? v->MaxWidth : v->MaxHeight;
    if ((boxW && (w > boxW || h > boxH)) || (maxPixels && w * h > maxPixels))
        out.push_back(Text("video size %dx%d beyond the device's %dx%d", w, h, v->MaxWidth, v->MaxHeight));
    // Some codecs take a fixed set of sizes, and then the pair has to match one exactly; an empty
    // list accepts other sizes.
    if (!v->Sizes.empty() &&
        std::find(v->Sizes.begin(), v->Sizes.end(), std::pair<int, int>(w, h)) == v->Sizes.end())
        out.push_back(Text("video size %dx%d is not one %s writes", w, h, codec.c_str()));
    const double fps = t.Fps(st.time_base);
    const double maxFps = f.MaxFrameRate.Num ? double(f.MaxFrameRate.Num) / f.MaxFrameRate.Den : 0.0;
    // One percent of slack: for a limit of 30, rates up to 30.3 pass.
    if (maxFps > 0 && fps > maxFps * 1.01)
        out.push_back(Text("frame rate %.3g fps above the device's %.3g fps", fps, maxFps));
    const double kbps = t.Kbps(st.time_base, kVideoBufferSeconds);
    // Small pictures have a bit rate and a level limit of their own; the same choice is used again
    // for the H.264 level below.
    const bool small = v->SmallPixels > 0 && w * h <= v->SmallPixels;
    const int limitKbps = small ? v->SmallKbps : v->MaxKbps;
    // With the allowance, a limit of 5000 is reported from above 5500.
    if (limitKbps > 0 && kbps > limitKbps * kRateAllowance)
        out.push_back(Text("video bit rate %.0f kbit/s above the device's %d kbit/s", kbps, limitKbps));
    // Two independent signs, since either may be missing: packets seen out of display order, and
    // the reorder delay stated in the codec parameters.
    if (v->BFrames == 0 && (t.Reordered || p.video_delay > 0)) out.push_back("B-frames, which the device does not take");
    const bool tenBit = v->TenBit && p.format == AV_PIX_FMT_YUV420P10LE;  // Main 10 from a deep source
    // yuvj420p has the same 4:2:0 layout as yuv420p, marked full range, so it passes too.
    if (f.Yuv420 && p.format != AV_PIX_FMT_YUV420P && p.format != AV_PIX_FMT_YUVJ420P && !tenBit) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format));
        out.push_back(std::string("pictures in ") + (name ? name : "an unknown format") +
                      ", the device takes 4:2:0 (yuv420p)");
    }
    if (!f.VideoTag.empty()) {
        std::array<char, AV_FOURCC_MAX_STRING_SIZE> tag{};
        av_fourcc_make_string(tag.data(), p.codec_tag);
        if (std::string_view(tag.data()) != f.VideoTag)
            out.push_back("video fourcc " + std::string(tag.data()) + ", the device looks for " +
                          std::string(f.VideoTag));
    }
    // The level helpers need a rate; 30 stands in when too few packets or timestamps were there to
    // measure one.
    const double measuredFps = fps > 0 ? fps : 30.0;
    if (p.codec_id == AV_CODEC_ID_H264) {
        // An avcC record starts with version 1, followed by profile, compatibility and level
        // bytes. Extradata in start code form begins with 0 and is reported here, before those
        // bytes are read.
        if (p.extradata_size < 4 || p.extradata[0] != 1) {
            out.push_back("H.264 without an avcC record: profile and level cannot be read");
            return;
        }
        const int profileIdc = p.extradata[1], level = p.extradata[3];
        if (!v->Profile.empty() && H264Rank(profileIdc) > H264Rank(v->Profile)) {
            const char* name = avcodec_profile_name(AV_CODEC_ID_H264, p.profile);
            out.push_back(Text("H.264 profile %s above the device's %s", name ? name : "unknown",
                               std::string(v->Profile).c_str()));
        }
        // Levels are stored times ten, so 31 is shown as 3.1.
        const int most = small ? v->SmallLevel : v->MaxLevel;
        if (most > 0 && level > most)
            out.push_back(Text("H.264 level %.1f above the device's %.1f", level / 10.0, most / 10.0));
        // The measured rate is divided by the allowance, so that a short file's swing does not
        // demand a higher level: 11000 counts as 10000.
        const int needed = H264LevelFor(w, h, measuredFps, static_cast<int>(kbps / kRateAllowance), profileIdc >= 100);
        if (needed > level)
            out.push_back(Text("H.264 level %.1f below the %.1f its size and rates need", level / 10.0, needed / 10.0));
        // x264 says the buffer rate it kept to in its options text (first packet).
        const int vbv = X264Option(t.FirstPacket, "vbv_maxrate");
        // vbv is -1 when the packet holds no x264 options, and the test is then skipped.
        if (const int allowed = H264LevelKbps(level, profileIdc >= 100); vbv > 0 && allowed > 0 && vbv > allowed)
            out.push_back(Text("H.264 buffer rate %d kbit/s above level %.1f's %d kbit/s", vbv, level / 10.0, allowed));
    } else if (p.codec_id == AV_CODEC_ID_MPEG4) {
        // The header can sit in the extradata or in the stream itself, so the first packet is
        // tried second. A negative size is raised to 0 before the cast, which would make it huge.
        int pl = ProfileAndLevel(p.extradata, static_cast<std::size_t>(std::max(0, p.extradata_size)));
        if (pl < 0) pl = ProfileAndLevel(t.FirstPacket.data(), t.FirstPacket.size());
        if (pl < 0) {
            out.push_back("MPEG-4 without a profile-and-level indication");
            return;
        }
        const int needed = Mpeg4SimpleLevelFor(w, h, measuredFps, static_cast<int>(kbps / kRateAllowance));
        // The upper four bits are 0 for Simple Profile: 0x03 passes, 0xF5 leaves 15 and is
        // reported.
        if ((pl >> 4) != 0)
            out.push_back(Text("MPEG-4 profile-and-level 0x%02X is not Simple Profile", pl));
        else if (Mpeg4LevelRank(pl) < Mpeg4LevelRank(needed))
            out.push_back(Text("MPEG-4 Simple Profile level byte %d below the %d its size and rates need", pl, needed));
    }
}

void CheckAudio(const TDeviceFamily& f, const AVStream& st, const TStreamTotals& t, std::vector<std::string>& out) {
    const AVCodecParameters& p = *st.codecpar;
    const TAudioLimits& a = f.Audio;
    const std::string codec = avcodec_get_name(p.codec_id);
    // Unlike in CheckVideo, the remaining tests still run for an unlisted codec, because these
    // limits belong to the family and not to a codec.
    if (std::find(a.Codecs.begin(), a.Codecs.end(), codec) == a.Codecs.end())
        out.push_back("audio codec " + codec + " is not one the device plays");
    // A profile that could not be determined is not held against the file.
    if (p.codec_id == AV_CODEC_ID_AAC && p.profile != FF_PROFILE_AAC_LOW && p.profile != FF_PROFILE_UNKNOWN)
        out.push_back("AAC that is not AAC-LC");
    if (a.MaxSampleRate && p.sample_rate > a.MaxSampleRate)
        out.push_back(Text("audio sample rate %d Hz above the device's %d Hz", p.sample_rate, a.MaxSampleRate));
    if (a.MaxChannels && p.ch_layout.nb_channels > a.MaxChannels)
        out.push_back(Text("%d audio channels, the device takes %d", p.ch_layout.nb_channels, a.MaxChannels));
    // Measured over the plain length, without the buffer time added for video.
    const double kbps = t.Kbps(st.time_base);
    if (a.MaxKbps && kbps > a.MaxKbps * kRateAllowance)
        out.push_back(Text("audio bit rate %.0f kbit/s above the device's %d kbit/s", kbps, a.MaxKbps));
}

// A lossless output that can hold deeper samples keeps the bits of a
// lossless source (16 stays 16, 24 stays 24).
void CheckLosslessDepth(const AVFormatContext& ASource, const AVCodecParameters& AOutput,
                        std::vector<std::string>& out) {
    // The rule applies if the codec is lossless and its encoder offers a deeper sample format;
    // otherwise there is no depth to demand.
    const AVCodec* encoder = avcodec_find_encoder(AOutput.codec_id);
    if (!LosslessAudioCodec(AOutput.codec_id) || !encoder || DeepSampleFormat(*encoder) == AV_SAMPLE_FMT_NONE)
        return;
    for (unsigned i = 0; i < ASource.nb_streams; ++i) {
        const AVCodecParameters& source = *ASource.streams[i]->codecpar;
        if (source.codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const int bits = StoredSampleBits(source), kept = StoredSampleBits(AOutput);
        // The expected value is what KeptSampleBits makes of the source's depth, not that depth
        // itself. A source without a stored depth is skipped.
        if (bits > 0 && kept != KeptSampleBits(bits))
            out.push_back(Text("lossless sound stored in %d bits, the source's in %d", kept, bits));
        // The source's first audio stream decides; later ones are not compared.
        return;
    }
}

// What the pictures say of their colour against what they can be: HDR
// needs 10 bits; an HDR source's output says what it holds (codecs with a
// place for tags); no display matrix is left over turned pictures.
void CheckColour(const AVStream& AOutput, const AVFormatContext* ASource, std::vector<std::string>& out) {
    const AVCodecParameters& p = *AOutput.codecpar;
    const int depth = PixelDepthOf(static_cast<AVPixelFormat>(p.format));
    if (IsHdrTransfer(p.color_trc) && depth < 10)
        out.push_back(Text("pictures tagged HDR (%s) hold %d bits: HDR needs 10", av_color_transfer_name(p.color_trc),
                           depth));
    // The test above needs the output alone; the rest needs a source to compare with.
    if (!ASource) return;
    for (unsigned i = 0; i < ASource->nb_streams; ++i) {
        const AVStream& source = *ASource->streams[i];
        // Cover pictures are stored as video streams and would otherwise be taken for the film.
        if (source.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (source.disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const bool tags = p.codec_id == AV_CODEC_ID_H264 || p.codec_id == AV_CODEC_ID_HEVC ||
                          p.codec_id == AV_CODEC_ID_VP9 || p.codec_id == AV_CODEC_ID_AV1;
        if (IsHdrTransfer(source.codecpar->color_trc) && tags && p.color_trc == AVCOL_TRC_UNSPECIFIED)
            out.push_back("an HDR source's pictures without colour tags: players show them as SDR");
        // A matrix on both sides is reported only when the codec changed: with the same codec the
        // stream may be a copy, which rightly keeps its matrix.
        if (!TurnOfStream(source).None() && !TurnOfStream(AOutput).None() && p.codec_id != source.codecpar->codec_id)
            out.push_back("a display matrix left over pictures converted: players turn them twice");
        return;
    }
}

}  // namespace

std::vector<std::string> CheckOutput(const TheAVCodec& ARow, const std::string& AOutput, const std::string& ASource) {
    std::vector<std::string> out;
    const TDeviceFamily* f = FamilyOf(ARow);
    // A row without a device family has no limits to hold the file against, so the result is
    // empty.
    if (!f) return out;
    const InputFormatPtr file = OpenMedia(AOutput);
    if (!file) return {"cannot be read as media"};

    if (!f->Brands.empty()) {
        // Boxes are read only for families that name brands, and the index order is therefore
        // tested only for those. A file without an ftyp box has an empty brand and is reported
        // unless the list holds one.
        const TIsoLayout layout = ReadIsoLayout(AOutput);
        if (std::find(f->Brands.begin(), f->Brands.end(), layout.Brand) == f->Brands.end())
            out.push_back("container brand \"" + layout.Brand + "\", the device looks for \"" +
                          std::string(f->Brands.front()) + "\"");
        if (f->FastStart && !(layout.HasMoov && layout.MoovFirst))
            out.push_back("index (moov) after the media data: players must read the whole file first");
    }

    int video = -1, audio = -1;
    // The streams to check are chosen before packets are read. One that shows up during reading
    // gets totals but is not checked.
    for (unsigned i = 0; i < file->nb_streams; ++i) {
        const AVStream& st = *file->streams[i];
        if (st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && video < 0 && !(st.disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = static_cast<int>(i);
        if (st.codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio < 0) audio = static_cast<int>(i);
    }
    std::vector<TStreamTotals> totals(file->nb_streams);
    const PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    // Ends at the end of the file and equally on a read error; the totals then cover what was
    // read.
    while (av_read_frame(file.get(), packet.get()) >= 0) {
        // Streams a demuxer finds while reading (MPEG-TS) count from here on.
        if (packet->stream_index < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        if (static_cast<std::size_t>(packet->stream_index) >= totals.size())
            totals.resize(static_cast<std::size_t>(packet->stream_index) + 1);
        // Taken after the resize above, which may move the elements and would leave an earlier
        // reference dangling.
        TStreamTotals& t = totals[static_cast<std::size_t>(packet->stream_index)];
        // Some containers store no presentation time, and the decoding time then takes its place.
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        ++t.Packets;
        t.Bytes += packet->size;
        if (pts != AV_NOPTS_VALUE) {
            // Compared before LastPts is updated. Packets stored with times 0, 3, 1 set the flag
            // at 1, since 3 has already gone by.
            if (t.LastPts != std::numeric_limits<int64_t>::min() && pts < t.LastPts) t.Reordered = true;
            t.LastPts = std::max(t.LastPts, pts);
            t.FirstPts = std::min(t.FirstPts, pts);
            // The end includes the packet's duration; an unknown one of 0 leaves the end at the
            // start time.
            t.EndPts = std::max(t.EndPts, pts + std::max<int64_t>(packet->duration, 0));
        }
        // Copied because the packet's data is released below. CheckVideo later searches it for
        // x264's options and the MPEG-4 header.
        if (t.FirstPacket.empty() && packet->size > 0) t.FirstPacket.assign(packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }

    if (!f->Video.empty() && video >= 0)
        CheckVideo(*f, *file->streams[video], totals[static_cast<std::size_t>(video)], out);
    if (f->Video.empty() && video >= 0) out.push_back("a video stream in an audio-only format");
    if (audio >= 0) CheckAudio(*f, *file->streams[audio], totals[static_cast<std::size_t>(audio)], out);

    if (!ASource.empty()) {
        // A source that cannot be opened adds no finding, and the comparisons with it are left
        // out.
        if (const InputFormatPtr source = OpenMedia(ASource)) {
            const double want = FileSeconds(*source), got = FileSeconds(*file);
            // The tolerance is 2 percent but at least 0.15 s: a 5 s file may differ by 0.15 s, a
            // 60 s file by 1.2 s.
            if (want > 0 && std::fabs(got - want) > std::max(0.15, want * 0.02))
                out.push_back(Text("lasts %.2f s, the source %.2f s", got, want));
            if (audio >= 0) CheckLosslessDepth(*source, *file->streams[audio]->codecpar, out);
            if (video >= 0) CheckColour(*file->streams[video], source.get(), out);
        }
    } else if (video >= 0) {
        CheckColour(*file->streams[video], nullptr, out);
    }
    return out;
}

std::vector<std::string> CheckTracks(const TOutputOptions& AJob, const std::string& ASource, const std::string& AOutput) {
    std::vector<std::string> findings;
    const InputFormatPtr source = OpenMedia(ASource), output = OpenMedia(AOutput);
    // One message is returned even when both fail, and it then names the source.
    if (!source || !output) return {std::string("cannot read ") + (source ? AOutput : ASource)};
    const std::vector<TTrackInfo> from = TracksOf(*source), to = TracksOf(*output);
    const auto of = [](const std::vector<TTrackInfo>& ATracks, TTrackKind AKind) {
        // The pointers lead into the two lists above, which stay unchanged until the function
        // returns.
        std::vector<const TTrackInfo*> kind;
        for (const TTrackInfo& t : ATracks)
            if (t.Kind == AKind) kind.push_back(&t);
        return kind;
    };
    const auto byIndex = [&from](int AIndex) -> const TTrackInfo* {
        for (const TTrackInfo& t : from)
            if (t.Index == AIndex) return &t;
        return nullptr;
    };
    // The tracks chosen, as the job names them (none chosen: the engine's one).
    const auto compare = [&](const char* AWhat, TTrackKind AKind, std::vector<int> AChosen) {
        const std::vector<const TTrackInfo*> written = of(to, AKind);
        // Tracks are paired by position, which says nothing once the counts differ, so the
        // comparison stops here.
        if (written.size() != AChosen.size()) {
            findings.push_back(std::string(AWhat) + " tracks: " + std::to_string(written.size()) + " written, " +
                               std::to_string(AChosen.size()) + " chosen");
            return;
        }
        int defaults = 0;
        for (std::size_t k = 0; k < written.size(); ++k) {
            const TTrackInfo* chosen = byIndex(AChosen[k]);
            // An index that is not among the source's tracks has nothing to be compared with.
            if (!chosen) continue;
            const std::string place = std::string(AWhat) + " track " + std::to_string(k + 1);
            // A language is demanded only if the source states one; an output that adds one is not
            // reported.
            if (!chosen->Language.empty() && written[k]->Language != chosen->Language)
                findings.push_back(place + " is " + (written[k]->Language.empty() ? "without a language" : written[k]->Language) +
                                   " where the chosen track is " + chosen->Language);
            if (chosen->Forced && !written[k]->Forced) findings.push_back(place + " lost its forced flag");
            defaults += written[k]->Default;
        }
        // Players start with the default track, so several audio tracks need exactly one. A single
        // track may go without the flag.
        if (AKind == TTrackKind::Audio && written.size() > 1 && defaults != 1)
            findings.push_back(std::to_string(defaults) + " audio tracks flagged default, one expected");
    };
    const std::vector<const TTrackInfo*> sourceAudio = of(from, TTrackKind::Audio);
    // With no choice in the job, exactly one audio track is expected, compared with the source's
    // first.
    if (!AJob.DisableAudio && !sourceAudio.empty())
        compare("audio", TTrackKind::Audio,
                AJob.AudioStreams.empty() ? std::vector<int>{sourceAudio.front()->Index} : AJob.AudioStreams);
    // Disabled subtitles are compared with an empty list, so one that was written is reported.
    // Neither disabled nor chosen, they are not checked.
    if (AJob.DisableSubtitle)
        compare("subtitle", TTrackKind::Subtitle, {});
    else if (!AJob.SubtitleStreams.empty())
        compare("subtitle", TTrackKind::Subtitle, AJob.SubtitleStreams);
    return findings;
}

}  // namespace vidmorph
